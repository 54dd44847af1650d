/*
 * Replaces the global operator new and delete forms so that heap use can be counted. Allocate puts
 * the requested size in a header before the payload, and Release steps back to that header to
 * subtract the same amount, so a pointer given to delete must come from one of these forms. The
 * counters are plain globals without locking, so exact figures need one thread at a time.
 */
#include "tests/scanner/alloc_tracker.h"

#include <cstdlib>
#include <new>

namespace {

// Each block carries its size in a header that keeps the payload aligned.
constexpr size_t kHeader = 16;
size_t g_live = 0;
size_t g_peak = 0;
size_t g_largest = 0;

void* Allocate(size_t size)
{
    // Noted before the checks below, so that a request which then fails still counts.
    if (size > g_largest)
        g_largest = size;
    // Adding the header must not wrap: with a 64-bit size_t, a request of 2^64 - 8 would become a
    // malloc of 8 bytes.
    if (size > static_cast<size_t>(-1) - kHeader)
        return nullptr;
    char* block = static_cast<char*>(std::malloc(size + kHeader));
    if (!block)
        return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    g_live += size;
    if (g_live > g_peak)
        g_peak = g_live;
    return block + kHeader;
}

void Release(void* p)
{
    if (!p)
        return;
    char* block = static_cast<char*>(p) - kHeader;
    g_live -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

void* AllocateOrThrow(size_t size)
{
    // A request for zero bytes is counted as one byte.
    void* p = Allocate(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

AllocStats CurrentAllocStats() { return AllocStats{g_live, g_peak, g_largest}; }

void ResetAllocPeak()
{
    // Live bytes are kept, because blocks allocated earlier will still be subtracted when they are
    // released; zeroing the total would make it wrap.
    g_peak = g_live;
    g_largest = 0;
}

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size ? size : 1); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
