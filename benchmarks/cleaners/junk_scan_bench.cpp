// The junk scan over a tree of 100,000 files in 10,000 folders, timed next to
// a raw FindFirstFileW walk of the same tree; prints both times and their
// ratio (the aim: at most 1.5). One file in ten carries a junk mask. The tree
// is built in the folder given as the first argument (default: the temp
// folder) and removed at the end; the settings are the built-in tables with
// the access filter off.
#include "cleaners/JunkScan.h"
#include "core/SettingsStore.h"
#include <chrono>
#include <cstdio>
#include <string>

namespace {

const int Folders = 10000;
const int FilesPerFolder = 10;
const int FoldersPerBranch = 100;

void Touch(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

// 100 branches of 100 folders, ten files in each.
void BuildTree(const std::wstring &root)
{
    CreateDirectoryW(root.c_str(), nullptr);
    for (int b = 0; b < Folders / FoldersPerBranch; ++b) {
        std::wstring branch = root + L"\\b" + std::to_wstring(b);
        CreateDirectoryW(branch.c_str(), nullptr);
        for (int f = 0; f < FoldersPerBranch; ++f) {
            std::wstring folder = branch + L"\\f" + std::to_wstring(f);
            CreateDirectoryW(folder.c_str(), nullptr);
            for (int i = 0; i < FilesPerFolder; ++i)
                Touch(folder + L"\\file" + std::to_wstring(i) + (i == 0 ? L".tmp" : L".dat"));
        }
    }
}

long long RawWalk(const std::wstring &folder)
{
    long long files = 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (entry.cFileName[0] == L'.' && (!entry.cFileName[1] || (entry.cFileName[1] == L'.' && !entry.cFileName[2])))
            continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            files += RawWalk(folder + L"\\" + entry.cFileName);
        else
            ++files;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return files;
}

void RemoveTree(const std::wstring &folder)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(folder + L"\\" + name);
            else
                DeleteFileW((folder + L"\\" + name).c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    std::wstring base;
    if (argc > 1) {
        base = argv[1];
    } else {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        base = temp;
    }
    while (!base.empty() && base.back() == L'\\')
        base.pop_back();
    std::wstring root = base + L"\\junkbench";
    std::printf("building %d files in %d folders...\n", Folders * FilesPerFolder, Folders);
    BuildTree(root);
    WriteSettingDword(L"Junk Files\\General\\", L"Ignore last 24 fours", 0);

    RawWalk(root); // both timed walks find the tree in the cache
    auto start = std::chrono::steady_clock::now();
    long long rawFiles = RawWalk(root);
    double raw = Seconds(start);

    JunkScan scan(nullptr);
    scan.LoadIncludeMasks();
    scan.LoadExclusions();
    scan.SetRoots({root + L"\\**"});
    start = std::chrono::steady_clock::now();
    scan.Run();
    double junk = Seconds(start);

    std::printf("raw FindFirstFileW walk: %lld files in %.2f s\n", rawFiles, raw);
    std::printf("junk scan: %zu junk files found in %.2f s\n", scan.Results().size(), junk);
    std::printf("ratio: %.2f (aim: at most 1.5)\n", raw > 0 ? junk / raw : 0.0);
    RemoveTree(root);
    return 0;
}
