// CMainFrame: the main window: toolbars, status bar, description bar and the
// client tab container whose tabs are the tool windows. It opens each tool
// on demand, drives the current one, passes settings changes on, and on
// close stops every background worker before it goes.
#pragma once
#include "shell/CChildView.h"
#include "shell/CDescriptionBar.h"
#include "shell/AutorunWatch.h"
#include "shell/CTaskbarNotifier.h"
#include "shell/CToolHost.h"
#include "shell/ToolWindowTable.h"
#include "ui/CThemedCaption.h"
#include "ui/CustomWindow.h"
#include "ui/StatusBar.h"
#include "ui/ToolBar.h"
#include <map>
#include <string>
#include <vector>

class CMainFrame : public ui::CCustomWindow, public CToolHost {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the window (hidden); LoadFrame of the normal start.
    bool LoadFrame();
    // Shows the frame: the stored placement once, else `showCommand`.
    void ActivateFrame(int showCommand);
    // The shell's image lists, read on the first call (they cost the start
    // a good part of a second and only some tools use them).
    void LoadSystemImageLists() const;
    void OpenUninstallerView();
    // Sets StopWorkersEvent and DownloadAbortFlag and waits (dispatching
    // messages) until every worker has set its idle event, at most
    // WorkerStopLimitMs; a worker still busy then is logged and left behind.
    void StopBackgroundWorkers();
    static const DWORD DefaultWorkerStopLimitMs = 20000;
    void SetWorkerStopLimit(DWORD ms) { m_workerStopLimitMs = ms; }
    void ReloadTexts();
    // The update check (on the start-up worker, or forced for "/update").
    int CheckForUpdate(bool force);
    CTaskbarNotifier &GetNotifier() { return m_notifier; }
    void CloseToolTab(int index);
    HACCEL Accelerators() const { return m_accelerators; }
    // The message loop's filter: the frame's accelerators (Ctrl+1..4 among
    // them), then the dialog keys of the current tool. True when handled.
    bool PreTranslateMessage(MSG &msg);
    // The window that should see keyboard navigation messages first.
    HWND CurrentViewWindow() const;

    // Set by the application object before LoadFrame.
    CIniData *m_pLangTexts = nullptr;
    bool m_hunterMode = false;
    bool m_forcedFolderSet = false;
    std::wstring m_forcedFolder;
    bool m_shown = false;

    // CToolHost.
    HWND GetFrameWindow() const override { return m_hwnd; }
    ui::CToolBar &GetMainToolBar() override { return m_mainToolBar; }
    ui::CStatusBar &GetStatusBar() override { return m_statusBar; }
    void AddToolbarButton(const ToolbarButtonEntry &spec) override;
    int RemoveToolbarButton(int largeCommandId, int smallCommandId) override;
    void RemoveToolbarButtonAt(int index) override;
    void SetDescription(const std::wstring &text) override;
    void SetDescriptionBarTitle(const std::wstring &text) override;
    HWND GetDescriptionPageContainer() const override;
    int InsertDescriptionPage(HWND page) override;
    void RemoveDescriptionPage(HWND page) override;
    int FindDescriptionPage(HWND page) const override;
    int GetSelectedDescriptionPage() const override;
    void SelectDescriptionPage(int index) override;
    void RemoveCurrentView() override;
    bool RunFrameCommand(int commandId) override;
    HIMAGELIST GetSmallSystemImageList() const override;
    HIMAGELIST GetLargeSystemImageList() const override;
    bool HasWindowsAppsButton() const override { return m_windowsApps; }
    CZNResizableDialog *GetCurrentView() const override { return m_currentView; }
    void SetCurrentView(CZNResizableDialog *view) override { m_currentView = view; }
    void SetSelectedToolCommand(int commandId) override;
    CIniData *GetLangTexts() const override { return m_pLangTexts; }
    void SetToolTitle(CZNResizableDialog *view, const std::wstring &title) override;

