// A foreign call that cannot take the host down: an exception that the callee
// leaves unhandled (an access violation, a division by zero, an illegal
// instruction, a raised software exception) ends the call instead of the
// process, and the caller learns that it happened.
#pragma once

#include <ffi.h>

#include <cstdint>

namespace Halvex {

struct HCallFault {
    uint32_t code = 0;       // as the system reported it; not stable under emulation
    void *address = nullptr; // where it happened
};

// ffi_call under a structured exception frame of our own. True when the callee
// returned; false, with the fault filled, when an exception reached the frame.
// The callee's own exception frames are unwound before the caller resumes.
bool guardedFfiCall(ffi_cif *cif, void (*function)(), void *result, void **values, HCallFault &fault);

} // namespace Halvex
