#include "shell/CZNProjectProApp.h"
#include "core/deletion/DeletionGuard.h"
#include "inventory/UninstallWizardLink.h"
#include "inventory/ProgramListModel.h"
#include "uninstall/UninstallProgram.h"
#include "uninstall/UninstallWinApp.h"
#include "uninstall/LeftoversReplay.h"
#include "shell/CMainFrame.h"
#include "shell/FrameDialogsLink.h"
#include "scanner/LeftoverSummaryFile.h"
#include "shell/HelperUtils.h"
#include "shell/MainFrameIds.h"
#include "ui/CKajuExtPaintManagerOffice2010_R2_Silver.h"
#include "ui/Dpi.h"
#include <commctrl.h>
#include <ole2.h>
#include <cwchar>

namespace {
const wchar_t kProductName[] = L"Kaju Uninstaller";

// Keeping the helper's logon task to the setting asks the Task Scheduler,
// which takes seconds: done beside the window, never before it fills.
DWORD WINAPI StartHelperInBackground(LPVOID)
{
    if (!IsPaidEditionInstalled())
        StartHelperAtLaunch();
    return 0;
}
}

CZNProjectProApp::CZNProjectProApp()
{
    ui::DpiFactor = ui::ComputeDpiFactor();
}

CZNProjectProApp::~CZNProjectProApp() = default;

std::wstring CZNProjectProApp::TodayUtc(bool dayFirst)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    wchar_t text[32];
    if (dayFirst)
        swprintf(text, 32, L"%d-%d-%d", now.wDay, now.wMonth, now.wYear);
    else
        swprintf(text, 32, L"%d-%d-%d", now.wYear, now.wMonth, now.wDay);
    return text;
}

void CZNProjectProApp::LoadLanguage()
{
    std::wstring name;
    if (!ReadGeneralString(L"Language file", name)) {
        name = L"english.ini";
        WriteGeneralString(L"Language file", name.c_str());
    }
    std::wstring path = GetExeFolder() + L"\\lang\\" + name;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        m_langTexts.LoadFile(path.c_str());
    StoreWebLanguage();
}

void CZNProjectProApp::StoreWebLanguage()
{
    std::wstring code;
    m_langTexts.GetWebLangCode(code);
    if (code.empty())
        code = L"ENG";
    WriteGeneralString(L"WebLang", code.c_str());
}

void CZNProjectProApp::SetupUiTheme()
{
    // The theme's fonts are made once, before the first window.
    ui::CKajuExtPaintManagerOffice2010_R2_Silver::Instance();
}

void CZNProjectProApp::ShowAlreadyRunning()
{
    int textId = m_options.importLogAsked ? frameid::TextCloseBeforeImport : frameid::TextAlreadyRunning;
    MessageBoxW(nullptr, m_langTexts.GetLangText(textId).c_str(), kProductName, MB_OK);
}

// A job of its own ends the process once the log has every line it queued
// (a refused feed, an item the guard kept).
[[noreturn]] static void EndJob(UINT code)
{
    StopLogger();
    ExitProcess(code);
}

