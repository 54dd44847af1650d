#include "Windows/HGuardedMemory.h"

#include <windows.h>

#include <cstdint>
#include <new>

namespace Halvex {

namespace {
size_t pageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}
} // namespace

void *allocateGuarded(size_t bytes)
{
    static const size_t page = pageSize();
    if (bytes > SIZE_MAX - 2 * page)
        throw std::bad_alloc();
    const size_t committed = (bytes + page - 1) / page * page + (bytes == 0 ? page : 0);
    // The page after the committed ones stays reserved only: any access to it faults.
    char *base = static_cast<char *>(VirtualAlloc(nullptr, committed + page, MEM_RESERVE, PAGE_NOACCESS));
    if (!base)
        throw std::bad_alloc();
    if (!VirtualAlloc(base, committed, MEM_COMMIT, PAGE_READWRITE)) {
        VirtualFree(base, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
    // Element sizes divide the page size, so the end-aligned start stays
    // aligned to the element.
    return base + committed - bytes;
}

void releaseGuarded(void *buffer)
{
    if (!buffer)
        return;
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(buffer, &info, sizeof info))
        VirtualFree(info.AllocationBase, 0, MEM_RELEASE);
}

} // namespace Halvex
