// A "byte" parameter.
#pragma once

#include <cstdint>

#include "HParamNumber.h"

namespace Halvex {

// Fits single bytes into the base template's buffer handling by supplying the range check and the
// conversions from and to JSON.
class HParamByte : public HParamNumber<uint8_t> {
public:
    HParamByte(int type, int direction);
    ~HParamByte() override;

protected:
    bool accepts(const Json::Value &value) override;
    uint8_t convert(const Json::Value &value) override;
    Json::Value elementToJson(uint8_t element) override;
};

} // namespace Halvex
