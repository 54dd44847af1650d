// Secure delete of a 256 MB file, timed next to a raw write that does the
// same disk work without the shredder: the same write-through handle, the
// same 64 KB chunks with the last byte first, the three patterns over each
// chunk in turn (moving back between them), and the same FlushFileBuffers
// before the handle closes. The renames every shredded file goes through
// (26 moves) are timed on their own, per file, over many small files, so that
// the overwrite ratio shows the shredder's own share. The two overwrites take
// turns, three times each, and the best of each is compared. The folder is the first
// argument: use a disk-backed file system (run_secure_delete_bench.sh mounts
// a loop ext4 image for it); on tmpfs or the page cache the write-through and
// the flush cost nothing and the ratio says little.
#include "cleaners/SecureDelete.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const ULONGLONG FileSize = 256ull << 20;
const DWORD Chunk = SecureShredder::InPlaceChunk;
const int RenamedFiles = 200;
const int Rounds = 3;

bool WriteFilled(const std::wstring &path, ULONGLONG bytes, BYTE fill)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::vector<BYTE> block(Chunk, fill);
    DWORD written = 0;
    bool ok = true;
    for (ULONGLONG done = 0; done < bytes && ok; done += Chunk)
        ok = WriteFile(file, block.data(), (DWORD)std::min<ULONGLONG>(Chunk, bytes - done), &written, nullptr) != 0;
    FlushFileBuffers(file);
    CloseHandle(file);
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void WriteThreeTimes(HANDLE file, const std::vector<BYTE> &block, DWORD length)
{
    DWORD written = 0;
    LARGE_INTEGER back;
    back.QuadPart = -(LONGLONG)length;
    for (int pattern = 0; pattern < PatternCount; ++pattern) {
        if (pattern > 0)
            SetFilePointerEx(file, back, nullptr, FILE_CURRENT);
        WriteFile(file, block.data(), length, &written, nullptr);
    }
}

// The shredder's in-place disk work with no shredder around it.
bool RawOverwrite(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::vector<BYTE> block(Chunk, 0x22);
    LARGE_INTEGER position;
    position.QuadPart = (LONGLONG)FileSize - 1;
    SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    WriteThreeTimes(file, block, 1);
    position.QuadPart = 0;
    SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    for (ULONGLONG done = 0; done < FileSize - 1;) {
        DWORD length = (DWORD)std::min<ULONGLONG>(Chunk, FileSize - 1 - done);
        WriteThreeTimes(file, block, length);
        done += length;
    }
    FlushFileBuffers(file);
    CloseHandle(file);
    return true;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    std::wstring folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = temp;
    }
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    std::wstring victim = folder + L"bench_victim.bin", raw = folder + L"bench_raw.bin";

    // Raw and shredder runs take turns, each on a file just written and
    // flushed, so that neither gains from the other's place in the cache or
    // on the disk; the best of each is compared.
    std::vector<double> rawRuns, shredRuns;
    SecureShredder shredder(nullptr);
    for (int round = 0; round < Rounds; ++round) {
        if (!WriteFilled(raw, FileSize, 0x11)) {
            printf("cannot write %ls\n", raw.c_str());
            return 1;
        }
        auto start = std::chrono::steady_clock::now();
        RawOverwrite(raw);
        rawRuns.push_back(Seconds(start));
        DeleteFileW(raw.c_str());
        if (!WriteFilled(victim, FileSize, 0x33)) {
            printf("cannot write %ls\n", victim.c_str());
            return 1;
        }
        start = std::chrono::steady_clock::now();
        shredder.OverwriteInPlace(victim, FileSize, true);
        shredRuns.push_back(Seconds(start));
        if (round + 1 < Rounds)
            DeleteFileW(victim.c_str());
    }
    const double rawSeconds = *std::min_element(rawRuns.begin(), rawRuns.end());
    const double overwriteSeconds = *std::min_element(shredRuns.begin(), shredRuns.end());
    auto start = std::chrono::steady_clock::now();
    shredder.Run({victim}); // the whole job once more: overwrite, renames, delete
    double wholeSeconds = Seconds(start);
    bool gone = GetFileAttributesW(victim.c_str()) == INVALID_FILE_ATTRIBUTES;

    // The 26 renames alone, per file, over small files.
    std::vector<std::wstring> small;
    for (int i = 0; i < RenamedFiles; ++i) {
        wchar_t name[64];
        swprintf(name, 64, L"bench_rename_%04d.txt", i);
        small.push_back(folder + name);
        WriteFilled(small.back(), 0, 0);
    }
    start = std::chrono::steady_clock::now();
    for (const std::wstring &path : small) {
        std::wstring last;
        RenameBeforeDelete(path, last);
        DeleteFileW(last.c_str());
    }
    double renameSeconds = Seconds(start);

    double mb = (double)(FileSize >> 20);
    printf("folder: %ls\n", folder.c_str());
    printf("file: %.0f MB, patterns: %d, chunk: %u bytes, write-through, one flush per file\n", mb, PatternCount,
           (unsigned)Chunk);
    auto runs = [](const std::vector<double> &times) {
        std::string text;
        for (double t : times) {
            char one[32];
            snprintf(one, sizeof one, "%s%.2f", text.empty() ? "" : " ", t);
            text += one;
        }
        return text;
    };
    printf("raw overwrite (same I/O, no shredder): best %.2f s (%.1f MB/s), runs %s s\n", rawSeconds,
           PatternCount * mb / rawSeconds, runs(rawRuns).c_str());
    printf("shredder overwrite:                    best %.2f s (%.1f MB/s), runs %s s\n", overwriteSeconds,
           PatternCount * mb / overwriteSeconds, runs(shredRuns).c_str());
    printf("shredder whole job (overwrite, renames, delete): %.2f s, file removed: %s\n", wholeSeconds,
           gone ? "yes" : "no");
    printf("renames: 26 moves + delete per file: %.2f ms per file (%d files)\n",
           renameSeconds * 1000.0 / RenamedFiles, RenamedFiles);
    printf("ratio shredder overwrite / raw overwrite (best of %d each): %.2f (aim: <= 1.20)\n", Rounds,
           overwriteSeconds / rawSeconds);
    return gone ? 0 : 1;
}
