// Rules of the installed-programs view that need no window: which records
// are shown, what the search matches, which programs share a folder, when
// the Change-or-Repair buttons apply, and which links may be opened.
#pragma once

#include "inventory/CInstalledAppData.h"

#include <string>
#include <vector>

// Hidden: a system component or a system update while its setting is 0.
bool IsProgramVisible(const CInstalledAppData& record, DWORD showSystemUpdates, DWORD showSystemComponents);

// Search by 0 name, 1 company: the text occurs in it, ignoring case; an
// empty text matches every record.
bool MatchesProgramSearch(const CInstalledAppData& record, const std::wstring& text, int searchBy);

// " Found 3 programs": the found label after a search.
std::wstring FoundLabelText(int count, const std::wstring& found, const std::wstring& program,
                            const std::wstring& programs);

// The other records that the uninstall of `program` would touch because they
// live in its folder (or under it), in list order.
std::vector<const CInstalledAppData*> FindRelatedPrograms(const CInstalledAppData& program,
                                                          const InstalledProgramList& list);

// The Change-or-Repair buttons: a ModifyPath, which for a Windows Installer
// product must hold the "I" switch at index 13 ("MsiExec.exe /I{...}").
bool WantsModifyButtons(BOOL windowsInstaller, const std::wstring& modifyPath);

// Forced MSI Uninstall: every "/I" of the command becomes "/X".
std::wstring ForcedMsiCommand(const std::wstring& uninstallCommand);

// A link of an Uninstall key that the program may hand to the shell: an
// absolute http or https address ("www." gains "http://"). Any other scheme,
// a relative text or a file path gives false; out receives the address.
bool ToOpenableWebLink(const std::wstring& text, std::wstring& out);

// Install Location may be opened only when it names an existing folder.
bool IsOpenableFolder(const std::wstring& path);

// Orders two version texts part by part, each run of digits by its number
// ("10.0" after "9.8", "1.10" after "1.9"); other characters compare without
// case. Below, equal or above 0; ascending false reverses the order.
int CompareVersionTexts(const wchar_t* a, const wchar_t* b, bool ascending);

// The date a record shows: its "dd.mm.yyyy" install date in the user's short
// date form; empty when it has none.
std::wstring ShownInstallDate(const std::wstring& dottedDate);
// A key that orders "dd.mm.yyyy" dates by day ("yyyymmdd").
std::wstring InstallDateSortKey(const std::wstring& dottedDate);

// The columns of the installed-programs view, in their fixed order.
enum ProgramColumn
{
    ProgramColName, ProgramColSize, ProgramColVersion, ProgramColType, ProgramColDate, ProgramColCompany,
    ProgramColWebSite, ProgramColComment, ProgramColumnCount
};
// The text of one cell; typeTexts are the Type column's 32-bit and 64-bit texts.
std::wstring ProgramCellText(const CInstalledAppData& record, int column, const std::wstring& type32,
                             const std::wstring& type64);
// What a column sorts by: its text, dates by day.
std::wstring ProgramSortKey(const CInstalledAppData& record, int column);
