// CWinAppsReportGridWnd: the report grid of the Windows apps view. Its header
// opens the column menu (columns shown, remove, alignment, best fit, and the
// grouping by a column); its rows are the view's.
#pragma once

#include <functional>
#include <string>

#include "ui/ReportGrid.h"
#include "ui/SubclassedWindow.h"

class CWinAppsReportGridWnd : public ui::CSubclassedWindow
{
public:
    // Commands of the column menu; a column's number is added to the first
    // three.
    enum : int
    {
        ID_COLUMN_SHOWN = 1000,
        ID_ALIGN = 3000,
        ID_BEST_FIT = 2000,
        ID_REMOVE_COLUMN = 2001,
        ID_GROUP_BY = 2002,
        ID_UNGROUP = 2003,
    };

    // text gives the language's texts, caption a column's current caption;
    // group groups the rows by a column (-1 none).
    CWinAppsReportGridWnd(std::function<std::wstring(int)> text, std::function<std::wstring(int)> caption,
                          std::function<void(int)> group)
        : m_text(std::move(text)), m_caption(std::move(caption)), m_group(std::move(group))
    {
    }

    ui::CReportGrid View() const { return ui::CReportGrid(m_hwnd); }
    void SetColumnCount(int count) { m_columns = count; }
    void SetGroupColumn(int column) { m_groupColumn = column; }

    // The menu of the header column `clicked` (-1 outside every column);
    // the caller destroys it.
    HMENU BuildColumnMenu(int clicked) const;
    // Carries out a command of that menu for the clicked column.
    void RunColumnMenuCommand(int command, int clicked);
    void TrackColumnMenu(POINT screen);

protected:
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) override;

private:
    std::function<std::wstring(int)> m_text;
    std::function<std::wstring(int)> m_caption;
    std::function<void(int)> m_group;
    int m_columns = 0;
    int m_groupColumn = -1;
};