    // Read by tests and tools.
    CChildView &GetChildView() { return m_childView; }
    CDescriptionBar &GetDescriptionBar() { return m_descriptionBar; }
    CDlgSimpleDescription &GetDescriptionPane() { return m_descriptionBar.GetDescriptionPage(); }
    ui::CToolBar &GetToolsToolBar() { return m_toolsToolBar; }
    int GetSelectedToolCommand() const { return m_selectedToolCommand; }
    const std::vector<CZNResizableDialog *> &GetOpenViews() const { return m_openViews; }
    CZNResizableDialog *GetToolView(int toolIndex) const { return m_views[toolIndex]; }
    bool IsToolsToolBarShown() const { return m_toolsToolBarShown; }
    const ui::CThemedCaption &GetCaption() const { return m_caption; }

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT &result) override;

private:
    int OnCreate();
    void OnClose();
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnLogLevelKey(int id);
    void LogBusyWorkers() const;
    bool OnCommand(int id, int code);
    bool OnFrameCommand(int id);
    bool OnToolBarNotify(NMHDR *header, LRESULT &result);
    void RecalcLayout();
    void PlaceBars();
    std::wstring Text(int id) const;

    // Tool windows.
    void OpenToolWindow(int toolIndex);
    void ShowToolsToolBar(bool show);
    void BroadcastSettingsChanged(int code);
    void RefreshViews();

    // Toolbars (MainFrameToolbars.cpp).
    bool CreateToolBars();
    void RebuildToolBars();
    // keptButtons: the current tool's buttons already on the bar, which
    // stay between the two separators.
    void FillMainToolBar(int firstIndex, int keptButtons = 0);
    void FillToolsToolBar();
    void UpdateCommandStates();
    int ImageForCommand(int commandId, int bitmapId = 0);
    // The image of a tool's tab: its own icon, else its command's picture.
    int TabImageOf(int toolIndex);
    bool ShowText() const;
    bool SmallIcons() const;
    void ReadPromoSettings();
    void ShowHelpMenu();

    // Status and description bars.
    bool CreateStatusBar();
    bool CreateDescriptionBar();

    // Help, web pages and settings dialogs (MainFrameHelp.cpp).
    void OpenHelpFile();
    void OpenWebPage(const wchar_t *path, bool localize);
    void OpenFeedbackPage();
    void OpenPromoLink();

    // The Run-keys watcher thread and its hand-over of notices.
    static DWORD WINAPI WatchAutorunKeys(void *frame);
    static DWORD WINAPI UpdateCheckThread(void *texts);
    void AnnounceAutorunChange(const AutorunKey &key, std::vector<std::wstring> &snapshot);
    void CreateNotifier();

    // Window placement kept in the settings.
    void LoadPlacement();
    void SavePlacement();

    ui::CThemedCaption m_caption;
    CChildView m_childView;
    ui::CToolBar m_mainToolBar;
    ui::CToolBar m_toolsToolBar;
    ui::CStatusBar m_statusBar;
    CDescriptionBar m_descriptionBar;
    HIMAGELIST m_mainImages = nullptr;
    HIMAGELIST m_toolsImages = nullptr;
    HIMAGELIST m_tabImages = nullptr;
    std::vector<int> m_tabImageTools;   // tool of each image of m_tabImages
    std::vector<int> m_imageCommands;   // command of each image of m_mainImages
    std::vector<int> m_toolsImageCommands;
    std::map<int, int> m_tooltipTexts;  // command id -> language text id
    std::wstring m_tooltipBuffer;
    mutable bool m_systemImagesRead = false;
    mutable HIMAGELIST m_smallSystemImages = nullptr;
    mutable HIMAGELIST m_largeSystemImages = nullptr;
    HACCEL m_accelerators = nullptr;
    HICON m_icon = nullptr;
    WINDOWPLACEMENT m_placement = {};
    DWORD m_barLayout = 0;
    bool m_barLayoutLoaded = false;
    CTaskbarNotifier m_notifier;
    HANDLE m_watcherThread = nullptr;
    HANDLE m_updateThread = nullptr;

    CZNResizableDialog *m_views[ToolWindowCount] = {};
    std::vector<CZNResizableDialog *> m_openViews;
    CZNResizableDialog *m_currentView = nullptr;
    int m_selectedToolCommand = -1;
    bool m_windowsApps = false;
    bool m_toolsToolBarShown = false;
    bool m_appsList = false;
    bool m_inMaximizeMove = false;
    bool m_closing = false;
    DWORD m_workerStopLimitMs = DefaultWorkerStopLimitMs;
    std::wstring m_promoCaption, m_promoLink, m_promoIconPath;
};
