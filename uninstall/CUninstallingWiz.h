// CUninstallingWiz: the modal wizard every uninstall runs through. Its first
// page depends on the kind (0: run the program's own uninstaller), then the
// leftover registry page and the leftover files page follow. It owns the
// leftover scan (engine and Start-menu snapshot) for its lifetime.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scanner/LeftoverScannerWrapper.h"
#include "ui/ResizableDialog.h"
#include "ui/ZNStatic.h"
#include "uninstall/LeftoverFiles.h"
#include "uninstall/StartMenuSnapshot.h"
#include "scanner/UninstallJob.h"

class CIniData;
class CPageBase;

// The result of a wizard whose last page was left normally.
constexpr INT_PTR kWizardFinished = 5;

enum WizardKind : int
{
    WIZARD_NORMAL = 0,
    WIZARD_FORCED_WITH_BUILTIN = 1,
    WIZARD_FORCED_NO_BUILTIN = 2,
    WIZARD_WINDOWS_APP = 3,
};

class CUninstallingWiz : public ui::CResizableDialog
{
public:
    CUninstallingWiz();
    ~CUninstallingWiz() override;

    // Runs modally: IDCANCEL, or kWizardFinished. In the replay form the
    // process ends inside instead, except after a cancel that had to wait.
    INT_PTR Run(HWND owner);

    // Advances as the Next button does; pages call it when a step completes.
    void OnNext();
    // The wizard behind a page's parent window, or null.
    static CUninstallingWiz* FromPage(HWND page);

    HWND NextButton() const { return GetItem(5245); }
    void SetTitleText(const std::wstring& text);
    ZNTrackFinder& Engine() const { return *m_scanner.Engine(); }
    LeftoverScannerWrapper& Scanner() { return m_scanner; }
    StartMenuSnapshot& StartMenu() { return m_startMenu; }
    int CurrentPageIndex() const { return m_currentPage; }

    // Set by the caller before Run.
    CIniData* m_pLangTexts = nullptr;
    int m_nKind = WIZARD_NORMAL;
    // 1 Safe, 2 Moderate, 3 Advanced (kinds 1 and 2).
    int m_nForcedScanMode = 2;
    UninstallJob* m_pJob = nullptr;
    std::wstring m_strForcedFolder;
    std::wstring m_strForcedName;
    // Kind 2 with more than one name or folder: the caller's lists (not
    // owned), used instead of the forced name and folder.
    const std::vector<std::wstring>* m_pNamesList = nullptr;
    const std::vector<std::wstring>* m_pFoldersList = nullptr;
    int m_nForced64 = 0;
    // -1 follow the setting, 0 none, 1 create one.
    int m_nRestorePointChoice = -1;
    // The replay of a scan handed over by the helper program.
    int m_bLeftoversOnly = 0;
    // The replay's registry tree (not owned); else the engine's result tree.
    ZNRegTree* m_pPreloadedTree = nullptr;

    // Kept by the pages.
    int m_nSkippedPages = 0;
    int m_bLeftoversDeleted = 0;
    // The Next button reads "Scan".
    int m_bScanButton = 0;
    // What the leftover pages removed, what the deletion guard refused and
    // what waits for a restart; its one-line summary ends the wizard.
    DeleteReport m_deleteReport;
    // Writes the summary line so far to the log (after each Delete).
    void LogDeleteSummary() const;

    // What the engine scans for: the job's program, or the forced name and
    // folder (or the lists). Kinds 0, 1 and 3 also relabel Next "Scan".
    void FillEngineFromJob();
    // The program named in the caption after "Uninstalling"; empty keeps the
    // template's caption.
    std::wstring CaptionName() const;

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;
    void OnCancel() override;
    // Enter never ends the wizard: its pages run workers, and only Next,
    // Cancel or the last page end it.
    void OnOK() override {}

private:
    std::wstring Text(int number) const;
    void SetFixedSize(bool fixed);
    void SetTitleAndCaption();
    bool CreatePages();
    CPageBase* CreateFirstPage();
    void AddLeftoverPages();
    void PlacePages();
    void ShowNextPage();
    void CancelOrClose(bool fromCancelButton);
    void EndWizard(INT_PTR result);
    void ReportDeleteSummaryAtEnd();
    void BlockShutdown();
    void UnblockShutdown();

    std::vector<CPageBase*> m_pages;
    int m_currentPage = 0;
    int m_previousPage = 0;
    // Set while the last page is being left: its boxes run a message loop,
    // and a second Finish posted meanwhile must not step past the last page.
    bool m_bLeavingLastPage = false;
    ui::ZNStatic m_title;
    HFONT m_titleFont = nullptr;
    LeftoverScannerWrapper m_scanner;
    StartMenuSnapshot m_startMenu;
    DWORD m_winMajor = 0;
    DWORD m_winMinor = 0;
    HMODULE m_user32 = nullptr;
};
