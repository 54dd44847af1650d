/*
 * Takes integers from 0 to 255 as single unsigned bytes and writes them back as JSON numbers.
 */
#include "HParamByte.h"

namespace Halvex {

HParamByte::HParamByte(int type, int direction)
    : HParamNumber<uint8_t>(type, direction, &ffi_type_uint8, "Type is not a byte", "bytes")
{
}

HParamByte::~HParamByte() = default;

bool HParamByte::accepts(const Json::Value &value) { return isIntegerWithin(value, 0, UINT8_MAX); }

// The narrowing loses nothing, since accepts() has already refused values such as 256.
uint8_t HParamByte::convert(const Json::Value &value) { return static_cast<uint8_t>(value.asInt()); }

Json::Value HParamByte::elementToJson(uint8_t element) { return Json::Value(static_cast<int>(element)); }

} // namespace Halvex
