/*
 * Takes a handed-over leftover scan from its three files to the running wizard.
 * ReplayHandedOverLeftovers has the files read, their seal checked and the same bytes parsed into
 * one HandedOverLeftovers, makes a job from its record, asks for confirmation and then gives job,
 * tree and found paths to the wizard. IsHelperHandOverFile is a separate test of a single path and
 * reads no content. Failures travel as a HandOverLoad value, which alone decides the message and
 * whether the files are deleted.
 */
#include "uninstall/LeftoversReplay.h"

#include <cwctype>

#include "core/deletion/DeletionGuard.h"
#include "inventory/CInstalledAppData.h"
#include "scanner/HandOverFiles.h"
#include "scanner/LeftoverSummaryFile.h"
#include "scanner/ZNRegTree.h"
#include "uninstall/CDlgQUninstallConf.h"
#include "uninstall/CUninstallingWiz.h"

const wchar_t kHandOverFileRefused[] =
    L"The leftovers to show must come in Kaju Uninstaller's own temporary files; other files are refused.";
const wchar_t kHandOverNotSealed[] =
    L"The leftovers to show were not handed over by Kaju Uninstaller's helper, or were changed afterwards; "
    L"nothing was deleted.";
const wchar_t kHandOverFileDamaged[] = L"A file of the leftovers to show is damaged; nothing was deleted.";
const wchar_t kHandOverRecordMissing[] = L"Internal error, temp file for AppData not found.";
const wchar_t kHandOverRecordInvalid[] = L"AppData Invalid.";

namespace {

// Resolves relative parts first and short names second, so that two spellings of one path compare
// equal. Both calls return the needed size when the buffer is too small, hence the test against
// its length. GetLongPathNameW fails for a path that does not exist, so a missing file ends as an
// empty string too.
std::wstring LongFullPath(const std::wstring& path)
{
    wchar_t full[MAX_PATH * 2] = L"";
    DWORD n = GetFullPathNameW(path.c_str(), ARRAYSIZE(full), full, nullptr);
    if (n == 0 || n >= ARRAYSIZE(full))
        return std::wstring();
    wchar_t longPath[MAX_PATH * 2] = L"";
    n = GetLongPathNameW(full, longPath, ARRAYSIZE(longPath));
    if (n == 0 || n >= ARRAYSIZE(longPath))
        return std::wstring();
    return longPath;
}

// The lengths 8 to 11 are 3 + 1 to 4 + 4: "kjp1.tmp" has 8 characters, "kjpA0F3.tmp" has 11. The
// length is tested first because size() - 4 would wrap around on a shorter name.
bool IsHelperTempName(const std::wstring& name)
{
    // GetTempFileName's form: the prefix's first three characters, one to
    // four hexadecimal digits, ".tmp".
    if (name.size() < 8 || name.size() > 11 || _wcsnicmp(name.c_str(), L"kjp", 3) != 0 ||
        _wcsicmp(name.c_str() + name.size() - 4, L".tmp") != 0)
        return false;
    for (size_t i = 3; i < name.size() - 4; ++i)
        if (!iswxdigit(name[i]))
            return false;
    return true;
}

bool IsPlainFileNoReparse(const std::wstring& path)
{
    // The reparse flag opens a link itself instead of its target, and the backup flag lets a
    // folder be opened, so both reach the attribute test below. Full sharing lets the open succeed
    // while another handle is still in use.
    HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    // A second hard link would mean that the same file also has a name elsewhere, so exactly one
    // link is required.
    bool plain = GetFileInformationByHandle(file, &info) &&
                 !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                 info.nNumberOfLinks == 1;
    CloseHandle(file);
    return plain;
}

} // namespace

