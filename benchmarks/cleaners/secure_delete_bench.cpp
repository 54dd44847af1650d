// Secure delete of a 256 MB file, timed next to a raw sequential write of the
// same number of bytes per pattern (three times the file, 64 KB write-through
// writes, the same volume). Prints both times and their ratio; the aim is a
// ratio of at most 1.2. The folder is the first argument (default: the temp
// folder).
#include "cleaners/SecureDelete.h"
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const ULONGLONG FileSize = 256ull << 20;
const DWORD Chunk = 65536;

bool WriteSequential(const std::wstring &path, ULONGLONG bytes, DWORD flags, BYTE fill)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::vector<BYTE> block(Chunk, fill);
    DWORD written = 0;
    bool ok = true;
    for (ULONGLONG done = 0; done < bytes && ok; done += Chunk)
        ok = WriteFile(file, block.data(), Chunk, &written, nullptr) && written == Chunk;
    CloseHandle(file);
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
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

    // Raw: the same bytes per pattern, one file overwritten three times in a row.
    if (!WriteSequential(raw, FileSize, 0, 0x11)) {
        printf("cannot write %ls\n", raw.c_str());
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    HANDLE file = CreateFileW(raw.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, nullptr);
    std::vector<BYTE> block(Chunk, 0x22);
    DWORD written = 0;
    for (int pass = 0; pass < PatternCount; ++pass) {
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        for (ULONGLONG done = 0; done < FileSize; done += Chunk)
            WriteFile(file, block.data(), Chunk, &written, nullptr);
    }
    CloseHandle(file);
    double rawSeconds = Seconds(start);
    DeleteFileW(raw.c_str());

    if (!WriteSequential(victim, FileSize, 0, 0x33)) {
        printf("cannot write %ls\n", victim.c_str());
        return 1;
    }
    SecureShredder shredder(nullptr);
    start = std::chrono::steady_clock::now();
    shredder.Run({victim});
    double shredSeconds = Seconds(start);
    bool gone = GetFileAttributesW(victim.c_str()) == INVALID_FILE_ATTRIBUTES;

    double mb = (double)(FileSize >> 20);
    printf("file: %.0f MB, patterns: %d\n", mb, PatternCount);
    printf("raw write of %d x %.0f MB: %.2f s (%.1f MB/s)\n", PatternCount, mb, rawSeconds,
           PatternCount * mb / rawSeconds);
    printf("secure delete:          %.2f s (%.1f MB/s), file removed: %s\n", shredSeconds,
           PatternCount * mb / shredSeconds, gone ? "yes" : "no");
    printf("ratio secure delete / raw write: %.2f (aim: <= 1.20)\n", shredSeconds / rawSeconds);
    return gone ? 0 : 1;
}
