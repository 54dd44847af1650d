/*
 * Takes the update dialog from feed to started setup. OnInit applies a feed handed over by
 * SetFeed, or starts DownloadFeed and a timer; OnTimer then collects the worker's result. Both
 * ways end in ApplyFeed, which keeps the release that OnDownload later copies into a SetupJob for
 * DownloadSetup. That worker ends the whole process when the setup has started, and otherwise
 * posts WM_SETUP_FINISHED to the dialog. The workers and the dialog signal each other through the
 * two process-wide events and DownloadAbortFlag.
 */
#include "shell/ZNBrowserDlg.h"
#include "shell/SetupSignature.h"
#include "shell/ShellCoreLink.h"
#include "shell/UpdateDownload.h"
#include "shell/WorkerSignals.h"
#include "core/CVersion.h"
#include "core/deletion/DeletionGuard.h"
#include "core/ProcessUtils.h"
#include "standins/WebBrowserStandin.h"
#include "ui/WebBrowserHost.h"
#include <commctrl.h>
#include <atomic>
#include <cwchar>

namespace {

const UINT_PTR kFeedTimer = 2911;
const UINT WM_SETUP_FINISHED = WM_APP + 1;
const int TextCaption = 1907, TextVersionGroup = 1908, TextCurrent = 1909, TextLatest = 1910, TextDownload = 1911,
          TextGetGroup = 1912, TextNewsGroup = 1913, TextChecking = 1914, TextConnectionError = 1915,
          TextStop = 1916, TextNoConnectionPage = 1919, TextCancel = 10001;

// Process-wide, as the dialog's workers see them.
HANDLE FeedReadyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
// Manual reset, so a worker that tests it through Closing() does not use the signal up: later
// tests still see it set.
HANDLE DialogClosingEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);

bool Closing()
{
    return WaitForSingleObject(DialogClosingEvent, 0) == WAIT_OBJECT_0;
}

bool OwnVersion(WORD version[4])
{
    CVersion own;
    return own.Read() && own.GetFileVersion(version[0], version[1], version[2], version[3]);
}

// Everything DownloadSetup needs, copied on the dialog's thread. OnDownload allocates it and the
// worker owns and deletes it; the window handles and texts are only borrowed.
struct SetupJob {
    std::wstring url, sha256, signer;
    HWND dialog = nullptr, progress = nullptr, label = nullptr;
    CIniData *texts = nullptr;
};

// The setup download: into a fresh folder that only administrators can
// write, its signature (and the feed's digest, where given) checked, started
// while held; then this program ends so that the setup can replace it.
DWORD WINAPI DownloadSetup(void *param)
{
    std::unique_ptr<SetupJob> job(static_cast<SetupJob *>(param));
    // -1 means that no setup check took place: no folder, a refused address, a failed download or
    // a stopped one. OnSetupFinished shows no check message for it.
    int outcome = -1;
    std::wstring folder = MakePrivateDownloadFolder();
    if (!folder.empty()) {
        std::wstring target = folder + L"\\ZNUSetup.exe";
        CCallback callback(1000, job->dialog, job->progress, job->label, job->texts);
        // The address is tested before anything is requested. The abort flag is read again after a
        // complete download, so a Stop that comes at the last moment still keeps the setup from
        // starting.
        if (IsWebAddress(job->url) && DownloadUrlToFile(job->url, target, callback) && !DownloadAbortFlag) {
            SetupCheck check = StartVerifiedSetup(target, job->sha256, job->signer);
            if (check == SetupCheck::Started) {
                // This updating instance ends so that the setup can replace
                // the program; another KajuUnin (a main window with work
                // open) is never ended for it.
                TerminateProcess(GetCurrentProcess(), 0);
                return 0;
            }
            outcome = static_cast<int>(check);
        }
        RemoveDownloadedFile(target);
    }
    // Posted, so that OnSetupFinished runs on the dialog's own thread. An outcome of -1 becomes a
    // WPARAM with all bits set, and the cast to int in OnMessage turns it back into -1.
    PostMessageW(job->dialog, WM_SETUP_FINISHED, static_cast<WPARAM>(outcome), 0);
    return 0;
}

// Closing the handle does not end the thread; it only gives up the means to wait for it. The
// workers therefore report back by event or message.
void RunThread(LPTHREAD_START_ROUTINE body, void *param)
{
    HANDLE thread = CreateThread(nullptr, 0, body, param, 0, nullptr);
    if (thread)
        CloseHandle(thread);
}

} // namespace

struct ZNBrowserDlg::FeedResult {
    std::wstring url;
    // Set by this result's own worker: a worker left from an earlier dialog
    // may still set FeedReadyEvent.
    std::atomic<bool> ready{false};
    // Stays true until a feed has been downloaded and parsed, so each early way out of
    // DownloadFeed counts as a connection error.
    bool failed = true;
    bool newer = false;
    UpdateFeed feed;
};

