// CPageForcedUnBIn: the hunter dialog's tab that lists the installed
// programs looking like the target, so that the user can run one's built-in
// uninstaller first. It keeps the dialog's scan-mode radios consistent with
// its selection (ForcedGridRules).
#pragma once

#include <string>
#include <vector>

#include "inventory/CInstalledAppData.h"
#include "ui/ReportGrid.h"
#include "uninstall/CForcedUnFoundDlg.h"
#include "uninstall/ForcedMatchRules.h"

class CIniData;

class CPageForcedUnBIn : public CForcedUnFoundDlg
{
public:
    // A child of the hunter dialog's tab container.
    bool CreatePage(HWND parent);

    // Set by the hunter dialog before FindMatchingPrograms (not owned).
    const InstalledProgramList* m_pPrograms = nullptr;
    const std::vector<std::wstring>* m_pNames = nullptr;
    const std::vector<std::wstring>* m_pFolders = nullptr;
    // Product codes of the Windows Installer products that own the target.
    const std::vector<std::wstring>* m_pInstallerProducts = nullptr;
    HWND m_groupModes = nullptr;
    HWND m_radioBuiltin = nullptr;
    HWND m_radioSafe = nullptr;
    HWND m_radioModerate = nullptr;
    HWND m_radioAdvanced = nullptr;
    CIniData* m_pLangTexts = nullptr;

    // Fills the found list and the grid from the target's names and folders.
    void FindMatchingPrograms();
    void OnTabActivated() override;

    const std::vector<const CInstalledAppData*>& Found() const { return m_found; }
    // The program whose built-in uninstaller runs first, or null.
    const CInstalledAppData* SelectedProgram() const;
    ui::CReportGrid& Grid() { return m_grid; }
    HWND CheckBox() const { return GetItem(5162); }

protected:
    bool OnInit() override;
    bool OnCommand(int code, int id, HWND control) override;
    bool OnNotify(int id, NMHDR* header, LRESULT& result) override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    std::wstring Text(int number) const;
    ForcedChoiceState ReadState() const;
    void ApplyState(const ForcedChoiceState& state);
    int SelectedRow() const;
    void SelectRow(int row);

    ui::CReportGrid m_grid;
    std::vector<const CInstalledAppData*> m_found;
    bool m_filling = false;
    bool m_selectionPending = false;
    static const UINT kSelectionChanged = WM_APP + 61;
};
