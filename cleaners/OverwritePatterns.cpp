/*
 * Overwrites a byte range in place with several patterns: a range is written front to back in
 * blocks of at most 64 KB, then the position moves back by the range's length for the next
 * pattern. The blocks come from the caller's buffer set, which is filled on first use and reused
 * for later ranges. The bytes go through a PatternTarget, and the handle overload merely wraps an
 * open file in one. A failed write or move ends the run at once and leaves the position where it
 * stopped.
 */
#include "cleaners/OverwritePatterns.h"
#include <algorithm>
#include <cstring>

// advapi32's RtlGenRandom: the system's cryptographic generator, available
// from Windows XP on (and in Wine), with no provider to acquire first.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

BOOL FillRandomBytes(BYTE *buffer, DWORD length)
{
    return SystemFunction036(buffer, length) ? TRUE : FALSE;
}

BOOL HandlePatternTarget::Write(const BYTE *data, DWORD length)
{
    DWORD written = 0;
    return WriteFile(m_file, data, length, &written, nullptr) && written == length;
}

BOOL HandlePatternTarget::MoveBack(ULONGLONG length)
{
    LARGE_INTEGER distance;
    distance.QuadPart = -(LONGLONG)length;
    return SetFilePointerEx(m_file, distance, nullptr, FILE_CURRENT);
}

BOOL PatternBufferSet::Allocate()
{
    if (allocated)
        return TRUE;
    for (BYTE *&buffer : buffers) {
        buffer = (BYTE *)VirtualAlloc(nullptr, PatternBlockSize, MEM_COMMIT, PAGE_READWRITE);
        if (!buffer) {
            Release();
            return FALSE;
        }
    }
    // Buffer 0 needs no fill: VirtualAlloc hands out zeroed pages, and those are the zero pattern.
    memset(buffers[1], 0xFF, PatternBlockSize);
    if (!FillRandomBytes(buffers[2], PatternBlockSize)) {
        Release();
        return FALSE;
    }
    allocated = 1;
    return TRUE;
}

void PatternBufferSet::Release()
{
    for (BYTE *&buffer : buffers) {
        if (buffer)
            VirtualFree(buffer, 0, MEM_RELEASE);
        buffer = nullptr;
    }
    allocated = 0;
}

namespace {

BOOL WriteOnePattern(PatternTarget &target, const BYTE *block, ULONGLONG length)
{
    ULONGLONG remaining = length;
    while (remaining > 0) {
        DWORD chunk = (DWORD)std::min<ULONGLONG>(remaining, PatternBlockSize);
        if (!target.Write(block, chunk))
            return FALSE;
        remaining -= chunk;
    }
    return TRUE;
}

} // namespace

BOOL WritePatterns(PatternBufferSet &set, PatternTarget &target, ULONGLONG length)
{
    if (!set.Allocate())
        return FALSE;
    bool first = true;
    for (DWORD pass = 0; pass < set.passCount; ++pass) {
        for (int pattern = 0; pattern < PatternCount; ++pattern) {
            // No move before the very first pattern, because the position already stands at the
            // range's start, and none after the last, so the caller ends up just behind the range.
            if (!first && !target.MoveBack(length))
                return FALSE;
            first = false;
            if (!WriteOnePattern(target, set.buffers[pattern], length))
                return FALSE;
            if (set.afterPattern)
                set.afterPattern(pattern);
        }
    }
    return TRUE;
}

BOOL WritePatterns(PatternBufferSet &set, HANDLE file, ULONGLONG length)
{
    HandlePatternTarget target(file);
    return WritePatterns(set, target, length);
}
