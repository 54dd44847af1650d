/*
 * Copies request text into a zeroed buffer, lends its address to the call and reads the text back
 * up to the first NUL.
 */
#include "HParamString.h"

#include <algorithm>
#include <cstring>

#include "HError.h"
#include "HLogger.h"
#include "Windows/HGuardedMemory.h"

namespace Halvex {

HParamString::HParamString(int type, int direction) : HParam(type, direction, &ffi_type_pointer)
{
    HLOG_IN();
    HLOG_OUT();
}

HParamString::~HParamString()
{
    HLOG_IN();
    releaseGuarded(m_buffer);
    HLOG_OUT();
}

// The foreign call reads the argument from this address, and the argument is itself a pointer,
// hence the address of m_buffer in every direction.
void *HParamString::valuePointer() { return &m_buffer; }

void HParamString::toJson(Json::Value &value)
{
    HLOG_IN();
    if (size() <= 0)
        throw HErrorParamSizeInvalid("Invalid param size");
    // The callee may have overwritten the terminator; the text ends with the buffer.
    const size_t capacity = static_cast<size_t>(size()) + 1;
    value = Json::Value(std::string(m_buffer, strnlen(m_buffer, capacity)));
    HLOG_OUT();
}

void HParamString::fromJson(const Json::Value &value)
{
    HLOG_IN();
    refuseEmptyBuffer();
    // Numbers and booleans pass and are stored as their text; arrays and objects have no such
    // form.
    if (readsRequest() && (value.isArray() || value.isObject()))
        throw HErrorParamTypeInvalid("Type is not a string");
    releaseGuarded(m_buffer);
    // Cleared at once, so that a throwing allocation does not leave the destructor a released
    // pointer.
    m_buffer = nullptr;
    const size_t capacity = static_cast<size_t>(size());
    m_buffer = static_cast<char *>(allocateGuarded(capacity + 1));
    std::memset(m_buffer, 0, capacity + 1);
    if (readsRequest()) {
        const std::string text = value.asString();
        // Longer text is cut without an error: with size 4, "12345" is stored as "1234", and the
        // extra zeroed byte ends it.
        std::memcpy(m_buffer, text.data(), std::min(text.size(), capacity));
    }
    HLOG_OUT();
}

} // namespace Halvex
