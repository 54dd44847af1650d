// The common body of the non-text parameter classes: a buffer of `size`
// elements, filled from one JSON value or a JSON array, passed by value
// ("in") or by pointer, and read back element by element.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "HError.h"
#include "HLogger.h"
#include "HParam.h"
#include "Windows/HGuardedMemory.h"

namespace Halvex {

template <typename Element>
class HParamNumber : public HParam {
public:
    ~HParamNumber() override { releaseGuarded(m_buffer); }

    void *valuePointer() override
    {
        if (direction() == DirIn)
            return m_buffer;
        return &m_buffer;
    }

    void toJson(Json::Value &value) override
    {
        HLOG_IN();
        if (size() <= 0)
            throw HErrorParamSizeInvalid("Invalid param size");
        if (size() == 1) {
            value = elementToJson(m_buffer[0]);
        } else {
            value = Json::Value(Json::arrayValue);
            for (int i = 0; i < size(); ++i)
                value.append(elementToJson(m_buffer[i]));
        }
        HLOG_OUT();
    }

    void fromJson(const Json::Value &value) override
    {
        HLOG_IN();
        refuseEmptyBuffer();
        if (readsRequest())
            checkRequestValue(value);
        releaseGuarded(m_buffer);
        m_buffer = nullptr;
        const size_t count = std::max<size_t>(static_cast<size_t>(size()), m_minimumElements);
        if (count > SIZE_MAX / sizeof(Element))
            throw std::bad_alloc();
        m_buffer = static_cast<Element *>(allocateGuarded(count * sizeof(Element)));
        std::memset(m_buffer, 0, count * sizeof(Element));
        if (readsRequest())
            store(value);
        HLOG_OUT();
    }

protected:
    HParamNumber(int type, int direction, ffi_type *inType, const char *typeError, const char *arrayText,
                 size_t minimumElements = 0)
        : HParam(type, direction, inType), m_typeError(typeError), m_arrayText(arrayText),
          m_minimumElements(minimumElements)
    {
    }

    virtual bool accepts(const Json::Value &value) = 0;
    virtual Element convert(const Json::Value &value) = 0;
    virtual Json::Value elementToJson(Element element) = 0;

private:
    // Every value the call is to receive must be one of the type's own: a
    // value outside it would reach the device changed (300 as a byte is 44,
    // -1 as an unsigned 4294967295, 7.9 as an int 7), so it is refused.
    void checkRequestValue(const Json::Value &value)
    {
        if (size() == 1 && !accepts(value))
            throw HErrorParamTypeInvalid(m_typeError);
        if (size() > 1 && !value.isArray())
            throw HErrorParamTypeInvalid("Type is not an array");
        // The buffer holds exactly `size` elements; more would not fit.
        if (size() > 1 && value.size() > static_cast<Json::ArrayIndex>(size()))
            throw HErrorParamSizeInvalid("Invalid param size");
        if (size() > 1) {
            for (const Json::Value &element : value) {
                if (!accepts(element))
                    throw HErrorParamTypeInvalid(m_typeError);
            }
        }
    }

    void store(const Json::Value &value)
    {
        if (size() == 1) {
            m_buffer[0] = convert(value);
            return;
        }
        HLOG_INFO("Param is an array of ", m_arrayText);
        for (Json::ArrayIndex i = 0; i < value.size(); ++i)
            m_buffer[i] = convert(value[i]);
    }

    Element *m_buffer = nullptr;
    const char *m_typeError;
    const char *m_arrayText;
    size_t m_minimumElements;
};

// The integer rule of byte, short, int and long: a JSON number of integral
// value from lowest to highest (7.0 is 7; 7.9, true and null are no integers).
inline bool isIntegerWithin(const Json::Value &value, Json::Int64 lowest, Json::Int64 highest)
{
    return value.isInt64() && value.asInt64() >= lowest && value.asInt64() <= highest;
}

} // namespace Halvex
