// Builds a synthetic tree of 20,000 files in 2,000 folders, half under the
// user's LocalLow folder and half under the common application data, and a
// program's leftovers of 1,000, 5,000 and 10,000 entries in its program,
// ProgramData and AppData folders; then times the scan's file-system stage
// for that program next to a raw FindFirstFileW walk of the folders the stage
// searches, once per size, so that growth with what is found shows.
#include "benchmarks/scanner/leftover_folders.h"
#include "scanner/ZNTrackFinder.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kGroups = 20;            // per base folder
const int kFoldersPerGroup = 50;   // 2 x 20 x 50 = 2,000 folders
const int kFilesPerFolder = 10;    // 20,000 files
const wchar_t kProgram[] = L"Acme Bench";

using benchfolders::RawWalk;
using benchfolders::Remove;
using benchfolders::ShellFolder;

std::wstring LocalLow()
{
    std::wstring local = ShellFolder(CSIDL_LOCAL_APPDATA);
    return local.substr(0, local.rfind(L'\\')) + L"\\LocalLow";
}

void Populate(const std::wstring& base)
{
    for (int g = 0; g < kGroups; ++g)
    {
        std::wstring group = base + L"\\Group" + std::to_wstring(g);
        SHCreateDirectoryExW(nullptr, group.c_str(), nullptr);
        for (int f = 0; f < kFoldersPerGroup; ++f)
        {
            std::wstring folder = group + L"\\Folder" + std::to_wstring(f);
            CreateDirectoryW(folder.c_str(), nullptr);
            for (int i = 0; i < kFilesPerFolder; ++i)
            {
                std::wstring file = folder + L"\\file" + std::to_wstring(i) + L".dat";
                HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                if (h != INVALID_HANDLE_VALUE)
                    CloseHandle(h);
            }
        }
    }
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const std::wstring bases[] = {LocalLow() + L"\\KajuFsBench", ShellFolder(CSIDL_COMMON_APPDATA) + L"\\KajuFsBench"};
    auto start = std::chrono::steady_clock::now();
    for (const auto& base : bases)
    {
        Remove(base);
        Populate(base);
    }
    printf("built %d folders with %d files in %.1f s\n", 2 * kGroups * kFoldersPerGroup,
           2 * kGroups * kFoldersPerGroup * kFilesPerFolder, Seconds(start));

    // The folders the stage searches: walked whole where the stage may go
    // to any depth, listed alone where it does not recurse; the program
    // folder is walked whole.
    const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
    const std::wstring programFolder = benchfolders::LeftoverFolders(kProgram)[0];
    const std::wstring recursive[] = {
        ShellFolder(CSIDL_APPDATA),        ShellFolder(CSIDL_LOCAL_APPDATA), LocalLow(),
        ShellFolder(CSIDL_COMMON_APPDATA), ShellFolder(CSIDL_COMMON_PROGRAMS), ShellFolder(CSIDL_STARTMENU),
        windows + L"\\Temp",                programFolder,
    };
    const std::wstring flat[] = {ShellFolder(CSIDL_PROFILE), ShellFolder(CSIDL_DESKTOPDIRECTORY),
                                 ShellFolder(CSIDL_SENDTO), ShellFolder(CSIDL_RECENT), windows + L"\\Prefetch"};
    const int rounds = 3;
    bool allFound = true;
    for (int size : {1000, 5000, 10000})
    {
        const int made = benchfolders::MakeLeftovers(kProgram, size);
        double rawBest = 1e9, stageBest = 1e9;
        long long entries = 0;
        size_t found = 0;
        for (int round = 0; round < rounds; ++round)
        {
            entries = 0;
            start = std::chrono::steady_clock::now();
            for (const auto& folder : recursive)
                RawWalk(folder, entries, true);
            for (const auto& folder : flat)
                RawWalk(folder, entries, false);
            rawBest = std::min(rawBest, Seconds(start));

            ZNTrackFinder finder;
            finder.ScanMode = SCAN_MODE_MODERATE;
            finder.DisplayName = kProgram;
            finder.SearchNames = {kProgram, L"AcmeBench"};
            finder.AddProgramFolder(programFolder.c_str());
            start = std::chrono::steady_clock::now();
            finder.ScanFileSystem(finder.SearchNames);
            stageBest = std::min(stageBest, Seconds(start));
            found = finder.FoundPaths.size();
        }
        printf("%5d leftovers: raw walk %.3f s (%lld entries), file-system stage %.3f s (%u found), "
               "ratio stage/raw %.2f (goal: at most 1.50)\n",
               made, rawBest, entries, stageBest, static_cast<unsigned>(found), stageBest / rawBest);
        allFound = allFound && found == static_cast<size_t>(made);
    }
    benchfolders::RemoveLeftovers(kProgram);
    for (const auto& base : bases)
        Remove(base);
    return allFound ? 0 : 1;
}
