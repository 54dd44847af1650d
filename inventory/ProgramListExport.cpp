/*
 * Turns a table of columns and rows into tab-separated text or an HTML page, and writes such a
 * text to a file. BuildHtmlExport puts the page together from HeaderRowHtml and CellHtml, which
 * escape names and cell texts through EscapeHtml as they add them. The builders only return
 * strings, so the caller passes the result to WriteProgramExportFile. The table's details flag
 * decides whether cells carry an alignment and the header carries column widths.
 */
#include "inventory/ProgramListExport.h"

#include "inventory/ProgramListRules.h"

// Goes into the href as it stands, without EscapeHtml, so a new value must not contain a quotation
// mark.
const wchar_t* const ExportMakerAddress = L"https://www.kajuuninstaller.com/";

namespace {

// Ends inside the open title paragraph: the escaped title must follow directly, and
// BuildHtmlExport closes the paragraph after it.
const wchar_t StyleBlock[] =
    L"<style type=\"text/css\">\r\n"
    L".doctitle{font: bold 14pt \"Arial\";color:#000000;}"
    L"\r\n\t\t\t\t\t\t\t.subtitle{font: bold 10pt \"Arial\";color:#000000;}"
    L"\r\n\t\t\t\t\t\t\t.header{font: bold 11pt \"Tahoma\";color:#FFFFFF;background-color:#5F9DD8;}"
    L"\r\n\t\t\t\t\t\t\t.row{font: 10pt \"Tahoma\";color:#000000;}"
    L"\r\n\t\t\t\t\t\t\t.evenrow{font: 10pt \"Tahoma\";color:#000000;background-color:#D5E6F5;}"
    L"\r\n\t\t\t\t\t\t\t</style></head>\r\n<body>\r\n<p class=\"doctitle\">";

const wchar_t* AlignedCellTag(ExportAlign align)
{
    switch (align) {
    case ExportAlign::Right:
        return L"<td style=\"text-align:right\">";
    case ExportAlign::Center:
        return L"<td style=\"text-align:center\">";
    default:
        return L"<td style=\"text-align:left\">";
    }
}

// Escaped once for both the attribute and the visible text; a raw quotation mark would end the
// href early. The cell is closed here, so CellHtml adds nothing after it.
std::wstring LinkTail(const std::wstring& address)
{
    const std::wstring escaped = EscapeHtml(address);
    return L" <a href=\"" + escaped + L"\">" + escaped + L"</a></td>";
}

std::wstring CellHtml(const ExportCell& cell, bool details)
{
    std::wstring html = details ? AlignedCellTag(cell.align) : L"<td>";
    // A non-breaking space keeps an empty cell from having no content.
    if (cell.text.empty())
        return html + L"&nbsp;</td>";
    std::wstring address;
    // Tested on the raw text, since escaping first would alter an address that contains an
    // ampersand.
    if (ToOpenableWebLink(cell.text, address))
        return html + LinkTail(address);
    return html + EscapeHtml(cell.text) + L"</td>";
}

std::wstring HeaderRowHtml(const ProgramExportTable& table)
{
    std::wstring html;
    // Widths for the first three columns; further columns are left to the browser.
    if (table.details)
        html += L"<col width=\"370\"> <col width=\"80\"> <col width=\"120\">";
    html += L"<tr class=\"header\">";
    for (const ExportColumn& column : table.columns)
        html += (table.details ? AlignedCellTag(column.align) : L"<td>") + EscapeHtml(column.name) + L"</td>";
    html += table.details ? L"</tr>\r\n" : L"\r\n";
    return html;
}

} // namespace

std::wstring EscapeHtml(const std::wstring& text)
{
    std::wstring out;
    // Just a starting size: "R&D" grows from 3 to 7 characters.
    out.reserve(text.size());
    // One pass over the source text, so the ampersand of a reference just written is not escaped
    // again.
    for (wchar_t c : text) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::wstring BuildTextExport(const ProgramExportTable& table)
{
    std::wstring text;
    for (const ExportColumn& column : table.columns)
        text += column.name + L"\t";
    text += L"\r\n";
    for (const auto& row : table.rows) {
        for (const ExportCell& cell : row)
            text += cell.text + L"\t";
        text += L"\r\n";
    }
    return text;
}

std::wstring BuildHtmlExport(const ProgramExportTable& table, const std::wstring& title,
                             const std::wstring& exportedBy, const std::wstring& when)
{
    const std::wstring safeTitle = EscapeHtml(title);
    std::wstring html = L"<html><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
                        L"<head>\r\n<title>";
    html += safeTitle + L"</title>\r\n" + StyleBlock + safeTitle;
    html += L"</p>\r\n<p class=\"subtitle\">\r\n" + EscapeHtml(exportedBy) + L" <a href=\"" + ExportMakerAddress +
            L"\">Kaju Uninstaller</a><br>" + EscapeHtml(when) +
            L"</p>\r\n<table border=\"0\" cellpadding=\"5\" cellspacing=\"1\">\r\n";
    html += HeaderRowHtml(table);
    // Rows count from zero here: the first is shaded, the second plain, the third shaded again.
    bool even = true;
    for (const auto& row : table.rows) {
        html += even ? L"<tr class =\"evenrow\">" : L"<tr class =\"row\">";
        even = !even;
        for (const ExportCell& cell : row)
            html += CellHtml(cell, table.details);
        html += L"</tr>\r\n";
    }
    html += L"</table></body></html>";
    return html;
}

BOOL WriteProgramExportFile(const std::wstring& path, const std::wstring& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    // The byte order mark must come first. It matches the little-endian UTF-16 that wchar_t holds
    // on Windows, so the text can be written without conversion.
    const unsigned char bom[] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(file, bom, sizeof(bom), &written, nullptr);
    if (!text.empty())
        WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return TRUE;
}
