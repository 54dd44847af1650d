// A "string" parameter: a buffer of size characters plus the terminating NUL,
// always passed as a pointer to the characters.
#pragma once

#include "HParam.h"

namespace Halvex {

class HParamString : public HParam {
public:
    HParamString(int type, int direction);
    ~HParamString() override;

    void *valuePointer() override;
    void toJson(Json::Value &value) override;
    void fromJson(const Json::Value &value) override;

private:
    char *m_buffer = nullptr;
};

} // namespace Halvex