namespace {
DWORD WINAPI DownloadFeed(void *param)
{
    // A thread takes one plain pointer, so the shared_ptr travels in a heap copy that is deleted
    // here. The worker's own reference keeps the result alive if the dialog is gone before the
    // download ends.
    auto *holder = static_cast<std::shared_ptr<ZNBrowserDlg::FeedResult> *>(param);
    std::shared_ptr<ZNBrowserDlg::FeedResult> result = *holder;
    delete holder;
    std::wstring file = MakeTempFeedFile();
    CCallback callback(30);
    bool downloaded = !file.empty() && DownloadUrlToFile(result->url, file, callback);
    if (!Closing() && downloaded) {
        WORD own[4] = {};
        OwnVersion(own);
        if (ReadUpdateFeedFile(file, result->feed)) {
            result->failed = false;
            result->newer = result->feed.hasRelease && IsNewerVersion(ParseFeedVersion(result->feed.release.version), own);
        }
    }
    if (!file.empty())
        RemoveDownloadedFile(file);
    // Written after the other fields: once OnTimer sees ready as true, failed, newer and feed are
    // complete and the worker no longer changes them. It also precedes SetEvent, so this worker's
    // signal finds it set.
    result->ready = true;
    if (!Closing())
        SetEvent(FeedReadyEvent);
    return 0;
}
} // namespace

ZNBrowserDlg::ZNBrowserDlg() = default;
ZNBrowserDlg::~ZNBrowserDlg() = default;

// Call it before DoModal, because OnInit looks at m_hasFeed to decide whether to fetch a feed.
// ApplyFeed uses the same flag to decide whether to open the page itself.
void ZNBrowserDlg::SetFeed(const UpdateFeed &feed)
{
    m_feed = feed;
    m_hasFeed = true;
}

std::wstring ZNBrowserDlg::Text(int id) const
{
    return m_pLangTexts ? m_pLangTexts->GetLangText(id) : CIniData::LoadStringTableText(id);
}

// The page shows in the system's web-browser control where there is one;
// elsewhere (Wine without its browser engine) a text view of the page
// stands in, with the same messages and notifications.
const wchar_t *ZNBrowserDlg::PageViewClass()
{
    if (ui::WebBrowserHostAvailable() && ui::RegisterWebBrowserHost())
        return ui::WebBrowserHostClass;
    standins::RegisterWebBrowserStandin();
    return standins::WebBrowserClass;
}

INT_PTR ZNBrowserDlg::DoModal(HWND owner)
{
    // Chosen before the dialog exists, since CreateControls needs the class name. The size of 374
    // by 332 dialog units leaves a margin around the controls, whose outermost edges are at 367
    // and 327.
    m_pageViewClass = PageViewClass();
    return DoModalEmpty(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_CENTER, 374, 332,
                        Text(TextCaption).c_str());
}

void ZNBrowserDlg::CreateControls()
{
    struct Item {
        int id;
        const wchar_t *cls;
        DWORD style;
        RECT dlu;
        ui::AnchorPoint from, to;
    };
    const DWORD child = WS_CHILD | WS_VISIBLE;
    // Rectangles are left, top, right, bottom in dialog units, followed by the anchors of the two
    // corners. The progress bar lacks WS_VISIBLE until OnDownload shows it, and the download
    // button starts disabled until there is something to offer.
    const Item items[] = {
        {ZNBrowserDlg::IdVersionGroup, L"BUTTON", child | BS_GROUPBOX, {7, 5, 367, 45}, {0, 0}, {100, 0}},
        {IdCurrentCaption, L"STATIC", child, {15, 18, 85, 27}, {0, 0}, {0, 0}},
        {IdCurrent, L"STATIC", child | SS_NOPREFIX, {90, 18, 360, 27}, {0, 0}, {100, 0}},
        {IdLatestCaption, L"STATIC", child, {15, 30, 85, 39}, {0, 0}, {0, 0}},
        {IdLatest, L"STATIC", child | SS_NOPREFIX, {90, 30, 360, 39}, {0, 0}, {100, 0}},
        {IdNewsGroup, L"BUTTON", child | BS_GROUPBOX, {7, 49, 367, 252}, {0, 0}, {100, 100}},
        {IdBrowser, m_pageViewClass, child | WS_TABSTOP, {14, 61, 360, 246}, {0, 0}, {100, 100}},
        {IdGetGroup, L"BUTTON", child | BS_GROUPBOX, {7, 256, 367, 306}, {0, 100}, {100, 100}},
        {IdDownload, L"BUTTON", child | WS_TABSTOP | WS_DISABLED, {14, 268, 94, 284}, {0, 100}, {0, 100}},
        {IdDownloadPro, L"BUTTON", child | WS_TABSTOP, {100, 268, 240, 284}, {0, 100}, {0, 100}},
        {IdProgress, PROGRESS_CLASSW, WS_CHILD, {14, 289, 200, 298}, {0, 100}, {100, 100}},
        {IdProgressLabel, L"STATIC", child | SS_NOPREFIX, {206, 287, 360, 303}, {100, 100}, {100, 100}},
        {IDCANCEL, L"BUTTON", child | WS_TABSTOP | BS_DEFPUSHBUTTON, {310, 311, 367, 327}, {100, 100}, {100, 100}},
    };
    // Controls made with CreateWindowExW do not take over the dialog's font. WM_GETFONT gives null
    // when the dialog uses the system font.
    HFONT font = reinterpret_cast<HFONT>(SendMsg(WM_GETFONT));
    if (!font)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    for (const Item &item : items) {
        // MapDialogRect converts in place, so it works on a copy of the constant row. Width and
        // height are taken after the conversion, in pixels.
        RECT r = item.dlu;
        MapDialogRect(m_hwnd, &r);
        HWND control = CreateWindowExW(0, item.cls, L"", item.style, r.left, r.top, r.right - r.left,
                                       r.bottom - r.top, m_hwnd, (HMENU)(INT_PTR)item.id, nullptr, nullptr);
        // A control that cannot be hosted after all: the text view.
        if (!control && item.id == IdBrowser && standins::RegisterWebBrowserStandin())
            control = CreateWindowExW(0, standins::WebBrowserClass, L"", item.style, r.left, r.top, r.right - r.left,
                                      r.bottom - r.top, m_hwnd, (HMENU)(INT_PTR)item.id, nullptr, nullptr);
        ::SendMessageW(control, WM_SETFONT, (WPARAM)font, FALSE);
        AddAnchor(control, item.from, item.to);
    }
}

