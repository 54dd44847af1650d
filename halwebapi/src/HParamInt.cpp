#include "HParamInt.h"

namespace Halvex {

HParamInt::HParamInt(int type, int direction)
    : HParamNumber<uint32_t>(type, direction, &ffi_type_uint32, "Type is not a int", "ints")
{
}

HParamInt::~HParamInt() = default;

bool HParamInt::accepts(const Json::Value &value)
{
    // "uint" keeps the top of "int": the value travels as a signed 32-bit integer.
    return isIntegerWithin(value, unsignedValues() ? 0 : INT32_MIN, INT32_MAX);
}

uint32_t HParamInt::convert(const Json::Value &value) { return static_cast<uint32_t>(value.asInt()); }

Json::Value HParamInt::elementToJson(uint32_t element) { return Json::Value(static_cast<Json::UInt>(element)); }

} // namespace Halvex
