// The details grid of the installed-programs view without the view: its
// stored layout (column widths, order, alignment and sort) and the table its
// rows export.
#pragma once

#include "inventory/ProgramListExport.h"
#include "inventory/ProgramRows.h"
#include "ui/ReportGrid.h"

#include <functional>
#include <string>
#include <vector>

// The HKEY_CURRENT_USER key of the view's grid layout.
extern const wchar_t ProgramGridLayoutKey[];

// Stores the layout, unless View\"ResDetailsView" asks for the default one.
void SaveProgramGridLayout(ui::CReportGrid grid, int columns, int sortColumn, bool ascending);
// What the programs view stores as it closes: its view type, and once its
// grid was used, the sort ("Sort by column", "Sort type") and the layout.
void SaveProgramsViewSettings(ui::CReportGrid grid, int columns, int viewType, bool gridUsed, int sortColumn,
                              bool ascending);
// Applies a stored layout; false (nothing changed) when none is stored or it
// does not fit.
bool LoadProgramGridLayout(ui::CReportGrid grid, int columns, int& sortColumn, bool& ascending);
// The same for any grid whose layout lives under the HKEY_CURRENT_USER key.
void SaveGridLayout(const wchar_t* key, ui::CReportGrid grid, int columns, int sortColumn, bool ascending);
bool LoadGridLayout(const wchar_t* key, ui::CReportGrid grid, int columns, int& sortColumn, bool& ascending);

// The chosen columns of the rows. With a grid, its shown columns in its
// order and alignments; without, every column in its fixed order.
ProgramExportTable BuildProgramExportTable(const ui::CReportGrid* grid, const CProgramRows& rows, int columns,
                                           const std::function<std::wstring(const CInstalledAppData&, int)>& cellText,
                                           const std::function<std::wstring(int)>& columnText,
                                           const std::vector<std::wstring>& chosen);

// Writes the table to path: 1 text, 2 HTML (with title, the "Exported by"
// text and the current local date and time). false when it failed.
bool WriteProgramsExport(int kind, const std::wstring& path, const ProgramExportTable& table, const std::wstring& title,
                         const std::wstring& exportedBy);
