// Turning the description of the uninstalled program into the names that
// every stage of the scan searches for.
#include "scanner/ZNTrackFinder.h"

#include <shlwapi.h>

#include "scanner/ScanDeps.h"

// Returns TRUE only when the text was appended, so a caller may offer one name in several forms
// and let repeats drop out here. allowShort goes straight on to IsSignificantName.
BOOL ZNTrackFinder::AddSearchName(LPCWSTR text, int allowShort)
{
    if (!IsSignificantName(text, allowShort))
        return FALSE;
    if (IsNameInList(text, SearchNames, TRUE))
        return FALSE;
    SearchNames.push_back(text);
    return TRUE;
}

namespace {

// The display name without its version tail: in Moderate and Advanced mode a
// final "(...)" group goes first, then every trailing character that is
// neither a letter nor a space.
std::wstring MakeShortDisplayName(const std::wstring& displayName, int scanMode)
{
    std::wstring name = displayName;
    if (scanMode == SCAN_MODE_MODERATE || scanMode == SCAN_MODE_ADVANCED)
    {
        TrimBlanks(name);
        if (scandeps::StripTrailingParentheses(name))
            TrimBlanks(name);
    }
    // With "Acme Player 3.2 (x64)" in Advanced mode the group is already gone, so 2, the dot and 3
    // are popped and the blank ends the loop, leaving "Acme Player". Only the last word is cut:
    // "Acme 3 2" becomes "Acme 3". The empty test protects back() when a name such as "123" is
    // used up.
    while (!name.empty() && name.back() != L' ' && !IsCharAlphaW(name.back()))
        name.pop_back();
    TrimBlanks(name);
    return name;
}

#if KAJU_HELPER_BUILD
bool ContainsCaseSensitive(const std::wstring& text, const wchar_t* part)
{
    return text.find(part) != std::wstring::npos;
}
#endif

} // namespace

// Rewrites DisplayName, InstallFolder, UninstallKeyName and, in Advanced mode, IconBaseName in
// place, so a method that reads these members after this call sees the trimmed or replaced text.
void ZNTrackFinder::BuildSearchNames()
{
    const bool moderateOrAdvanced = ScanMode == SCAN_MODE_MODERATE || ScanMode == SCAN_MODE_ADVANCED;
    const bool advanced = ScanMode == SCAN_MODE_ADVANCED;

    // The first of several names and folders stands in for the single ones.
    if (NamesList && !NamesList->empty())
        DisplayName = NamesList->front();
    if (FoldersList && !FoldersList->empty())
        InstallFolder = FoldersList->front();

    TrimBlanks(DisplayName);
    AddSearchName(DisplayName.c_str(), FALSE);
    AddSearchName(WithoutBlanks(DisplayName).c_str(), FALSE);
    // Starts at 1 because entry 0 has already become DisplayName.
    if (NamesList)
        for (size_t i = 1; i < NamesList->size(); ++i)
        {
            std::wstring name = (*NamesList)[i];
            TrimBlanks(name);
            AddSearchName(name.c_str(), FALSE);
            AddSearchName(WithoutBlanks(name).c_str(), FALSE);
        }

    // For a name under 4 characters or a common word, ShortDisplayName keeps the value it had
    // before.
    if (DisplayName.size() >= 4 && !IsCommonWord(DisplayName.c_str()))
        ShortDisplayName = MakeShortDisplayName(DisplayName, ScanMode);

    if (moderateOrAdvanced)
    {
        std::wstring withoutTail = DisplayName;
        TrimBlanks(withoutTail);
        if (scandeps::StripTrailingParentheses(withoutTail))
            AddSearchName(withoutTail.c_str(), FALSE);
    }
    if (advanced)
    {
        TrimBlanks(IconBaseName);
        AddSearchName(IconBaseName.c_str(), FALSE);
    }
    TrimBlanks(UninstallKeyName);
    AddSearchName(UninstallKeyName.c_str(), FALSE);
#if KAJU_HELPER_BUILD
    // Compared after the trim and with exact case. In the other build ApplySpecialCases adds these
    // two names.
    if (moderateOrAdvanced && UninstallKeyName == L"Nox")
    {
        AddSearchName(L"Nox", TRUE);
        AddSearchName(L"NoxSrv", TRUE);
    }
#endif
    AddSearchName(WithoutBlanks(UninstallKeyName).c_str(), FALSE);

    // Passed by reference: a shared Adobe folder comes back empty, and the InstallFolder test
    // further down then turns to the folders named in the uninstall command.
    AddInstallFolderNames(InstallFolder);
    if (FoldersList)
        for (size_t i = 1; i < FoldersList->size(); ++i)
        {
            // Works on a copy, since AddInstallFolderNames may clear its argument and the entry in
            // FoldersList must stay as it is.
            std::wstring folder = (*FoldersList)[i];
            AddInstallFolderNames(folder);
        }

#if KAJU_HELPER_BUILD
    if (IsAntamediaHotspotName(DisplayName.c_str()))
        return;
#endif
    if (InstallFolder.empty())
    {
        NameList folders;
        GetFoldersFromCommandLine(UninstallCommand.c_str(), folders);
        for (const std::wstring& folder : folders)
            AddProgramFolder(folder.c_str());
    }
#if KAJU_HELPER_BUILD
    if (moderateOrAdvanced && !ContainsCaseSensitive(UninstallKeyName, L"Steam") &&
        !ContainsCaseSensitive(DisplayName, L"Maxon Cinema") && !ContainsCaseSensitive(DisplayName, L"Elevate Web") &&
        !IconFolder.empty())
        AddProgramFolder(IconFolder.c_str());
#endif
}

void ZNTrackFinder::AddInstallFolderNames(std::wstring& folder)
{
    const bool advanced = ScanMode == SCAN_MODE_ADVANCED;
    // Install folder: its last component names the program, unless it is the
    // shared vendor folder of Adobe.
    std::wstring lastComponent;
    scandeps::GetLastPathComponent(folder.c_str(), lastComponent);
    // "C:\Program Files\Adobe" is cleared, while "C:\Program Files\Adobe\Acrobat" ends in
    // "Acrobat" and stays.
    if (_wcsicmp(lastComponent.c_str(), L"Adobe") == 0)
        folder.clear();
    if (IsFolderAllowed(folder.c_str()))
    {
        scandeps::GetLastPathComponent(folder.c_str(), lastComponent);
        // A component such as "12.0" is a version rather than a name and adds nothing to the
        // search.
        if (!scandeps::HasNoLetters(lastComponent.c_str()))
        {
            TrimBlanks(lastComponent);
            AddSearchName(lastComponent.c_str(), FALSE);
            AddSearchName(WithoutBlanks(lastComponent).c_str(), FALSE);
        }
        if (advanced)
            AddVendorFolderLeftovers(folder);
    }
#if KAJU_HELPER_BUILD
    if (advanced)
        AddProgramFolder(folder.c_str());
#else
    AddProgramFolder(folder.c_str());
#endif
}
