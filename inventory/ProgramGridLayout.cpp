/*
 * Stores a report grid's columns as one registry value, restores them, and turns the listed
 * programs into a table for export. Saving and loading must agree on the DWORD sequence: widths,
 * display order and alignments, with one entry per column in each, then sort column and direction.
 * BuildProgramExportTable gathers the chosen columns and cell texts, and WriteProgramsExport
 * renders that table and writes the file. SaveProgramsViewSettings stores the view's state and
 * uses the same grid saving.
 */
#include "inventory/ProgramGridLayout.h"

#include "core/SettingsStore.h"
#include "inventory/InventorySettings.h"

#include <algorithm>
#include "core/deletion/DeletionGuard.h"

// A path below HKEY_CURRENT_USER, where LoadGridLayout opens it.
const wchar_t ProgramGridLayoutKey[] = L"SOFTWARE\\ZN Kaju Group\\Kaju Uninstaller\\AllProgramsReportGridSettings";

namespace {

ExportAlign AlignOfFormat(int format)
{
    // The justification bits share the format word with other flags, so they are masked out first.
    // LVCFMT_LEFT is 0 and takes the default branch.
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
        return ExportAlign::Right;
    case LVCFMT_CENTER:
        return ExportAlign::Center;
    default:
        return ExportAlign::Left;
    }
}

} // namespace

void SaveProgramGridLayout(ui::CReportGrid grid, int columns, int sortColumn, bool ascending)
{
    SaveGridLayout(ProgramGridLayoutKey, grid, columns, sortColumn, ascending);
}

bool LoadProgramGridLayout(ui::CReportGrid grid, int columns, int& sortColumn, bool& ascending)
{
    return LoadGridLayout(ProgramGridLayoutKey, grid, columns, sortColumn, ascending);
}

