// ZNBrowserDlg: the update dialog: current and latest version, the
// what's-new page in the web browser control, and the download and start of
// the new setup. Its workers never touch the dialog's members: the feed
// worker hands its result over through FeedReadyEvent, the setup worker
// posts its end to the dialog window.
#pragma once
#include "ui/ResizableDialog.h"
#include "shell/UpdateFeed.h"
#include <memory>
#include <string>

class CIniData;

class ZNBrowserDlg : public ui::CResizableDialog {
public:
    enum {
        IdBrowser = 10801, IdCurrent = 10803, IdLatest = 10804, IdDownload = 10805, IdProgress = 10806,
        IdProgressLabel = 10807, IdCurrentCaption = 10808, IdLatestCaption = 10809, IdVersionGroup = 10810,
        IdGetGroup = 10811, IdNewsGroup = 10812, IdDownloadPro = 10813,
    };
    ZNBrowserDlg();
    ~ZNBrowserDlg() override;

    CIniData *m_pLangTexts = nullptr;
    // A feed the caller downloaded and read; without one the dialog fetches
    // the feed itself.
    void SetFeed(const UpdateFeed &feed);
    INT_PTR DoModal(HWND owner);
    // The window class of the page view: the system's web-browser control,
    // else the text view.
    static const wchar_t *PageViewClass();

    // What the feed worker found; shared with it.
    struct FeedResult;

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnNotify(int id, NMHDR *header, LRESULT &result) override;
    bool OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;
    void OnCancel() override;

private:
    void CreateControls();
    std::wstring Text(int id) const;
    void ApplyFeed(const UpdateFeed &feed, bool newer);
    void Navigate(const std::wstring &url);
    void ShowConnectionError();
    void OnDownload(bool paidEdition);
    void OnSetupFinished(int outcome);

    bool m_hasFeed = false;
    UpdateFeed m_feed;
    std::wstring m_pageUrl;
    FeedRelease m_release;
    bool m_downloadRunning = false;
    bool m_firstPageLoaded = false;
    std::wstring m_errorPage;
    bool m_paidEdition = false;
    std::shared_ptr<FeedResult> m_feedResult;
    const wchar_t *m_pageViewClass = nullptr;
};
