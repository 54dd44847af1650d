// A "int", "uint" parameter.
#pragma once

#include <cstdint>

#include "HParamNumber.h"

namespace Halvex {

// Holds elements in 32-bit unsigned slots; the base template passes request values through
// accepts() before convert() stores them.
class HParamInt : public HParamNumber<uint32_t> {
public:
    HParamInt(int type, int direction);
    ~HParamInt() override;

protected:
    bool accepts(const Json::Value &value) override;
    uint32_t convert(const Json::Value &value) override;
    Json::Value elementToJson(uint32_t element) override;
};

} // namespace Halvex
