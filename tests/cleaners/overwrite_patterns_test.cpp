// The overwrite pattern writer: what lands in a file, with which writes, and
// what a refusing device or a read-only handle does to it.
#include "cleaners/OverwritePatterns.h"
#include "tests/common/WinTestSupport.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Records every write and refuses the write numbered `failAt` (1-based, 0 = never).
class RecordingTarget : public PatternTarget {
public:
    explicit RecordingTarget(int failAt = 0) : m_failAt(failAt) {}
    BOOL Write(const BYTE *data, DWORD length) override
    {
        if (++writes == m_failAt)
            return FALSE;
        chunks.push_back(length);
        firstBytes.push_back(data[0]);
        return TRUE;
    }
    BOOL MoveBack(ULONGLONG length) override
    {
        moves.push_back(length);
        return TRUE;
    }
    int writes = 0;
    std::vector<DWORD> chunks;
    std::vector<BYTE> firstBytes;
    std::vector<ULONGLONG> moves;

private:
    int m_failAt;
};

std::wstring TempFile(const wchar_t *name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

std::vector<BYTE> ReadAll(const std::wstring &path) { return testsupport::FileBytes(path); }

} // namespace

struct ChunkCase {
    ULONGLONG length;
    std::vector<DWORD> chunks;       // over all three patterns
    std::vector<ULONGLONG> moves;
};

TEST(OverwritePatterns, WritesEachPatternInChunksAndMovesBackBetween)
{
    const ChunkCase cases[] = {
        {100000, {65536, 34464, 65536, 34464, 65536, 34464}, {100000, 100000}},
        {1, {1, 1, 1}, {1, 1}},
        {65536, {65536, 65536, 65536}, {65536, 65536}},
        {0, {}, {0, 0}},
    };
    for (const ChunkCase &c : cases) {
        SCOPED_TRACE(c.length);
        PatternBufferSet set;
        RecordingTarget target;
        ASSERT_TRUE(WritePatterns(set, target, c.length));
        EXPECT_EQ(target.chunks, c.chunks);
        EXPECT_EQ(target.moves, c.moves);
    }
}

TEST(OverwritePatterns, RangeHoldsZerosThenOnesThenTheRandomBlock)
{
    std::wstring path = TempFile(L"patterns.bin");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A leading byte that must stay: the range starts at the current position.
    DWORD written = 0;
    BYTE marker = 0x5A;
    ASSERT_TRUE(WriteFile(file, &marker, 1, &written, nullptr));
    PatternBufferSet set;
    std::vector<std::vector<BYTE>> seen;
    set.afterPattern = [&](int) { seen.push_back(ReadAll(path)); };
    ASSERT_TRUE(WritePatterns(set, file, 100000));
    LARGE_INTEGER position = {}, zero = {};
    SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    EXPECT_EQ(position.QuadPart, 100001);
    CloseHandle(file);

    ASSERT_EQ(seen.size(), 3u);
    for (int pattern = 0; pattern < 3; ++pattern) {
        SCOPED_TRACE(pattern);
        const std::vector<BYTE> &bytes = seen[pattern];
        ASSERT_EQ(bytes.size(), 100001u);
        EXPECT_EQ(bytes[0], 0x5A);
        for (size_t i = 1; i < bytes.size(); ++i) {
            BYTE expected = pattern == 0 ? 0x00 : pattern == 1 ? 0xFF : set.buffers[2][(i - 1) % 65536];
            ASSERT_EQ(bytes[i], expected) << "offset " << i;
        }
    }
    DeleteFileW(path.c_str());
}

TEST(OverwritePatterns, RefusedSecondChunkOfOnesEndsTheCallBeforeTheRandomPattern)
{
    PatternBufferSet set;
    RecordingTarget target(4); // zeros 1-2, ones 3-4: the fourth write fails
    EXPECT_FALSE(WritePatterns(set, target, 100000));
    EXPECT_EQ(target.chunks, (std::vector<DWORD>{65536, 34464, 65536}));
    EXPECT_EQ(target.firstBytes, (std::vector<BYTE>{0x00, 0x00, 0xFF}));
}

TEST(OverwritePatterns, ReadOnlyHandleFailsAndLeavesTheFileAsItWas)
{
    std::wstring path = TempFile(L"readonly.bin");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::vector<BYTE> original(5000, 0x42);
    DWORD written = 0;
    WriteFile(file, original.data(), (DWORD)original.size(), &written, nullptr);
    CloseHandle(file);

    file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    PatternBufferSet set;
    EXPECT_FALSE(WritePatterns(set, file, 5000));
    CloseHandle(file);
    EXPECT_EQ(ReadAll(path), original);
    DeleteFileW(path.c_str());
}

TEST(OverwritePatterns, EveryPassWritesAllThreePatterns)
{
    PatternBufferSet set;
    set.passCount = 2;
    RecordingTarget target;
    ASSERT_TRUE(WritePatterns(set, target, 10));
    EXPECT_EQ(target.firstBytes, (std::vector<BYTE>{0x00, 0xFF, set.buffers[2][0], 0x00, 0xFF, set.buffers[2][0]}));
    EXPECT_EQ(target.moves.size(), 5u);
}

// The random block must not be what the C runtime's generator gives when
// seeded with the time: anyone who knows roughly when the wipe ran could
// tell the overwritten data from the pattern.
TEST(OverwritePatterns, RandomBlockIsNotTheTimeSeededCRuntimeSequence)
{
    time_t now = time(nullptr);
    PatternBufferSet set;
    ASSERT_TRUE(set.Allocate());
    for (time_t seed = now - 120; seed <= now + 5; ++seed) {
        srand((unsigned)seed);
        bool same = true;
        for (int i = 0; i < 64 && same; ++i)
            same = set.buffers[2][i] == (BYTE)rand();
        ASSERT_FALSE(same) << "random block equals srand(" << (long long)seed << ") output";
    }
    // Two sets made in the same second differ as well.
    PatternBufferSet other;
    ASSERT_TRUE(other.Allocate());
    EXPECT_NE(memcmp(set.buffers[2], other.buffers[2], PatternBlockSize), 0);
}
