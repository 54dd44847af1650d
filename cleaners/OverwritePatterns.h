// The overwrite patterns shared by the free-space wipe and the secure delete:
// a byte range of an open file or volume receives zero bytes, then 0xFF
// bytes, then random bytes, returning to the range's start before each.
#pragma once
#include <windows.h>
#include <functional>

const DWORD PatternBlockSize = 65536;
const int PatternCount = 3;

// Where the patterns go. The default writes through a file handle; tests put
// a device that refuses a given write in its place.
class PatternTarget {
public:
    virtual ~PatternTarget() = default;
    virtual BOOL Write(const BYTE *data, DWORD length) = 0;
    // Moves the position back by `length` bytes from where it stands.
    virtual BOOL MoveBack(ULONGLONG length) = 0;
};

class HandlePatternTarget : public PatternTarget {
public:
    explicit HandlePatternTarget(HANDLE file) : m_file(file) {}
    BOOL Write(const BYTE *data, DWORD length) override;
    BOOL MoveBack(ULONGLONG length) override;

private:
    HANDLE m_file;
};

// One per progress dialog; used only by that dialog's worker thread.
struct PatternBufferSet {
    BYTE allocated = 0;
    BYTE *buffers[PatternCount] = {};
    DWORD passCount = 1;
    // Called after each pattern has covered the whole range (pattern 0, 1, 2),
    // before the position moves back; lets a caller see what reached the disk.
    std::function<void(int pattern)> afterPattern;

    PatternBufferSet() = default;
    PatternBufferSet(const PatternBufferSet &) = delete;
    PatternBufferSet &operator=(const PatternBufferSet &) = delete;
    ~PatternBufferSet() { Release(); }

    // Makes the three buffers once; false (and nothing kept) when memory is short.
    BOOL Allocate();
    void Release();
};

// Overwrites `length` bytes from the current position with every pattern and
// pass; TRUE when every write succeeded (also for a length or pass count of
// 0), and then the position is the start + length.
BOOL WritePatterns(PatternBufferSet &set, HANDLE file, ULONGLONG length);
BOOL WritePatterns(PatternBufferSet &set, PatternTarget &target, ULONGLONG length);

// Random bytes from the system's cryptographic generator.
BOOL FillRandomBytes(BYTE *buffer, DWORD length);
