#include "HParamString.h"

#include <algorithm>
#include <cstring>

#include "HError.h"
#include "HLogger.h"

namespace Halvex {

HParamString::HParamString(int type, int direction) : HParam(type, direction, &ffi_type_pointer)
{
    HLOG_IN();
    HLOG_OUT();
}

HParamString::~HParamString()
{
    HLOG_IN();
    delete[] m_buffer;
    HLOG_OUT();
}

void *HParamString::valuePointer() { return &m_buffer; }

void HParamString::toJson(Json::Value &value)
{
    HLOG_IN();
    if (size() <= 0)
        throw HErrorParamSizeInvalid("Invalid param size");
    value = Json::Value(std::string(m_buffer));
    HLOG_OUT();
}

void HParamString::fromJson(const Json::Value &value)
{
    HLOG_IN();
    refuseNegativeSize();
    if (readsRequest()) {
        if (size() == 0)
            throw HErrorParamSizeInvalid("Invalid param size");
        if (value.isArray() || value.isObject())
            throw HErrorParamTypeInvalid("Type is not a string");
    }
    delete[] m_buffer;
    m_buffer = nullptr;
    const size_t capacity = static_cast<size_t>(size());
    m_buffer = new char[capacity + 1];
    std::memset(m_buffer, 0, capacity + 1);
    if (readsRequest()) {
        const std::string text = value.asString();
        std::memcpy(m_buffer, text.data(), std::min(text.size(), capacity));
    }
    HLOG_OUT();
}

} // namespace Halvex
