// A "short", "ushort" parameter.
#pragma once

#include <cstdint>

#include "HParamNumber.h"

namespace Halvex {

// Holds elements in 16-bit slots; the unsigned flag must be set before fromJson() runs, since
// accepts() reads it.
class HParamShort : public HParamNumber<uint16_t> {
public:
    HParamShort(int type, int direction);
    ~HParamShort() override;

protected:
    bool accepts(const Json::Value &value) override;
    uint16_t convert(const Json::Value &value) override;
    Json::Value elementToJson(uint16_t element) override;
};

} // namespace Halvex
