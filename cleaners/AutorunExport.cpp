/*
 * Turns the autostart list into text or a web page, and writes text to disk. ChooseExportColumns
 * picks column indexes; the two export functions build a whole document in memory from a table of
 * captions and rows, with HtmlText escaping the captions and cells of the page. ExportDateText
 * supplies a date as text, and WriteUtf16File stores a finished string. The functions share no
 * state and are joined only by their callers.
 */
#include "cleaners/AutorunExport.h"
#include <oleauto.h>

// The result follows the order of the candidates, not of the choice, and a repeated caption counts
// once: candidates A, B, A, C with C, A chosen give 0 and 3. Chosen captions that match no
// candidate are ignored.
std::vector<int> ChooseExportColumns(const std::vector<std::wstring> &candidates,
                                     const std::vector<std::wstring> &chosen)
{
    std::vector<int> picked;
    std::vector<std::wstring> taken;
    for (size_t i = 0; i < candidates.size(); ++i) {
        bool wanted = false;
        for (const std::wstring &caption : chosen)
            wanted = wanted || caption == candidates[i];
        bool seen = false;
        for (const std::wstring &caption : taken)
            seen = seen || caption == candidates[i];
        if (wanted && !seen) {
            picked.push_back((int)i);
            taken.push_back(candidates[i]);
        }
    }
    return picked;
}

// A tab follows every cell, the last one too, so a row of two cells ends in a tab before its line
// break.
std::wstring AutorunTextExport(const AutorunExportTable &table)
{
    std::wstring out;
    for (const std::wstring &caption : table.captions)
        out += caption + L"\t";
    out += L"\r\n";
    for (const auto &row : table.rows) {
        for (const std::wstring &cell : row)
            out += cell + L"\t";
        out += L"\r\n";
    }
    return out;
}

// Works character by character, so the ampersand of an entity just written is not escaped again:
// a<b becomes a&lt;b.
std::wstring HtmlText(const std::wstring &text)
{
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'&': out += L"&amp;"; break;
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::wstring AutorunHtmlTitle(const std::wstring &toolName, const std::wstring &listWord, int itemCount,
                              const std::wstring &programsWord)
{
    return toolName + L" " + listWord + L" - " + std::to_wstring(itemCount) + L" " + programsWord;
}

std::wstring AutorunHtmlExport(const AutorunExportTable &table, const AutorunHtmlTexts &texts)
{
    std::wstring title = HtmlText(texts.title);
    std::wstring out =
        L"<html><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n<head>\r\n<title>";
    out += title;
    out += L"</title>\r\n";
    out += L"<style type=\"text/css\">\r\n.doctitle{font: bold 14pt \"Arial\";color:#000000;}\r\n"
           L"\t.subtitle{font: bold 10pt \"Arial\";color:#000000;}\r\n"
           L"\t.header{font: bold 11pt \"Tahoma\";color:#FFFFFF;background-color:#5F9DD8;}\r\n"
           L"\t.row{font: 10pt \"Tahoma\";color:#000000;}\r\n"
           L"\t.evenrow{font: 10pt \"Tahoma\";color:#000000;background-color:#D5E6F5;}\r\n"
           L"\t</style></head>\r\n<body>\r\n<p class=\"doctitle\">";
    out += title;
    out += L"</p>\r\n<p class=\"subtitle\">\r\n";
    out += HtmlText(texts.exportedBy);
    out += L" <a href=\"" + texts.productPage + L"\">Kaju Uninstaller</a><br>";
    out += texts.dateText;
    out += L"</p>\r\n<table border=\"0\" cellpadding=\"5\" cellspacing=\"1\" width=\"100%\">\r\n";
    out += L"<tr class=\"header\">";
    for (const std::wstring &caption : table.captions)
        out += L"<td>" + HtmlText(caption) + L"</td>";
    out += L"</tr>\r\n";
    for (size_t r = 0; r < table.rows.size(); ++r) {
        // Counting starts at 0, so the first row is plain and the second shaded.
        out += r % 2 == 0 ? L"<tr class =\"row\">" : L"<tr class =\"evenrow\">";
        // An empty cell gets a non-breaking space, so that it still has content to draw; it must
        // bypass HtmlText, which would turn it into visible text.
        for (const std::wstring &cell : table.rows[r])
            out += L"<td>" + (cell.empty() ? std::wstring(L"&nbsp;") : HtmlText(cell)) + L"</td>";
        out += L"</tr>\r\n";
    }
    out += L"</table></body></html>";
    return out;
}

std::wstring ExportDateText()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    DATE date = 0;
    BSTR text = nullptr;
    if (!SystemTimeToVariantTime(&now, &date) || FAILED(VarBstrFromDate(date, 0x400, 0, &text)) || !text)
        return L"";
    // Copies by the stored length, before the string is freed.
    std::wstring out(text, SysStringLen(text));
    SysFreeString(text);
    return out;
}

// Replaces an existing file. True means that the mark and all of the text were written.
bool WriteUtf16File(const std::wstring &path, const std::wstring &text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The little-endian UTF-16 byte order mark, matching how Windows holds wchar_t in memory, so
    // the text can be written as it is.
    const BYTE bom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    bool ok = WriteFile(file, bom, 2, &written, nullptr) && written == 2;
    if (ok && !text.empty()) {
        DWORD bytes = (DWORD)(text.size() * sizeof(wchar_t));
        ok = WriteFile(file, text.data(), bytes, &written, nullptr) && written == bytes;
    }
    CloseHandle(file);
    return ok;
}
