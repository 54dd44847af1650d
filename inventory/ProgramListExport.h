// Text and HTML exports of the installed-programs list: the rows and columns
// that the view shows, written as UTF-16LE files with a byte order mark.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum class ExportAlign { Left, Center, Right };

struct ExportColumn
{
    std::wstring name;
    ExportAlign align = ExportAlign::Left;
};

struct ExportCell
{
    std::wstring text;
    ExportAlign align = ExportAlign::Left;
};

struct ProgramExportTable
{
    std::vector<ExportColumn> columns;
    std::vector<std::vector<ExportCell>> rows;
    // The details grid (aligned cells, column widths) or the icon/list view.
    bool details = false;
};

// Header line and one line per row; every field followed by a tab.
std::wstring BuildTextExport(const ProgramExportTable& table);

// The HTML page. title: "All Programs List - 12 programs"; exportedBy:
// "Exported by"; when: the local date and time as the user reads them.
// Every text is escaped; only http and https addresses become links.
std::wstring BuildHtmlExport(const ProgramExportTable& table, const std::wstring& title,
                             const std::wstring& exportedBy, const std::wstring& when);

// The maker's address in the HTML subtitle.
extern const wchar_t* const ExportMakerAddress;

// "&", "<", ">" and the quotation marks as character references.
std::wstring EscapeHtml(const std::wstring& text);

// Writes FF FE and the text. FALSE when the file cannot be created (an
// existing file is replaced).
BOOL WriteProgramExportFile(const std::wstring& path, const std::wstring& text);