bool IsHelperHandOverFile(const std::wstring& path)
{
    wchar_t temp[MAX_PATH + 1] = L"";
    DWORD n = GetTempPathW(ARRAYSIZE(temp), temp);
    if (n == 0 || n > MAX_PATH)
        return false;
    std::wstring tempFolder = LongFullPath(temp);
    const std::wstring file = LongFullPath(path);
    if (tempFolder.empty() || file.empty())
        return false;
    // The backslash makes the prefix end at a folder border; without it "C:\Temp" would also match
    // "C:\Temp2\kjp1.tmp".
    if (tempFolder.back() != L'\\')
        tempFolder += L'\\';
    if (file.size() <= tempFolder.size() || _wcsnicmp(file.c_str(), tempFolder.c_str(), tempFolder.size()) != 0)
        return false;
    // What follows the prefix must be a bare name; a further backslash means that the file lies in
    // a subfolder.
    const std::wstring name = file.substr(tempFolder.size());
    if (name.find(L'\\') != std::wstring::npos || !IsHelperTempName(name))
        return false;
    // The folder itself must be the folder it claims to be.
    DWORD folderAttributes = GetFileAttributesW(tempFolder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || (folderAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    return IsPlainFileNoReparse(file);
}

void FillUninstallJobFromAppData(UninstallJob& job, const CInstalledAppData& record)
{
    job.DisplayName = record.m_strDisplayName;
    job.UninstallCommand = record.m_strUninstallString;
    job.KeyName = record.m_strKeyName;
    job.KeyPath = record.m_strRootName + L"\\" + record.m_strKeyPath;
    job.InstallLocation = record.m_strInstallLocation;
    // Only a Windows Installer program has a product key name; for others it stays empty, in step
    // with the WindowsInstaller flag below.
    job.ProductKeyName = record.m_bWindowsInstaller ? record.m_strKeyName : std::wstring();
    job.WindowsInstaller = record.m_bWindowsInstaller ? 1 : 0;
    job.View64 = record.m_b64Bit ? 1 : 0;
    job.DisplayIcon = record.m_strIconPath;
}

HandOverLoad ParseHandOver(const HandOverContent& content, HandedOverLeftovers& out)
{
    // The record is parsed first and straight into out, so out may be partly filled when the
    // result is not Loaded.
    switch (ParseLeftoverSummary(LeftoverSummaryText(content.file[0]), out.record))
    {
    case LeftoverSummaryResult::Empty:
        return HandOverLoad::NoRecord;
    case LeftoverSummaryResult::Invalid:
        return HandOverLoad::RecordInvalid;
    case LeftoverSummaryResult::Ok:
        break;
    }
    if (!out.tree.LoadFromBytes(content.file[1]) || !ParseFoundPaths(content.file[2], out.found))
        return HandOverLoad::Damaged;
    return HandOverLoad::Loaded;
}

HandOverLoad LoadHandedOverLeftovers(const std::wstring files[3], HandedOverLeftovers& out)
{
    HandOverContent content;
    ReadHandOverFiles(files, content);
    // Tested before the seal, so that an absent or empty first file is reported as missing and not
    // as unsealed.
    if (content.file[0].size() < 2)
        return HandOverLoad::NoRecord;
    // Only a hand-over that the elevated helper sealed is obeyed, and only
    // the bytes whose seal was checked are parsed.
    if (CheckHandOverSeal(files, content) != HandOverSeal::Valid)
        return HandOverLoad::NotSealed;
    return ParseHandOver(content, out);
}

bool ReplayHandedOverLeftovers(const std::wstring files[3], CIniData* texts)
{
    // files is a pointer to the caller's array, so the capture copies the pointer and not the
    // three strings.
    auto deleteFiles = [files] {
        for (int i = 0; i < 3; ++i)
            DeleteOwnFile(files[i]);
    };
    HandedOverLeftovers leftovers;
    switch (LoadHandedOverLeftovers(files, leftovers))
    {
    case HandOverLoad::Loaded:
        break;
    case HandOverLoad::NoRecord:
        MessageBoxW(nullptr, kHandOverRecordMissing, nullptr, MB_OK);
        return false;
    case HandOverLoad::NotSealed:
        MessageBoxW(nullptr, kHandOverNotSealed, nullptr, MB_OK);
        return false;
    case HandOverLoad::RecordInvalid:
        MessageBoxW(nullptr, kHandOverRecordInvalid, nullptr, MB_OK);
        return false;
    // Reached only after the seal was found valid, so the files deleted here are the helper's own.
    case HandOverLoad::Damaged:
        MessageBoxW(nullptr, kHandOverFileDamaged, nullptr, MB_OK);
        deleteFiles();
        return false;
    }
    const CInstalledAppData& record = leftovers.record;
    UninstallJob job;
    FillUninstallJobFromAppData(job, record);
    CDlgQUninstallConf confirmation;
    confirmation.m_pLangTexts = texts;
    confirmation.m_pProgram = &record;
    confirmation.m_bContinueUninstall = 1;
    if (confirmation.Run(nullptr) == IDCANCEL)
    {
        deleteFiles();
        return false;
    }
    CUninstallingWiz wizard;
    wizard.m_nKind = WIZARD_NORMAL;
    // The wizard gets pointers to the tree and the job, both locals of this function, so they must
    // outlive Run.
    wizard.m_pPreloadedTree = &leftovers.tree;
    wizard.m_bLeftoversOnly = 1;
    wizard.m_nRestorePointChoice = confirmation.m_nRestorePointChoice;
    wizard.m_strForcedName = record.m_strDisplayName;
    wizard.m_pJob = &job;
    wizard.m_pLangTexts = texts;
    wizard.Engine().FoundPaths = leftovers.found;
    // Everything needed is in memory by now. Deleting has to come before Run, because code after
    // it is not reached when the wizard ends the process.
    deleteFiles();
    return wizard.Run(nullptr) != IDCANCEL;
}
