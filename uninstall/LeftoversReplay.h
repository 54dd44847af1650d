// The replay of a leftover scan that KajuUninHelper handed over ("/leftovers"
// with three files): which files are accepted, the job made from the
// program record, and the confirmation and wizard fed from the files.
#pragma once

#include <windows.h>

#include <string>

#include "scanner/UninstallJob.h"

class CIniData;
class CInstalledAppData;

// The elevated program deletes and obeys these files, so only files that
// KajuUninHelper can have made are taken: a plain file (no reparse point)
// directly in the user's temporary folder, named "kjp<hex>.tmp".
bool IsHelperHandOverFile(const std::wstring& path);
// Shown (no owner, no caption) when a file is refused; nothing is deleted.
extern const wchar_t kHandOverFileRefused[];
// Shown when the files carry no valid seal of the helper (see
// SealHandOverFiles): they are left as they are.
extern const wchar_t kHandOverNotSealed[];
// Shown when file B or C holds what no writer makes; the files are deleted.
extern const wchar_t kHandOverFileDamaged[];

void FillUninstallJobFromAppData(UninstallJob& job, const CInstalledAppData& record);

// The seal and the files checked (a refusal shows its message and returns
// false), then the confirmation, then the wizard in its hand-over form with
// the tree of file B and the found paths of file C. The three files are deleted before
// the wizard runs, or when the user cancels the confirmation. The wizard
// ends the process when it ends normally; false when the user cancelled.
bool ReplayHandedOverLeftovers(const CInstalledAppData& record, const std::wstring files[3], CIniData* texts);