bool ZNBrowserDlg::OnInit()
{
    CreateControls();
    SetText(Text(TextCaption));
    SetItemText(IdCurrentCaption, Text(TextCurrent));
    SetItemText(IdLatestCaption, Text(TextLatest));
    SetItemText(IdVersionGroup, Text(TextVersionGroup));
    SetItemText(IdNewsGroup, Text(TextNewsGroup));
    SetItemText(IdGetGroup, Text(TextGetGroup));
    SetItemText(IdDownload, Text(TextDownload));
    SetItemText(IDCANCEL, Text(TextCancel));
    SetItemText(IdDownloadPro, Text(TextDownload) + L" Kaju Uninstaller Pro");
    // OnCancel of an earlier dialog leaves the flag at 1, which would abort this dialog's
    // downloads.
    InterlockedExchange(&DownloadAbortFlag, 0);
    CVersion own;
    std::wstring version;
    if (own.Read())
        own.GetFileVersionText(version);
    SetItemText(IdCurrent, version);
    if (m_hasFeed) {
        ::EnableWindow(GetItem(IdDownload), TRUE);
        ApplyFeed(m_feed, true);
    } else {
        // The dialog fetches the feed itself; the timer picks the result up.
        ResetEvent(FeedReadyEvent);
        SetItemText(IdLatest, Text(TextChecking));
        // A fresh result for each fetch: a worker left from an earlier dialog goes on writing to
        // its own. The address is filled in before the thread starts, so reading it there needs no
        // lock.
        m_feedResult = std::make_shared<FeedResult>();
        m_feedResult->url = ReadUpdateFeedUrl();
        SetTimer(kFeedTimer, 200);
        RunThread(DownloadFeed, new std::shared_ptr<FeedResult>(m_feedResult));
    }
    ResetEvent(DialogClosingEvent);
    return true;
}

void ZNBrowserDlg::ApplyFeed(const UpdateFeed &feed, bool newer)
{
    m_release = feed.release;
    SetItemText(IdLatest, feed.release.version);
    if (newer)
        ::EnableWindow(GetItem(IdDownload), TRUE);
    std::wstring language = ReadWebLanguage();
    m_pageUrl = FeedText(feed, language, newer ? L"WHATSNEWURL" : L"WHATELSEURL");
    // Only a feed from SetFeed opens its page here; for a fetched feed OnTimer calls Navigate
    // after this method returns.
    if (m_hasFeed)
        Navigate(m_pageUrl);
}

void ZNBrowserDlg::Navigate(const std::wstring &url)
{
    // Only web pages of the feed, and the dialog's own error page.
    bool ownPage = !m_errorPage.empty() && url == L"file://" + m_errorPage;
    if (!ownPage && !IsWebAddress(url))
        return;
    ::SendMessageW(GetItem(IdBrowser), ui::WBM_NAVIGATE, 0, reinterpret_cast<LPARAM>(url.c_str()));
}

