/*
 * Drives the uninstall page with two worker threads and a polling timer. OnInit settles the scan
 * mode and the restore point choice, then starts the step worker, which reports its end through
 * UninstallStepsDoneEvent. OnPageLeave starts the scan worker, which reports through
 * UninstallScanDoneEvent. OnTimer watches both events, keeps WizardIdleEvent up to date and moves
 * the wizard on when the scan is done. WizardCancelEvent is checked between the steps and ends the
 * waiting during a scan.
 */
#include "uninstall/CPageNTUninstall.h"

#include <commctrl.h>

#include "core/SettingsStore.h"
#include "core/SystemServices.h"
#include "ui/Dpi.h"
#include "uninstall/CUninstallingWiz.h"
#include "uninstall/LeftoverTexts.h"
#include "uninstall/RestorePoint.h"
#include "uninstall/UninstallIds.h"
#include "uninstall/WizardEvents.h"

namespace {

const UINT kPageTimerMs = 200;
const UINT kMarqueeMs = 50;
const wchar_t* const kSection = L"Uninstaller";

// A failed read writes the fallback to the settings, so the value exists from then on.
DWORD ReadUninstallerDword(LPCWSTR name, DWORD fallback)
{
    DWORD value = fallback;
    if (!ReadSettingDword(kSection, name, value))
        WriteSettingDword(kSection, name, fallback);
    return value;
}

HICON LoadStepIcon(int id)
{
    const int size = ui::ScaleByDpi(32);
    // Loaded without LR_SHARED, so the page owns the icon and has to destroy it; WM_DESTROY does
    // that.
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

} // namespace

CPageNTUninstall::CPageNTUninstall(HWND wizard) : CPageBase(IDD_UNINSTALL_PAGE, wizard) {}

CPageNTUninstall::~CPageNTUninstall()
{
    // Both workers run on this object, so its memory must not go before they end. A handle is null
    // when its worker was not started.
    for (HANDLE* worker : {&m_stepWorker, &m_scanWorker})
    {
        if (!*worker)
            continue;
        WaitForSingleObject(*worker, INFINITE);
        CloseHandle(*worker);
        *worker = nullptr;
    }
}

CUninstallingWiz* CPageNTUninstall::Wizard() const
{
    return m_wizard;
}

bool CPageNTUninstall::OnInit()
{
    m_iconCurrent = LoadStepIcon(IDI_STEP_CURRENT);
    m_iconSecond = LoadStepIcon(IDI_STEP_SECOND);
    m_iconDone = LoadStepIcon(IDI_STEP_DONE);
    m_iconFailed = LoadStepIcon(IDI_STEP_FAILED);
    AddAnchor(IDC_SCAN_PROGRESS, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);
    for (int id : {IDC_STEP1_TEXT, IDC_STEP2_TEXT, IDC_STEP3_TEXT, IDC_SCAN_FOUND})
        AddAnchor(id, ui::ANCHOR_TOP_LEFT, ui::ANCHOR_TOP_RIGHT);

    // The three arrays run in step and are indexed by scan mode: entry 2 is the Advanced button
    // with its text and its tooltip.
    const int radios[] = {IDC_MODE_SAFE, IDC_MODE_MODERATE, IDC_MODE_ADVANCED};
    const int radioTexts[] = {15113, 15114, 15115};
    const int tooltips[] = {4235, 4236, 4237};
    m_tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
    for (int i = 0; i < 3; ++i)
    {
        SetItemText(radios[i], Text(radioTexts[i]));
        std::wstring tip = Text(tooltips[i]);
        TOOLINFOW tool = {};
        tool.cbSize = sizeof(tool);
        // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the
        // tooltip pick up the button's mouse messages without the page relaying them.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = m_hwnd;
        tool.uId = reinterpret_cast<UINT_PTR>(GetItem(radios[i]));
        tool.lpszText = &tip[0];
        if (m_tooltip)
            SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // Cleared before the timer and the worker start: an event still set from an earlier run would
    // make the first tick take the steps or the scan for done.
    ResetEvent(UninstallStepsDoneEvent);
    ResetEvent(UninstallScanDoneEvent);
    m_nScanMode = static_cast<int>(ReadUninstallerDword(L"NTUninstall Mode", 1));
    // The stored number indexes radios below, so anything outside 0 to 2 falls back to Moderate; a
    // stored 7 becomes 1.
    if (m_nScanMode < 0 || m_nScanMode > 2)
        m_nScanMode = 1;
    CheckRadioButton(m_hwnd, IDC_MODE_SAFE, IDC_MODE_ADVANCED, radios[m_nScanMode]);
    m_wizard = CUninstallingWiz::FromPage(m_hwnd);
    if (m_wizard)
        m_nextButton = m_wizard->NextButton();

    m_restoreSetting = ReadUninstallerDword(L"Create System Restore Pont", 1) != 0;
    // A choice of -1 follows the setting, any other value overrides it. With choice 0 and the
    // setting on, no point is made and the text is 15230; with choice 0 and the setting off it is
    // 4263.
    m_restoreEffective = m_nRestorePointChoice != -1 ? m_nRestorePointChoice != 0 : m_restoreSetting;
    int step1 = m_restoreEffective ? 4261 : (m_restoreSetting ? 15230 : 4263);
    SetItemText(IDC_STEP1_TEXT, Text(step1));
    SetItemText(IDC_STEP2_TEXT, Text(15148));
    SetItemText(IDC_STEP3_TEXT, Text(15149));
    SetItemText(IDC_SCAN_MODES, Text(15111));
    ShowControl(IDC_SCAN_PROGRESS, false);
    ShowControl(IDC_SCAN_FOUND, false);
    ShowScanModes(false);
    for (int id : {IDC_STEP1_ICON, IDC_STEP2_ICON, IDC_STEP3_ICON, IDC_STEP1_TEXT, IDC_STEP2_TEXT, IDC_STEP3_TEXT})
        ShowControl(id, false);
    // Timer and worker start last, because the worker reads the icons, m_wizard and the restore
    // flags and shows the controls hidden just above.
    SetTimer(IDT_UNINSTALL_PAGE, kPageTimerMs);
    m_stepWorker = StartWorker(StepWorkerEntry);
    return true;
}

bool CPageNTUninstall::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result)
{
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORBTN || msg == WM_CTLCOLORDLG)
    {
        HDC dc = reinterpret_cast<HDC>(w);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        // The dialog procedure's answer for colour messages is the brush.
        SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, result);
        return true;
    }
    if (msg == WM_DESTROY)
    {
        for (HICON* icon : {&m_iconCurrent, &m_iconSecond, &m_iconDone, &m_iconFailed})
        {
            if (*icon)
                DestroyIcon(*icon);
            *icon = nullptr;
        }
        if (m_tooltip)
            DestroyWindow(m_tooltip);
        m_tooltip = nullptr;
    }
    return false;
}

