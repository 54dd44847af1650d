// One argument of a device-library call: name, type, direction, element count
// and the native buffer that the foreign call reads and the callee may fill.
#pragma once

#include <ffi.h>
#include <json/json.h>
#include <string>

namespace Halvex {

enum ParamType { TypeInt = 0, TypeByte = 1, TypeShort = 2, TypeLong = 3, TypeBool = 4, TypeString = 5 };
enum ParamDirection { DirIn = 0, DirOut = 1, DirInOut = 2 };

// The largest buffer one parameter may ask for: 1 MiB (for a string, its
// characters; else size times the element's bytes). No export of the device
// library takes more than a few tens of kilobytes, and a larger request would
// only make the host allocate and echo it; it is refused with 306 at once.
constexpr long long kMaxParamBufferBytes = 1024 * 1024;

// Whether a buffer of `size` elements of the type stays within that bound.
bool paramSizeWithinBound(int type, int size);

class HParam {
public:
    virtual ~HParam() = default;
    virtual ffi_type *ffiType() { return m_ffiType; }
    virtual void setFfiType(ffi_type *type) { m_ffiType = type; }
    virtual std::string name() { return m_name; }
    virtual void setName(std::string name) { m_name = std::move(name); }
    virtual int type() { return m_type; }
    virtual void setType(int type) { m_type = type; }
    virtual int size() { return m_size; }
    virtual void setSize(int size) { m_size = size; }
    virtual int direction() { return m_direction; }
    virtual void setDirection(int direction) { m_direction = direction; }
    virtual void setSeparator(char separator) { m_separator = separator; }
    virtual char separator() { return m_separator; }
    // Set for the type names "uint", "ushort" and "ulong", whose values
    // cannot be negative; the class is that of the signed name.
    void setUnsignedValues(bool unsignedValues) { m_unsignedValues = unsignedValues; }
    bool unsignedValues() const { return m_unsignedValues; }

    // Where the foreign call takes the argument from.
    virtual void *valuePointer() = 0;
    // Writes the buffer (after the call) into the JSON value.
    virtual void toJson(Json::Value &value) = 0;
    // Checks the request's value and makes a new buffer from it.
    virtual void fromJson(const Json::Value &value) = 0;

protected:
    // "in" passes the first element by value with inType; the other
    // directions pass a pointer to the buffer.
    HParam(int type, int direction, ffi_type *inType);

    bool readsRequest() const { return m_direction == DirIn || m_direction == DirInOut; }

    // A count below 1 is no buffer size: the callee would be handed a buffer
    // of no elements (or just a terminator) to write into, so such a request
    // is refused before the call, whatever the direction.
    void refuseEmptyBuffer();

private:
    int m_type;
    int m_direction;
    std::string m_name;
    int m_size = 0;
    ffi_type *m_ffiType;
    char m_separator = 0;
    bool m_unsignedValues = false;
};

} // namespace Halvex
