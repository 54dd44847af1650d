/*
 * Chooses how an argument is passed and holds the upper and lower size checks for its buffer.
 */
#include "HParam.h"

#include "HError.h"

namespace Halvex {

HParam::HParam(int type, int direction, ffi_type *inType)
    : m_type(type), m_direction(direction), m_ffiType(direction == DirIn ? inType : &ffi_type_pointer)
{
}

bool paramSizeWithinBound(int type, int size)
{
    long long elementBytes = 1;
    if (type == TypeShort)
        elementBytes = 2;
    else if (type == TypeInt)
        elementBytes = 4;
    else if (type == TypeLong)
        elementBytes = 8;
    // Multiplied in 64 bits so that a large size cannot wrap: 131072 longs pass, 131073 do not.
    return static_cast<long long>(size) * elementBytes <= kMaxParamBufferBytes;
}

void HParam::refuseEmptyBuffer()
{
    if (m_size < 1)
        throw HErrorParamSizeInvalid("Invalid param size");
}

} // namespace Halvex
