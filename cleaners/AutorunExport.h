// The autostart list as a text or HTML file: UTF-16LE with a byte-order
// mark, the columns the user chose, the rows in the order the grid shows
// them.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

struct AutorunExportTable {
    std::vector<std::wstring> captions;
    std::vector<std::vector<std::wstring>> rows;  // one text per caption
};

// What the HTML page says besides the table.
struct AutorunHtmlTexts {
    std::wstring title;        // "AutoRun Manager List - 12 programs"
    std::wstring exportedBy;   // "Exported by"
    std::wstring productPage;  // the address the product name links to
    std::wstring dateText;     // the export's date and time
};

// The candidates (captions in display order) that are exported: those whose
// caption equals a chosen caption exactly, each at most once.
std::vector<int> ChooseExportColumns(const std::vector<std::wstring> &candidates,
                                     const std::vector<std::wstring> &chosen);

// Captions, then one line per row; every cell followed by a TAB, every line
// by CR LF.
std::wstring AutorunTextExport(const AutorunExportTable &table);
std::wstring AutorunHtmlExport(const AutorunExportTable &table, const AutorunHtmlTexts &texts);
// &, < and > as character references.
std::wstring HtmlText(const std::wstring &text);
// "AutoRun Manager" + " " + "List" + " - " + count + " " + "programs".
std::wstring AutorunHtmlTitle(const std::wstring &toolName, const std::wstring &listWord, int itemCount,
                              const std::wstring &programsWord);
// Now, as VarBstrFromDate writes it for the user's default locale.
std::wstring ExportDateText();
// Byte-order mark FF FE, then the text as UTF-16LE without a terminator.
bool WriteUtf16File(const std::wstring &path, const std::wstring &text);
