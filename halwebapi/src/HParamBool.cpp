/*
 * Maps JSON booleans, and the integers 0 and 1, to single bytes.
 */
#include "HParamBool.h"

namespace Halvex {

// The minimum of 4 elements is needed because ffi_type_uint32 reads four bytes from a buffer of
// one-byte elements.
HParamBool::HParamBool(int type, int direction)
    : HParamNumber<uint8_t>(type, direction, &ffi_type_uint32, "Type is not a boolean", "bools", 4)
{
    HLOG_IN();
    HLOG_OUT();
}

HParamBool::~HParamBool()
{
    HLOG_IN();
    HLOG_OUT();
}

bool HParamBool::accepts(const Json::Value &value) { return value.isBool() || isIntegerWithin(value, 0, 1); }

uint8_t HParamBool::convert(const Json::Value &value) { return value.asBool() ? 1 : 0; }

Json::Value HParamBool::elementToJson(uint8_t element) { return Json::Value(element != 0); }

} // namespace Halvex
