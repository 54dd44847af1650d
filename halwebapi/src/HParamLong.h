// A "long", "ulong" parameter.
#pragma once

#include <cstdint>

#include "HParamNumber.h"

namespace Halvex {

// Holds elements in 64-bit slots, while the range that accepts() allows for request values stays
// within a signed 32-bit integer.
class HParamLong : public HParamNumber<uint64_t> {
public:
    HParamLong(int type, int direction);
    ~HParamLong() override;

protected:
    bool accepts(const Json::Value &value) override;
    uint64_t convert(const Json::Value &value) override;
    Json::Value elementToJson(uint64_t element) override;
};

} // namespace Halvex
