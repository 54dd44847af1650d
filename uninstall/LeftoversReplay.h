// The replay of a leftover scan that KajuUninHelper handed over ("/leftovers"
// with three files): which files are accepted, the job made from the
// program record, and the confirmation and wizard fed from the files.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "inventory/CInstalledAppData.h"
#include "scanner/HandOverFiles.h"
#include "scanner/UninstallJob.h"
#include "scanner/ZNRegTree.h"

class CIniData;

// The elevated program deletes and obeys these files, so only files that
// KajuUninHelper can have made are taken: a plain file (no reparse point)
// directly in the user's temporary folder, named "kjp<hex>.tmp".
bool IsHelperHandOverFile(const std::wstring& path);
// Shown (no owner, no caption) when a file is refused; nothing is deleted.
extern const wchar_t kHandOverFileRefused[];
// Shown when file A cannot be read or is empty; the files stay.
extern const wchar_t kHandOverRecordMissing[];
// Shown when file A holds too few lines or a number that is no decimal.
extern const wchar_t kHandOverRecordInvalid[];
// Shown when the files carry no valid seal of the helper (see
// SealHandOverFiles): they are left as they are.
extern const wchar_t kHandOverNotSealed[];
// Shown when file B or C holds what no writer makes; the files are deleted.
extern const wchar_t kHandOverFileDamaged[];

void FillUninstallJobFromAppData(UninstallJob& job, const CInstalledAppData& record);

// What a hand-over holds, parsed from the bytes whose seal was checked.
struct HandedOverLeftovers
{
    CInstalledAppData record;
    ZNRegTree tree;
    std::vector<std::wstring> found;
};
enum class HandOverLoad
{
    Loaded,
    NoRecord,      // file A cannot be read or is empty (kHandOverRecordMissing)
    NotSealed,     // no valid seal of the helper on the bytes read (kHandOverNotSealed)
    RecordInvalid, // file A is no program record (kHandOverRecordInvalid)
    Damaged,       // file B or C holds what no writer makes (kHandOverFileDamaged)
};
// The parse of bytes already read and sealed.
HandOverLoad ParseHandOver(const HandOverContent& content, HandedOverLeftovers& out);
// Reads each file once into memory, checks the helper's seal on those bytes
// and parses those same bytes: a program that rewrites the files meanwhile
// changes nothing of what is shown and deleted.
HandOverLoad LoadHandedOverLeftovers(const std::wstring files[3], HandedOverLeftovers& out);

// The files loaded (a refusal shows its message and returns false; damaged
// files are deleted, others stay), then the confirmation, then the wizard in
// its hand-over form with the tree of file B and the found paths of file C.
// The three files are deleted before the wizard runs, or when the user
// cancels the confirmation. The wizard ends the process when it ends
// normally; false when the user cancelled.
bool ReplayHandedOverLeftovers(const std::wstring files[3], CIniData* texts);