void SaveGridLayout(const wchar_t* layoutKey, ui::CReportGrid grid, int columns, int sortColumn, bool ascending)
{
    DWORD reset = 0;
    if (ReadSettingDword(L"View\\", L"ResDetailsView", reset))
        return;
    std::vector<DWORD> layout;
    // The control writes one int per column into this buffer, so columns must be the grid's full
    // column count.
    std::vector<int> order(static_cast<size_t>(columns));
    grid.SendMsg(LVM_GETCOLUMNORDERARRAY, columns, reinterpret_cast<LPARAM>(order.data()));
    for (int c = 0; c < columns; ++c)
        layout.push_back(static_cast<DWORD>(grid.GetColumnWidth(c)));
    // Entry p names the column shown at position p: 2, 0, 1 means that column 2 stands first.
    for (int c = 0; c < columns; ++c)
        layout.push_back(static_cast<DWORD>(order[static_cast<size_t>(c)]));
    for (int c = 0; c < columns; ++c) {
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT;
        grid.SendMsg(LVM_GETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
        layout.push_back(static_cast<DWORD>(column.fmt & LVCFMT_JUSTIFYMASK));
    }
    // These two close the value: with 7 columns it has 7 * 3 + 2 = 23 DWORDs, or 92 bytes.
    layout.push_back(static_cast<DWORD>(sortColumn));
    layout.push_back(ascending ? 1 : 0);
    WriteOwnSettingsValue(layoutKey, L"Columns", REG_BINARY, layout.data(),
                          static_cast<DWORD>(layout.size() * sizeof(DWORD)));
}

bool LoadGridLayout(const wchar_t* layoutKey, ui::CReportGrid grid, int columns, int& sortColumn, bool& ascending)
{
    std::vector<DWORD> layout(static_cast<size_t>(columns) * 3 + 2);
    DWORD size = static_cast<DWORD>(layout.size() * sizeof(DWORD));
    const DWORD expected = size;
    // The size must match exactly, which refuses a layout saved with another column count: 7
    // columns expect 92 bytes, 6 columns left 80. A larger value makes RegGetValueW itself fail.
    if (RegGetValueW(HKEY_CURRENT_USER, layoutKey, L"Columns", RRF_RT_REG_BINARY, nullptr, layout.data(),
                     &size) ||
        size != expected)
        return false;
    std::vector<int> order(static_cast<size_t>(columns));
    // The whole order is range-checked before the grid is touched, so a refused layout leaves the
    // grid and the caller's sort as they were.
    for (int c = 0; c < columns; ++c) {
        order[static_cast<size_t>(c)] = static_cast<int>(layout[columns + c]);
        if (order[static_cast<size_t>(c)] < 0 || order[static_cast<size_t>(c)] >= columns)
            return false;
    }
    for (int c = 0; c < columns; ++c) {
        grid.SetColumnWidth(c, static_cast<int>(layout[c]));
        LVCOLUMNW column = {};
        column.mask = LVCF_FMT;
        column.fmt = static_cast<int>(layout[2 * columns + c]);
        grid.SendMsg(LVM_SETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
    }
    grid.SendMsg(LVM_SETCOLUMNORDERARRAY, columns, reinterpret_cast<LPARAM>(order.data()));
    // The comparison is unsigned, so a stored -1 is 0xFFFFFFFF and fails it. The columns are still
    // applied then, the caller keeps its own sort, and the result is true.
    if (layout[3 * columns] < static_cast<DWORD>(columns)) {
        sortColumn = static_cast<int>(layout[3 * columns]);
        ascending = layout[3 * columns + 1] != 0;
    }
    return true;
}

ProgramExportTable BuildProgramExportTable(const ui::CReportGrid* grid, const CProgramRows& rows, int columnCount,
                                           const std::function<std::wstring(const CInstalledAppData&, int)>& cellText,
                                           const std::function<std::wstring(int)>& columnText,
                                           const std::vector<std::wstring>& chosen)
{
    ProgramExportTable table;
    // The pointer selects the mode: with a grid the export follows what it shows, with null it
    // uses the plain column order.
    table.details = grid != nullptr;
    auto isChosen = [&chosen](const std::wstring& name) {
        return std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    };
    std::vector<int> columns;
    if (table.details) {
        // Walking by position makes the exported columns follow the order on screen, including
        // columns the user has moved.
        std::vector<int> order(static_cast<size_t>(columnCount));
        grid->SendMsg(LVM_GETCOLUMNORDERARRAY, columnCount, reinterpret_cast<LPARAM>(order.data()));
        for (int position = 0; position < columnCount; ++position) {
            const int c = order[static_cast<size_t>(position)];
            wchar_t name[256] = L"";
            LVCOLUMNW column = {};
            column.mask = LVCF_FMT | LVCF_TEXT;
            column.pszText = name;
            column.cchTextMax = 256;
            grid->SendMsg(LVM_GETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
            // A column of zero width is hidden and stays out even when chosen. Choice is by header
            // text, so chosen must hold the same texts as the header.
            if (grid->GetColumnWidth(c) <= 0 || !isChosen(name))
                continue;
            columns.push_back(c);
            table.columns.push_back({name, AlignOfFormat(column.fmt)});
        }
        for (int row = 0; row < rows.Count(); ++row) {
            std::vector<ExportCell> cells;
            // columns and table.columns were filled in step, so index i gives both the source
            // column and its alignment.
            for (size_t i = 0; i < columns.size(); ++i)
                cells.push_back({cellText(*rows.At(row), columns[i]), table.columns[i].align});
            table.rows.push_back(cells);
        }
        return table;
    }
    // Without a grid there are no widths or formats to read, so names come from columnText and
    // everything is aligned left.
    for (int c = 0; c < columnCount; ++c)
        if (isChosen(columnText(c))) {
            columns.push_back(c);
            table.columns.push_back({columnText(c), ExportAlign::Left});
        }
    for (int item = 0; item < rows.Count(); ++item) {
        std::vector<ExportCell> cells;
        for (int c : columns)
            cells.push_back({cellText(*rows.At(item), c), ExportAlign::Left});
        table.rows.push_back(cells);
    }
    return table;
}


bool WriteProgramsExport(int kind, const std::wstring& path, const ProgramExportTable& table, const std::wstring& title,
                         const std::wstring& exportedBy)
{
    // Kind 1 is plain text and uses neither title nor exportedBy; every other kind gives HTML.
    if (kind == 1)
        return WriteProgramExportFile(path, BuildTextExport(table)) != FALSE;
    wchar_t date[128] = L"", time[128] = L"";
    // The null time argument means the current local time, so the stamp shows the moment of export
    // in the user's regional format.
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, 128);
    const std::wstring when = std::wstring(date) + L" " + time;
    return WriteProgramExportFile(path, BuildHtmlExport(table, title, exportedBy, when)) != FALSE;
}

void SaveProgramsViewSettings(ui::CReportGrid grid, int columns, int viewType, bool gridUsed, int sortColumn,
                              bool ascending)
{
    WriteSettingDword(UninstallerSection, L"ViewType", static_cast<DWORD>(viewType));
    // When the grid was not used, only the view type is written; the stored sort and column layout
    // keep their earlier values.
    if (!gridUsed)
        return;
    WriteSettingDword(UninstallerSection, L"Sort by column", static_cast<DWORD>(sortColumn));
    WriteSettingDword(UninstallerSection, L"Sort type", ascending ? 1 : 0);
    SaveProgramGridLayout(grid, columns, sortColumn, ascending);
}
