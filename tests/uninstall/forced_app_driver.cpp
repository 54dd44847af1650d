// Runs the wizard as hunter mode and the Windows apps view start it, for the
// forced-uninstall and Windows-app test script; prints how it ended and what
// the scan found.
//   forced_app_driver forced "Name" "Folder" mode result-file
//   forced_app_driver app full-name "Display Name" root-folder identity result-file
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "inventory/CDlgWinApps.h"
#include "inventory/CWinAppsList.h"
#include "scanner/ZNTrackFinder.h"
#include "ui/Dpi.h"
#include "uninstall/CUninstallingWiz.h"
#include "uninstall/UninstallWinApp.h"

namespace {

void WriteFindings(FILE* out, INT_PTR result, CUninstallingWiz& wizard)
{
    fwprintf(out, L"result %d\n", static_cast<int>(result));
    fwprintf(out, L"removed %d\n", wizard.m_bLeftoversDeleted);
    fwprintf(out, L"mode %d\n", wizard.Engine().ScanMode);
    LeftoverScannerWrapper::Progress found = wizard.Scanner().GetProgress();
    fwprintf(out, L"keys %u values %u paths %u\n", static_cast<unsigned>(found.foundKeys),
             static_cast<unsigned>(found.foundValues), static_cast<unsigned>(found.foundPaths));
    for (const std::wstring& path : wizard.Engine().FoundPaths)
        fwprintf(out, L"path %ls\n", path.c_str());
}

// The PowerShell stand-in where the page runs PowerShell from.
bool PlacePowerShellStandIn()
{
    const std::wstring target = PowerShellPath();
    SHCreateDirectoryExW(nullptr, target.substr(0, target.rfind(L'\\')).c_str(), nullptr);
    return CopyFileW(L"C:\\kajutest\\PowerShell.exe", target.c_str(), FALSE) != FALSE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 6)
        return 2;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    ui::DpiFactor = ui::ComputeDpiFactor();
    const std::wstring kind = argv[1];
    const wchar_t* resultFile = argv[argc - 1];
    CUninstallingWiz wizard;
    UninstallJob job;
    if (kind == L"forced") {
        wizard.m_nKind = WIZARD_FORCED_NO_BUILTIN;
        wizard.m_strForcedName = argv[2];
        wizard.m_strForcedFolder = argv[3];
        wizard.m_nForcedScanMode = _wtoi(argv[4]);
    } else if (kind == L"app" && argc >= 7) {
        if (!PlacePowerShellStandIn())
            return 3;
        WinAppRow row;
        row.fullName = argv[2];
        row.displayName = argv[3];
        row.rootFolder = argv[4];
        row.identityName = argv[5];
        job = MakeWinAppJob(row);
        wizard.m_nKind = WIZARD_WINDOWS_APP;
        wizard.m_pJob = &job;
    } else {
        return 2;
    }
    INT_PTR result = wizard.Run(nullptr);
    FILE* out = _wfopen(resultFile, L"w, ccs=UTF-8");
    if (!out)
        return 2;
    WriteFindings(out, result, wizard);
    fclose(out);
    return 0;
}
