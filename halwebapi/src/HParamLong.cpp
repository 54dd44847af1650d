/*
 * Keeps signed 32-bit request values in 64-bit slots and writes the slots back as unsigned
 * numbers.
 */
#include "HParamLong.h"

namespace Halvex {

HParamLong::HParamLong(int type, int direction)
    : HParamNumber<uint64_t>(type, direction, &ffi_type_uint32, "Type is not a long", "longs")
{
    HLOG_IN();
    HLOG_OUT();
}

HParamLong::~HParamLong()
{
    HLOG_IN();
    HLOG_OUT();
}

bool HParamLong::accepts(const Json::Value &value)
{
    // The slot takes a signed 32-bit integer, sign-extended.
    return isIntegerWithin(value, unsignedValues() ? 0 : INT32_MIN, INT32_MAX);
}

// Widened through int64_t to keep the sign: -1 sets all 64 bits, where a uint32_t step would leave
// 4294967295.
uint64_t HParamLong::convert(const Json::Value &value) { return static_cast<uint64_t>(static_cast<int64_t>(value.asInt())); }

Json::Value HParamLong::elementToJson(uint64_t element) { return Json::Value(static_cast<Json::UInt64>(element)); }

} // namespace Halvex