HANDLE CPageNTUninstall::StartWorker(LPTHREAD_START_ROUTINE entry)
{
    // The caller keeps the handle, which the destructor waits for and closes. It is null if the
    // thread could not be created.
    HANDLE worker = CreateThread(nullptr, 0, entry, this, CREATE_SUSPENDED, nullptr);
    if (worker)
        ResumeThread(worker);
    return worker;
}

DWORD WINAPI CPageNTUninstall::StepWorkerEntry(LPVOID page)
{
    static_cast<CPageNTUninstall*>(page)->RunUninstallSteps();
    return 0;
}

DWORD WINAPI CPageNTUninstall::ScanWorkerEntry(LPVOID page)
{
    static_cast<CPageNTUninstall*>(page)->ScanThread();
    return 0;
}

void CPageNTUninstall::SetStepIcon(int control, HICON icon) const
{
    // The control does not take over the icon, so one icon can serve several steps. From the
    // worker, the call returns only after the window's own thread has handled the message.
    SendMessageW(GetItem(control), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

void CPageNTUninstall::ShowControl(int control, bool show) const
{
    ::ShowWindow(GetItem(control), show ? SW_SHOW : SW_HIDE);
}

void CPageNTUninstall::ShowScanModes(bool show) const
{
    for (int id : {IDC_SCAN_MODES, IDC_MODE_SAFE, IDC_MODE_MODERATE, IDC_MODE_ADVANCED})
        ShowControl(id, show);
}

// The check mark stands for a point that was made, or for one skipped by choice while the setting
// is on. The cross stands for a failed attempt, or for a skip with the setting off.
void CPageNTUninstall::CreateRestorePointStep(bool effectiveChoice, bool setting)
{
    ShowControl(IDC_STEP1_TEXT);
    int text;
    if (effectiveChoice)
    {
        CUninstallingWiz* wizard = Wizard();
        int status = CreateRestorePoint(wizard ? wizard->Engine().DisplayName : std::wstring());
        if (status == 0)
        {
            SetStepIcon(IDC_STEP1_ICON, m_iconDone);
            text = 4264;
        }
        else
        {
            SetStepIcon(IDC_STEP1_ICON, m_iconFailed);
            text = status == kRestorePointServiceDisabled ? 4265 : 4262;
        }
    }
    else if (setting)
    {
        SetStepIcon(IDC_STEP1_ICON, m_iconDone);
        text = 15230;
    }
    else
    {
        SetStepIcon(IDC_STEP1_ICON, m_iconFailed);
        text = 4263;
    }
    SetItemText(IDC_STEP1_TEXT, Text(text));
}

// Runs on the step worker. Each way out sets UninstallStepsDoneEvent, since OnTimer answers a
// cancel only after that event.
void CPageNTUninstall::RunUninstallSteps()
{
    SetStepIcon(IDC_STEP1_ICON, m_iconCurrent);
    ShowControl(IDC_STEP1_ICON);
    // Checked up front only when a restore point would be created. Without one, the step just
    // writes its result text and the next check catches the cancel.
    if (m_restoreEffective && IsEventSet(WizardCancelEvent))
    {
        ShowControl(IDC_STEP1_TEXT);
        SetEvent(UninstallStepsDoneEvent);
        return;
    }
    CreateRestorePointStep(m_restoreEffective, m_restoreSetting);
    if (IsEventSet(WizardCancelEvent))
    {
        SetEvent(UninstallStepsDoneEvent);
        return;
    }
    // Nothing is uninstalled or scanned here. With the scan event set as well, the next tick goes
    // straight to OnNext, and OnPageLeave starts no scan in this mode.
    if (m_bLeftoversOnly)
    {
        SetEvent(UninstallStepsDoneEvent);
        SetEvent(UninstallScanDoneEvent);
        SetEvent(WizardIdleEvent);
        return;
    }
    CUninstallingWiz* wizard = Wizard();
    SetStepIcon(IDC_STEP2_ICON, m_iconSecond);
    ShowControl(IDC_STEP2_ICON);
    ShowControl(IDC_STEP2_TEXT);
    // Has to come before the uninstaller runs; ScanThread collects again with FALSE afterwards.
    if (!IsEventSet(WizardCancelEvent) && wizard)
        wizard->StartMenu().Collect(wizard->Engine(), TRUE);
    if (!IsEventSet(WizardCancelEvent))
    {
        SetStepIcon(IDC_STEP2_ICON, m_iconDone);
        SetStepIcon(IDC_STEP3_ICON, m_iconCurrent);
        ShowControl(IDC_STEP3_ICON);
        ShowScanModes(true);
        ShowControl(IDC_STEP3_TEXT);
    }
    if (wizard)
    {
        ZNTrackFinder& engine = wizard->Engine();
        std::wstring folder;
        // The lookup runs only when no install folder is known, so a folder already found is never
        // replaced.
        if (engine.InstallFolder.empty() &&
            GetFuzeInstallFolder(engine.DisplayName.c_str(), engine.UninstallCommand.c_str(), folder))
            engine.InstallFolder = folder;
    }
    // Blocks this worker until the uninstaller ends or the user cancels. The Next button is
    // enabled whatever the outcome, so the scan can still follow an uninstaller that failed or did
    // not start.
    const UninstallerOutcome outcome = RunBuiltinUninstaller();
    ::EnableWindow(m_nextButton, TRUE);
    // A cancelled run keeps the arrow, as it neither finished nor failed.
    if (outcome == UninstallerOutcome::Finished)
        SetStepIcon(IDC_STEP3_ICON, m_iconDone);
    else if (outcome != UninstallerOutcome::Cancelled)
        SetStepIcon(IDC_STEP3_ICON, m_iconFailed);
    SetEvent(UninstallStepsDoneEvent);
}

UninstallerOutcome CPageNTUninstall::RunBuiltinUninstaller()
{
    // Without a job there is no command to run, and the step counts as finished.
    if (!m_pJob)
        return UninstallerOutcome::Finished;
    const std::wstring command = ExpandUninstallCommand(m_pJob->UninstallCommand);
    if (IsEventSet(WizardCancelEvent))
    {
        SetEvent(UninstallStepsDoneEvent);
        return UninstallerOutcome::Cancelled;
    }
    ProcessTree uninstaller;
    if (!StartUninstallCommand(command, uninstaller))
    {
        MessageBoxW(m_hwnd, Text(4229).c_str(), L"Kaju Uninstaller", MB_ICONINFORMATION);
        return UninstallerOutcome::NotStarted;
    }
    // Steam's uninstaller hands over to Steam itself, which stays open.
    if (command.find(L"\\steam.exe") != std::wstring::npos)
        return UninstallerOutcome::Finished;
    // Leaving the tree (on a cancel) leaves a still running uninstaller alone.
    return WaitForUninstaller(uninstaller);
}

BOOL CPageNTUninstall::OnPageLeave()
{
    // Leaving again after the scan has started must not start a second worker, which would
    // overwrite the first one's handle.
    if (m_bLeftoversOnly || m_bScanStarted)
        return TRUE;
    BeginScanStep();
    m_bScanStarted = 1;
    return TRUE;
}

void CPageNTUninstall::BeginScanStep()
{
    DWORD uninstalls = 0;
    // Counts the uninstalls that reach the scan: a stored 4 becomes 5, and a missing value starts
    // at 1.
    if (ReadSettingDword(kSection, L"Uninstalls", uninstalls))
        WriteSettingDword(kSection, L"Uninstalls", uninstalls + 1);
    else
        WriteSettingDword(kSection, L"Uninstalls", 1);
    // Disabled before the mode is read below, so the buttons keep showing the mode the scan really
    // uses.
    for (int id : {IDC_MODE_SAFE, IDC_MODE_MODERATE, IDC_MODE_ADVANCED})
        ::EnableWindow(GetItem(id), FALSE);
    HWND progress = GetItem(IDC_SCAN_PROGRESS);
    ::ShowWindow(progress, SW_SHOW);
    SendMessageW(progress, PBM_SETMARQUEE, TRUE, kMarqueeMs);
    ShowControl(IDC_SCAN_FOUND);
    UpdateFoundCount();
    m_nScanMode = IsDlgButtonChecked(m_hwnd, IDC_MODE_SAFE)       ? 0
                  : IsDlgButtonChecked(m_hwnd, IDC_MODE_ADVANCED) ? 2
                                                                  : 1;
    // Not idle from here on, before a Cancel could see the steps' idle state.
    ResetEvent(WizardIdleEvent);
    m_scanWorker = StartWorker(ScanWorkerEntry);
}

// Runs on the scan worker. The done event is set even without a wizard or when the scan does not
// start; otherwise the page would never move on.
void CPageNTUninstall::ScanThread()
{
    CUninstallingWiz* wizard = Wizard();
    if (wizard)
    {
        wizard->StartMenu().Collect(wizard->Engine(), FALSE);
        LeftoverScannerWrapper& scanner = wizard->Scanner();
        if (scanner.StartScan(m_nScanMode))
        {
            // If both events are set, the wait reports the lower index, so a scan that has
            // completed wins over a cancel and is not stopped.
            HANDLE waits[2] = {wizard->Engine().CompletionEvent, WizardCancelEvent};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
                scanner.StopScan();
            else
                scanner.WaitForScan(INFINITE);
        }
    }
    SetEvent(UninstallScanDoneEvent);
}

void CPageNTUninstall::UpdateFoundCount() const
{
    CUninstallingWiz* wizard = Wizard();
    if (!wizard)
        return;
    // Keys and values are added into one figure: 3 keys, 4 values and 5 paths are passed on as 7
    // and 5.
    LeftoverScannerWrapper::Progress found = wizard->Scanner().GetProgress();
    // Found so far: registry keys and values, files and folders.
    SetItemText(IDC_SCAN_FOUND, FoundCountText(m_pLangTexts, static_cast<unsigned>(found.foundKeys + found.foundValues),
                                               static_cast<unsigned>(found.foundPaths)));
}

bool CPageNTUninstall::OnCommand(int code, int id, HWND control)
{
    // Relies on the three mode IDs being consecutive in the order Safe, Moderate, Advanced; their
    // distance from the first is the mode. The choice is saved at once, so it is preselected next
    // time.
    if (code == BN_CLICKED && id >= IDC_MODE_SAFE && id <= IDC_MODE_ADVANCED)
    {
        m_nScanMode = id - IDC_MODE_SAFE;
        WriteSettingDword(kSection, L"NTUninstall Mode", static_cast<DWORD>(m_nScanMode));
        return true;
    }
    return CPageBase::OnCommand(code, id, control);
}

bool CPageNTUninstall::OnTimer(UINT_PTR id)
{
    if (id != IDT_UNINSTALL_PAGE)
        return false;
    if (IsEventSet(UninstallStepsDoneEvent))
    {
        // A cancel is acted on only after the steps have reported, so the wizard is not called
        // idle while a restore point or the uninstaller is still being handled.
        if (IsEventSet(WizardCancelEvent))
        {
            KillTimer(IDT_UNINSTALL_PAGE);
            SetEvent(WizardIdleEvent);
            return true;
        }
        // Before a scan starts the page only waits for the user, which counts as idle. Once the
        // scan worker exists, this must not undo the reset in BeginScanStep.
        if (!m_scanWorker)
            SetEvent(WizardIdleEvent);
    }
    if (m_scanWorker)
        UpdateFoundCount();
    if (IsEventSet(UninstallScanDoneEvent))
    {
        // The timer stops before OnNext, so no later tick can move the wizard on a second time.
        KillTimer(IDT_UNINSTALL_PAGE);
        SendMessageW(GetItem(IDC_SCAN_PROGRESS), PBM_SETMARQUEE, FALSE, 0);
        UpdateFoundCount();
        SetEvent(WizardIdleEvent);
        if (!IsEventSet(WizardCancelEvent))
            if (CUninstallingWiz* wizard = Wizard())
                wizard->OnNext();
    }
    return true;
}
