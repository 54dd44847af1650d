// CDlgManualUninstall: hunter mode's "Uninstall": turns the target path into
// a name and a folder, lists the installed programs that look like it, and
// hands the user's choice to the uninstall wizard. CDlgMURunningWarn offers
// to end the target first when it runs.
#pragma once

#include "inventory/CInstalledAppData.h"
#include "ui/Dialog.h"
#include "ui/TabContainer.h"
#include "uninstall/CPageForcedUnBIn.h"
#include "uninstall/ManualUninstallPlan.h"

#include <string>
#include <vector>

class CIniData;

// The tab container tells the page that has just been selected.
class CForcedExtTabPageContainerWnd : public ui::CTabContainer {
protected:
    bool OnSelectionChange(int oldIndex, int newIndex, bool beforeChange) override;
};

class CDlgManualUninstall : public ui::CDialog {
public:
    CDlgManualUninstall() = default;
    ~CDlgManualUninstall() override;

    INT_PTR Run(HWND owner);

    CIniData *m_pLangTexts = nullptr;
    std::wstring m_targetPath;
    std::wstring m_desktopLabel;

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;

private:
    std::wstring Text(int number) const;
    void AddModeTooltips();
    void SetTexts();
    bool CreateFoundPage();
    void LoadProgramsAndTarget();
    void ShowNotFoundView();
    int CheckedMode() const;
    void OnModeClicked(int id);
    void OnNext();
    void WarnRunningTarget();
    void RunBuiltinUninstaller(const CInstalledAppData &program);

    int m_mode = 2;
    ManualTarget m_target;
    InstalledProgramList m_programs;
    CForcedExtTabPageContainerWnd m_tabs;
    CPageForcedUnBIn m_page;
};

class CDlgMURunningWarn : public ui::CDialog {
public:
    INT_PTR Run(HWND owner);
    CIniData *m_pLangTexts = nullptr;
    std::wstring m_path;

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
};
