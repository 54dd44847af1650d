// The two controls of the installed-programs view that need more than a
// list control gives: the item tooltip of the Icons and List types and the
// details grid's column menu.
#pragma once

#include "inventory/ProgramRows.h"
#include "ui/CSortListCtrl.h"
#include "ui/ReportGrid.h"
#include "ui/SubclassedWindow.h"

#include <functional>
#include <string>

class CUninstallerDefDlg;

// The list control of the Icons and List view types, with its item tooltip.
class CAllProgsListCtrl : public ui::CSortListCtrl
{
public:
    explicit CAllProgsListCtrl(CUninstallerDefDlg& owner) : m_owner(owner) {}
    void GetToolTipText(int item, int subItem, std::wstring& text) override;

private:
    CUninstallerDefDlg& m_owner;
};

// The details grid: row menu on right-click, Uninstall on double-click, the
// column menu on the header.
class CZNReportGridWnd : public ui::CSubclassedWindow
{
public:
    explicit CZNReportGridWnd(CUninstallerDefDlg& owner) : m_owner(owner) {}
    ui::CReportGrid View() const { return ui::CReportGrid(m_hwnd); }
    void TrackColumnMenu(POINT screen);

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    CUninstallerDefDlg& m_owner;
};


// The search row above the lists: the search icon, the box with cue text
// 123, the clear button with its icon, "Search by" with its combo box (name,
// company) and the found label. text gives the texts. The icon and the
// clear button stand on the window colour, beside the box.
struct ProgramSearchControls
{
    HWND icon = nullptr;
    HWND edit = nullptr;
    HWND clear = nullptr;
    HWND labelBy = nullptr;
    HWND comboBy = nullptr;
    HWND found = nullptr;
    HICON clearIcon = nullptr;
};
ProgramSearchControls CreateProgramSearchControls(HWND dialog, const std::function<std::wstring(int)>& text);
// WM_DRAWITEM of the clear button; false for another control.
bool DrawClearSearchButton(const ProgramSearchControls& search, const DRAWITEMSTRUCT& item);
// WM_CTLCOLORSTATIC of the search icon: the window colour; null for another
// control.
HBRUSH SearchIconBrush(const ProgramSearchControls& search, HWND control, HDC dc);
// The search row in the current language; the combo keeps its choice.
void SetProgramSearchTexts(const ProgramSearchControls& search, const std::function<std::wstring(int)>& text);
// The captions of a list control's first count columns.
void SetColumnCaptions(HWND control, int count, const std::function<std::wstring(int)>& caption);
// The View button's menu at the cursor; the chosen command, 0 none.
int TrackViewTypeMenu(HWND owner, int viewType, const std::function<std::wstring(int)>& text);

// A control's text.
std::wstring ControlText(HWND control);

// The two virtual lists over the same area: the Icons and List types' list
// control and the details grid.
HWND CreateProgramList(HWND dialog, int id, RECT area);
HWND CreateProgramGrid(HWND dialog, int id, RECT area);

// The pixel width of the widest name of the rows in the control's font.
int WidestName(HWND control, const CProgramRows& rows);
