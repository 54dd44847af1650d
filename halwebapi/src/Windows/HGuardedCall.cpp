#include "Windows/HGuardedCall.h"

#include <windows.h>

#include <setjmp.h>

namespace Halvex {

namespace {
// Our registration in the thread's exception chain. The system hands the
// handler the address of the record, so the record comes first and the rest
// of the frame is reached from it.
struct GuardFrame {
    EXCEPTION_REGISTRATION_RECORD record;
    jmp_buf resume;
    HCallFault fault;
};

// The head of the thread's exception chain, at offset 0 of its information
// block (addressed through FS on 32-bit x86).
EXCEPTION_REGISTRATION_RECORD *chainHead()
{
    EXCEPTION_REGISTRATION_RECORD *head;
    asm volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void setChainHead(EXCEPTION_REGISTRATION_RECORD *head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

// Reached only by exceptions that every frame of the callee declined. The
// C runtime's longjmp unwinds the frames between (so they run their
// termination handlers) down to ours, then resumes after setjmp.
EXCEPTION_DISPOSITION NTAPI onUnhandledInCallee(EXCEPTION_RECORD *exception, void *frame, CONTEXT *, void *)
{
    if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    GuardFrame *guard = reinterpret_cast<GuardFrame *>(frame);
    guard->fault.code = exception->ExceptionCode;
    guard->fault.address = exception->ExceptionAddress;
    longjmp(guard->resume, 1);
}
} // namespace

bool guardedFfiCall(ffi_cif *cif, void (*function)(), void *result, void **values, HCallFault &fault)
{
    GuardFrame guard{};
    guard.record.Next = chainHead();
    guard.record.Handler = onUnhandledInCallee;
    setChainHead(&guard.record);
    // setjmp after the registration: longjmp unwinds down to our frame and
    // leaves it in place, so both ways out remove it here.
    const bool returned = setjmp(guard.resume) == 0;
    if (returned)
        ffi_call(cif, function, result, values);
    setChainHead(guard.record.Next);
    if (!returned)
        fault = guard.fault;
    return returned;
}

} // namespace Halvex