bool CZNProjectProApp::InitInstance(const std::wstring &rawCommandLine, bool otherInstanceRunning)
{
    SetUninstallWizardStarter(&StartWizardForListedProgram);
    SetWinAppWizardStarter(&StartWizardForWinApp);
    PreScanCommandLine(rawCommandLine, m_options);
    StartLogger();
    LogStartupStep(L"logger started");
    LoadLanguage();
    if (m_options.interactive && otherInstanceRunning) {
        ShowAlreadyRunning();
        return false;
    }
    DWORD launches = 0;
    WriteSettingDword(L"General\\", L"SC", ReadSettingDword(L"General\\", L"SC", launches) ? launches + 1 : 1);
    // Deletes an earlier run could not do at once and kept from the restart
    // (others could have swapped a folder on the way): each asked again now.
    if (!otherInstanceRunning)
        RunDeferredDeletes();

    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    ParseLaunchArguments(SplitCommandLine(rawCommandLine), m_options);
    // The programs view opens first: its list is read while the frame is made.
    if (m_options.mode == LaunchMode::Normal && !m_options.hunter && !m_options.forcedFolderSet)
        StartProgramListPrefetch();
    if (FAILED(OleInitialize(nullptr))) {
        MessageBoxW(nullptr, m_langTexts.GetLangText(frameid::TextOleFailed).c_str(), kProductName, MB_OK);
        return false;
    }

    m_pMainWnd.reset(new (std::nothrow) CMainFrame);
    if (!m_pMainWnd)
        return false;
    SetupUiTheme();
    m_pMainWnd->m_hunterMode = m_options.hunter;
    m_pMainWnd->m_forcedFolderSet = m_options.forcedFolderSet;
    m_pMainWnd->m_forcedFolder = m_options.forcedFolder;
    m_pMainWnd->m_pLangTexts = &m_langTexts;

    switch (m_options.mode) {
    case LaunchMode::Normal:
        break;
    case LaunchMode::Settings: {
        // The dialog alone; the process ends with its result (IDOK, IDCANCEL).
        m_pMainWnd->LoadSystemImageLists();
        int result = RunOptionsDialog(nullptr, &m_langTexts, true);
        m_pMainWnd.reset();
        EndJob(static_cast<UINT>(result));
    }
    case LaunchMode::Leftovers:
        RunLeftoversJob();
        EndJob(0);
    case LaunchMode::Update:
        RunUpdateDialog(nullptr, &m_langTexts, true);
        EndJob(0);
    case LaunchMode::Continue:
        EndJob(0);
    }

    DWORD started = 0;
    WriteSettingDword(L"General\\", L"Times Started SLA",
                      ReadSettingDword(L"General\\", L"Times Started SLA", started) ? started + 1 : 1);
    WriteGeneralString(L"Last Started Date", TodayUtc(false).c_str());
    LogStartupStep(L"main frame creation begins");
    if (!m_pMainWnd->LoadFrame())
        return false;
    LogStartupStep(L"main frame created");
    // Hunter mode and a forced folder keep the main window hidden; without a
    // hunter window the frame has fallen back to the normal window.
    if ((!m_pMainWnd->m_hunterMode || !m_pMainWnd->GetOpenViews().empty()) && !m_options.forcedFolderSet)
        m_pMainWnd->ActivateFrame(SW_SHOWMAXIMIZED);
    LogStartupStep(L"main frame shown");
    m_helperStarter = CreateThread(nullptr, 0, StartHelperInBackground, nullptr, 0, nullptr);
    if (!m_helperStarter)
        StartHelperInBackground(nullptr);
    return true;
}

void CZNProjectProApp::RunLeftoversJob()
{
    // Only files that KajuUninHelper made are read, obeyed and deleted.
    for (const std::wstring &file : m_options.handOverFiles)
        if (!IsHelperHandOverFile(file)) {
            MessageBoxW(nullptr, kHandOverFileRefused, nullptr, MB_OK);
            return;
        }
    ::RunLeftoversJob(m_options.handOverFiles, &m_langTexts);
}

int CZNProjectProApp::Run()
{
    MSG msg = {};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        CMainFrame *frame = m_pMainWnd.get();
        if (frame && frame->IsWindow() && frame->PreTranslateMessage(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

int CZNProjectProApp::ExitInstance()
{
    // The task's registration is left whole, not cut off by the exit.
    if (m_helperStarter) {
        WaitForSingleObject(m_helperStarter, INFINITE);
        CloseHandle(m_helperStarter);
        m_helperStarter = nullptr;
    }
    WriteGeneralString(L"Last Closed Date", TodayUtc(true).c_str());
    StopLogger();
    m_pMainWnd.reset();
    return 0;
}
