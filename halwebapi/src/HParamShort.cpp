/*
 * Keeps 16-bit values in unsigned slots, with the accepted range chosen by the unsigned flag.
 */
#include "HParamShort.h"

namespace Halvex {

HParamShort::HParamShort(int type, int direction)
    : HParamNumber<uint16_t>(type, direction, &ffi_type_uint16, "Type is not a short", "shorts")
{
    HLOG_IN();
    HLOG_OUT();
}

HParamShort::~HParamShort()
{
    HLOG_IN();
    HLOG_OUT();
}

bool HParamShort::accepts(const Json::Value &value)
{
    // 40000 is accepted for "ushort" but refused for "short", whose top is 32767.
    return unsignedValues() ? isIntegerWithin(value, 0, UINT16_MAX) : isIntegerWithin(value, INT16_MIN, INT16_MAX);
}

uint16_t HParamShort::convert(const Json::Value &value) { return static_cast<uint16_t>(value.asInt()); }

// Results are written unsigned: a slot holding 0xFFFF gives 65535.
Json::Value HParamShort::elementToJson(uint16_t element) { return Json::Value(static_cast<int>(element)); }

} // namespace Halvex
