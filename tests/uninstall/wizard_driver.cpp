// Runs the uninstall of one installed program as the installed-programs view
// does, for the wizard test script; prints what the wizard ended with.
//   wizard_driver "Display Name" result-file [language-file]
// Two helpers of the script besides:
//   wizard_driver --handover result-file "Display Name" found-key... -- found-path...
//     writes the three hand-over files of KajuUninHelper (found keys below
//     HKEY_CURRENT_USER, 32-bit view) and prints their paths, one a line;
//   wizard_driver --hold file release-file
//     keeps the file open without sharing until release-file exists.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "core/CIniData.h"
#include "inventory/InstalledPrograms.h"
#include "scanner/HandOverFiles.h"
#include "scanner/LeftoverSummaryFile.h"
#include "scanner/ZNRegTree.h"
#include "ui/Dpi.h"
#include "uninstall/UninstallProgram.h"

namespace {

int WriteHandOver(int argc, wchar_t** argv)
{
    CInstalledAppData record;
    record.m_strDisplayName = argv[3];
    record.m_strRootName = L"HKEY_LOCAL_MACHINE";
    record.m_strKeyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + record.m_strDisplayName;
    record.m_strKeyName = record.m_strDisplayName;
    record.m_strUninstallString = L"C:\\missing\\uninstall.exe";
    ZNRegTree tree;
    std::vector<std::wstring> found;
    int i = 4;
    for (; i < argc && wcscmp(argv[i], L"--") != 0; ++i)
        tree.AddKey((std::wstring(L"REGISTRY\\HKEY_CURRENT_USER\\") + argv[i]).c_str(), 1);
    for (++i; i < argc; ++i)
        found.push_back(argv[i]);
    const std::wstring files[3] = {MakeHelperTempFileName(), MakeHelperTempFileName(), MakeHelperTempFileName()};
    HandOverContent content;
    content.file[0] = LeftoverSummaryBytes(FormatLeftoverSummary(record));
    content.file[2] = FoundPathsBytes(found);
    if (!tree.SaveToBytes(content.file[1]))
        return 1;
    if (!WriteSealedHandOver(files, content))
        return 1;
    FILE* out = _wfopen(argv[2], L"w");
    if (!out)
        return 2;
    fwprintf(out, L"%ls\n%ls\n%ls\n", files[0].c_str(), files[1].c_str(), files[2].c_str());
    fclose(out);
    return 0;
}

int HoldFile(const wchar_t* path, const wchar_t* release)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    while (GetFileAttributesW(release) == INVALID_FILE_ATTRIBUTES)
        Sleep(100);
    CloseHandle(file);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    if (wcscmp(argv[1], L"--handover") == 0 && argc > 3)
        return WriteHandOver(argc, argv);
    if (wcscmp(argv[1], L"--hold") == 0 && argc > 3)
        return HoldFile(argv[2], argv[3]);
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    ui::DpiFactor = ui::ComputeDpiFactor();
    InstalledProgramList programs;
    EnumInstalledPrograms(nullptr, programs, FALSE);
    const CInstalledAppData* program = nullptr;
    for (const CInstalledAppData* record : programs)
        if (record->m_strDisplayName == argv[1])
            program = record;
    FILE* out = _wfopen(argv[2], L"w");
    if (!out)
        return 2;
    if (!program)
    {
        fwprintf(out, L"not listed\n");
        fclose(out);
        return 1;
    }
    CIniData texts;
    if (argc > 3)
        texts.LoadFile(argv[3]);
    INT_PTR result = UninstallInstalledProgram(nullptr, *program, &texts);
    fwprintf(out, L"result %d\n", static_cast<int>(result));
    fclose(out);
    DeleteProgramList(programs);
    return 0;
}
