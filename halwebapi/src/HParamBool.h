// A "bool" parameter.
#pragma once

#include <cstdint>

#include "HParamNumber.h"

namespace Halvex {

// Stores each boolean as one byte, 0 or 1, and supplies the check and conversions that the base
// template calls.
class HParamBool : public HParamNumber<uint8_t> {
public:
    HParamBool(int type, int direction);
    ~HParamBool() override;

protected:
    bool accepts(const Json::Value &value) override;
    uint8_t convert(const Json::Value &value) override;
    Json::Value elementToJson(uint8_t element) override;
};

} // namespace Halvex
