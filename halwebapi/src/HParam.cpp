#include "HParam.h"

#include "HError.h"

namespace Halvex {

HParam::HParam(int type, int direction, ffi_type *inType)
    : m_type(type), m_direction(direction), m_ffiType(direction == DirIn ? inType : &ffi_type_pointer)
{
}

void HParam::refuseEmptyBuffer()
{
    if (m_size < 1)
        throw HErrorParamSizeInvalid("Invalid param size");
}

} // namespace Halvex
