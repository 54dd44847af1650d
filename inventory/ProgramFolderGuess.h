// Guess of a program's folder and main executable from its display name, for
// Uninstall entries that name no install folder: Program Files folders named
// like the program, or Start-menu folders and shortcuts named like it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Candidate names: the display name (the exact one) and, when it ends in
// something other than a letter, the name cut after its last letter.
std::vector<std::wstring> BuildCandidateNames(const std::wstring& displayName);

// Searches Program Files, Program Files (x86) and both Start-menu Programs
// folders in that order. The first hit sets iconFile (possibly empty),
// folder (unless a Start-menu folder holds no usable shortcut) and exactMatch
// (1 when the display name itself matched). Outputs untouched when nothing
// is found.
void FindProgramFolderByName(const std::wstring& displayName, std::wstring& iconFile, std::wstring& folder,
                             BOOL& exactMatch);

// While one lives on a thread, the guesses made there ask the shell for the
// source folders once, and COM, once a guess has initialised it, stays
// initialised until the session ends: setting up and tearing down the
// apartment for every guess costs more than half a millisecond. One lives
// for each enumeration of installed programs.
class ProgramFolderGuessSession
{
public:
    ProgramFolderGuessSession();
    ~ProgramFolderGuessSession();
    ProgramFolderGuessSession(const ProgramFolderGuessSession&) = delete;
    ProgramFolderGuessSession& operator=(const ProgramFolderGuessSession&) = delete;

    // The number of folders FindProgramFolderByName searches.
    static const int SourceCount = 4;

    // The shell's path of the source's folder (empty when it gives none),
    // asked once.
    const std::wstring& SourceFolder(int source, int csidl);
    // Initialises COM for the rest of the session on the first call.
    void HoldCom();

private:
    std::wstring m_folders[SourceCount];
    bool m_asked[SourceCount] = {};
    bool m_comTried = false;
    HRESULT m_com = E_FAIL;
    ProgramFolderGuessSession* m_outer = nullptr;
};

// Searches one folder for a subfolder (or, with shortcuts, a shortcut to an
// existing .exe) named like a candidate; recursive looks one level down
// (with shortcuts). found receives the subfolder or shortcut path. Does
// nothing when found is not empty on entry.
void FindFolderOrShortcutByName(const std::vector<std::wstring>& candidates, const std::wstring& folder,
                                BOOL recursive, BOOL shortcuts, std::wstring& found, BOOL& exactMatch);

// The largest file ending in ".exe" below the folder (strictly larger wins,
// so ties keep the first found).
void FindLargestExeInFolder(const std::wstring& folder, std::wstring& path, ULONGLONG& largest);

// Among the files directly in the folder, the existing ".exe" target of a
// shortcut with the largest size.
void FindLargestShortcutTarget(const std::wstring& folder, std::wstring& path, ULONGLONG& largest);

// FALSE when the name is empty, one character long or ends in a letter;
// otherwise out = the name up to its last letter, or its first character
// when it holds no letter.
BOOL TrimTrailingNonLetters(const std::wstring& name, std::wstring& out);

// The path without its last component (the shell's PathRemoveFileSpec);
// an empty path stays empty.
std::wstring FolderOf(std::wstring path);
