// Deleting what a scan found must cost no more than the deleting itself: the
// leftover page's deletion for good (DeleteFilesKeepFolders with
// Uninstaller\"DelToBin" 0, every file asked of the deletion guard and
// deleted through the handle it judged) over 2,500, 5,000 and 10,000 files in
// a leftover tree of 100 files a folder, timed next to a plain DeleteFileW
// loop over the same files. Each size is made afresh before each run; the
// two take turns, three times each, and the best of each is compared.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/SettingsStore.h"
#include "uninstall/LeftoverFiles.h"

namespace {

const int FilesPerFolder = 100;
const int Rounds = 3;

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The tree of count files below root; the files, in the order a scan lists them.
std::vector<std::wstring> MakeTree(const std::wstring& root, int count)
{
    std::vector<std::wstring> files;
    CreateDirectoryW(root.c_str(), nullptr);
    for (int i = 0; i < count; ++i)
    {
        const std::wstring folder = root + L"\\part" + std::to_wstring(i / FilesPerFolder);
        if (i % FilesPerFolder == 0)
            CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring file = folder + L"\\data" + std::to_wstring(i) + L".bin";
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(h, "leftover", 8, &written, nullptr);
        CloseHandle(h);
        files.push_back(file);
    }
    return files;
}

void RemoveTree(const std::wstring& root, int count)
{
    for (int part = 0; part * FilesPerFolder < count; ++part)
    {
        const std::wstring folder = root + L"\\part" + std::to_wstring(part);
        for (int i = part * FilesPerFolder; i < std::min(count, (part + 1) * FilesPerFolder); ++i)
            DeleteFileW((folder + L"\\data" + std::to_wstring(i) + L".bin").c_str());
        RemoveDirectoryW(folder.c_str());
    }
    RemoveDirectoryW(root.c_str());
}

double PlainLoop(const std::vector<std::wstring>& files)
{
    const auto start = std::chrono::steady_clock::now();
    for (const std::wstring& file : files)
        DeleteFileW(file.c_str());
    return Seconds(start);
}

double LeftoverPage(const std::vector<std::wstring>& files, int& left)
{
    std::vector<FolderRecord> folders;
    int restart = 0;
    DeleteReport report;
    const auto start = std::chrono::steady_clock::now();
    DeleteFilesKeepFolders(files, nullptr, [](const std::wstring&) {}, folders, restart, &report);
    const double seconds = Seconds(start);
    left = static_cast<int>(files.size()) - report.removed.load();
    return seconds;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring base = argc > 1 ? argv[1] : L"C:\\bench";
    CreateDirectoryW(base.c_str(), nullptr);
    const std::wstring root = base + L"\\Contoso Leftovers";
    WriteSettingDword(L"Uninstaller", L"DelToBin", 0);
    std::printf("files   plain DeleteFileW (s)   leftover page (s)   ratio\n");
    for (int count : {2500, 5000, 10000})
    {
        double plain = 1e9, page = 1e9;
        int left = 0;
        for (int round = 0; round < Rounds; ++round)
        {
            plain = std::min(plain, PlainLoop(MakeTree(root, count)));
            RemoveTree(root, count);
            int notDeleted = 0;
            page = std::min(page, LeftoverPage(MakeTree(root, count), notDeleted));
            left = std::max(left, notDeleted);
            RemoveTree(root, count);
        }
        std::printf("%5d   %21.3f   %17.3f   %5.2fx%s\n", count, plain, page, page / plain,
                    left ? "  (some files were not deleted)" : "");
    }
    RemoveDirectoryW(base.c_str());
    return 0;
}
