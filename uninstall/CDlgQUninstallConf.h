// The uninstall confirmation: the program's details, a large question and
// the restore-point check box. Continue (IDOK) goes on with the uninstall,
// Cancel or the close box abandon it.
#pragma once

#include <string>

#include "ui/COurExtButtonBF.h"
#include "ui/COurExtCheckBoxBF.h"
#include "ui/ResizableDialog.h"
#include "uninstall/CPageBase.h"

class CIniData;
class CInstalledAppData;
struct CWinAppData;

// The page of the confirmation: icon, question, details and check box.
class CDlgQUninInfo : public CPageBase
{
public:
    explicit CDlgQUninInfo(HWND parent);
    ~CDlgQUninInfo() override;

    bool IsRestorePointChecked() const;

    const CInstalledAppData* m_pProgram = nullptr;
    const CWinAppData* m_pWinApp = nullptr;
    int m_bContinueUninstall = 0;

protected:
    bool OnInit() override;
    bool OnTimer(UINT_PTR id) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    void FillDetailRows();
    void FillProgramRows(const CInstalledAppData& program);
    void FillAppRows(const CWinAppData& app);
    int AddRow(const std::wstring& text);
    void SetButtonIcon(int control, HICON icon, int size);
    HICON ProgramIcon(int size) const;
    HICON AppIcon(int size) const;
    void OpenHelpLink() const;

    HFONT m_titleFont = nullptr;
    HFONT m_boldFont = nullptr;
    HFONT m_linkFont = nullptr;
    // The grid row of the program's HelpLink, -1 when it has none.
    int m_helpLinkRow = -1;
    HICON m_programIcon = nullptr;
    HICON m_binIcon = nullptr;
    ui::COurExtCheckBoxBF m_restoreCheck;
    int m_animationStep = 0;
};

class CDlgQUninstallConf : public ui::CResizableDialog
{
public:
    // Runs modally: IDOK (Continue) or IDCANCEL.
    INT_PTR Run(HWND owner);

    CIniData* m_pLangTexts = nullptr;
    const CInstalledAppData* m_pProgram = nullptr;
    const CWinAppData* m_pWinApp = nullptr;
    // 0 or 1 after Continue.
    int m_nRestorePointChoice = 0;
    // The replay of a handed-over scan asks "Continue uninstall operation?".
    int m_bContinueUninstall = 0;

protected:
    bool OnInit() override;
    void OnOK() override;

private:
    CDlgQUninInfo* m_page = nullptr;
    ui::COurExtButtonBF m_continue;
    ui::COurExtButtonBF m_cancel;
};
