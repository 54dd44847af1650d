// Whether a folder guessed for an installed program (from its uninstaller,
// its icon or its install location) may be taken as that program's install
// folder. The folders of Windows and of the shell are refused whatever their
// name; KajuUnin also refuses every folder holding a row of the list
// Uninstaller\FolderExclude.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

BOOL IsProgramFolderScannable(LPCWSTR path);

// The normalisation that the test and the scanner's folder gate share:
// enclosing quotes and one trailing backslash removed, environment references
// expanded, the long form of an existing path. FALSE for an empty text, a
// path not on a drive letter and a drive root.
BOOL NormalizeProgramFolderPath(LPCWSTR path, std::wstring& out);

#if !KAJU_HELPER_BUILD
// The section of the folder-exclusion list.
extern const wchar_t* const FolderExcludeSection;
// The folder-exclusion list: the section's rows, with the paid edition's logs
// folder as default row (written when the section is missing, added in memory
// when the section lacks it). FALSE when there is neither.
BOOL ReadFolderExclusionList(std::vector<std::wstring>& names, std::vector<DWORD>& data);
#endif