void ZNBrowserDlg::ShowConnectionError()
{
    SetItemText(IdLatest, Text(TextConnectionError));
    // Set before Navigate, which lets a file address through only when it equals this path.
    // OnCancel deletes the file.
    m_errorPage = WriteConnectionErrorPage(Text(TextNoConnectionPage));
    Navigate(L"file://" + m_errorPage);
}

// True for the feed timer even while the result is pending, false for other timers. The id is
// tested first, so m_feedResult is used only for the timer that OnInit starts after creating it.
bool ZNBrowserDlg::OnTimer(UINT_PTR id)
{
    if (id != kFeedTimer || WaitForSingleObject(FeedReadyEvent, 0) != WAIT_OBJECT_0 || !m_feedResult->ready)
        return id == kFeedTimer;
    KillTimer(kFeedTimer);
    if (m_feedResult->failed) {
        ShowConnectionError();
        return true;
    }
    ApplyFeed(m_feedResult->feed, m_feedResult->newer);
    Navigate(m_pageUrl);
    return true;
}

bool ZNBrowserDlg::OnNotify(int id, NMHDR *header, LRESULT &result)
{
    if (id != IdBrowser)
        return false;
    auto *nm = reinterpret_cast<ui::NMWEBBROWSER *>(header);
    if (header->code == ui::WBN_NAVIGATECOMPLETE2) {
        // Until the first page is complete its navigations pass unhindered; from then on each one
        // is cancelled and its address handed to OpenWebAddress.
        m_firstPageLoaded = true;
        return true;
    }
    if (header->code == ui::WBN_BEFORENAVIGATE2 && m_firstPageLoaded) {
        // Links of the page open in the user's browser, web addresses only.
        nm->cancel = TRUE;
        OpenWebAddress(m_hwnd, nm->url);
        return true;
    }
    return false;
}

void ZNBrowserDlg::OnDownload(bool paidEdition)
{
    // While the free edition downloads, its button reads Stop. This branch only raises the flag
    // and resets the button; the worker notices the flag and ends by itself.
    if (!paidEdition && m_downloadRunning) {
        InterlockedExchange(&DownloadAbortFlag, 1);
        m_downloadRunning = false;
        SetItemText(IdDownload, Text(TextDownload));
        return;
    }
    ::EnableWindow(GetItem(paidEdition ? IdDownload : IdDownloadPro), FALSE);
    ::ShowWindow(GetItem(IdProgress), SW_SHOW);
    if (paidEdition) {
        m_paidEdition = true;
    } else {
        SetItemText(IdDownload, Text(TextStop));
        m_downloadRunning = true;
    }
    // An earlier Stop leaves the flag at 1, so it has to be cleared before the worker starts, or
    // DownloadSetup would treat the new download as stopped.
    InterlockedExchange(&DownloadAbortFlag, 0);
    auto *job = new SetupJob;
    job->url = m_paidEdition ? m_release.downloadPro : m_release.download;
    job->sha256 = m_paidEdition ? m_release.sha256Pro : m_release.sha256;
    job->signer = ReadUpdateSetupSigner();
    job->dialog = m_hwnd;
    job->progress = GetItem(IdProgress);
    job->label = GetItem(IdProgressLabel);
    job->texts = m_pLangTexts;
    RunThread(DownloadSetup, job);
}

// Reached only when no setup was started, since a started one ends the process in DownloadSetup.
// Both buttons become usable again for another try.
void ZNBrowserDlg::OnSetupFinished(int outcome)
{
    m_downloadRunning = false;
    SetItemText(IdDownload, Text(TextDownload));
    ::EnableWindow(GetItem(IdDownload), TRUE);
    ::EnableWindow(GetItem(IdDownloadPro), TRUE);
    if (outcome != -1 && outcome != static_cast<int>(SetupCheck::StartFailed))
        SetItemText(IdProgressLabel, L"The downloaded setup failed its check and was not started.");
}

bool ZNBrowserDlg::OnCommand(int code, int id, HWND control)
{
    if (id == IdDownload || id == IdDownloadPro) {
        OnDownload(id == IdDownloadPro);
        return true;
    }
    return ui::CResizableDialog::OnCommand(code, id, control);
}

bool ZNBrowserDlg::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result)
{
    if (msg == WM_SETUP_FINISHED) {
        OnSetupFinished(static_cast<int>(w));
        return true;
    }
    return false;
}

// Signals the workers but does not wait for them. After the closing event DownloadFeed skips
// parsing and no longer sets FeedReadyEvent, and the abort flag stops a running download.
void ZNBrowserDlg::OnCancel()
{
    SetEvent(DialogClosingEvent);
    InterlockedExchange(&DownloadAbortFlag, 1);
    if (!m_errorPage.empty())
        DeleteOwnFile(m_errorPage);
    KillTimer(kFeedTimer);
    EndDialog(IDCANCEL);
}
