/*
 * Turns the bytes of an HTML page into plain text with one line per block. PageTextFromBytes
 * decodes the bytes, then walks from tag to tag: text goes through Entity and AddText, block tags
 * through AddLineBreak, and comments, head, script, style and title are dropped. A last pass trims
 * the lines and joins them. For example, "<p>A &amp; B</p><p>C</p>" gives "A & B" and "C" on two
 * lines.
 */
#include "standins/PageText.h"
#include <windows.h>
#include <cwctype>

namespace standins {

namespace {

std::wstring DecodeBytes(const std::string &bytes)
{
    // UTF-16 little endian, known by its byte order mark FF FE. Each pair is low byte first, so 41
    // 00 becomes "A"; an odd last byte is dropped by the division.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::wstring text((bytes.size() - 2) / 2, L'\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                           static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
        return text;
    }
    size_t skip = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const char *data = bytes.data() + skip;
    const int length = static_cast<int>(bytes.size() - skip);
    if (length <= 0)
        return std::wstring();
    // Strict UTF-8 is tried first, and bytes that are not valid UTF-8 are read as Windows-1252. A
    // lone E9 before a plain letter fails the first and becomes "é" in the second. The first call
    // only counts characters, the later one fills the string.
    UINT codePage = CP_UTF8;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, data, length, nullptr, 0);
    if (n <= 0) {
        codePage = 1252;
        n = MultiByteToWideChar(codePage, 0, data, length, nullptr, 0);
    }
    std::wstring text(n, L'\0');
    MultiByteToWideChar(codePage, 0, data, length, &text[0], n);
    return text;
}

std::wstring Decode(const std::string &bytes)
{
    // Text after a NUL (the end of a written wide string) is not the page's.
    std::wstring text = DecodeBytes(bytes);
    return text.substr(0, text.find(L'\0'));
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t &c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

// The element name of a tag's text ("p", "/p", "br/", "!--") in lower case.
std::wstring TagName(const std::wstring &tag)
{
    size_t end = 0;
    while (end < tag.size() && !iswspace(tag[end]) && tag[end] != L'>' && !(end > 0 && tag[end] == L'/'))
        ++end;
    return Lower(tag.substr(0, end));
}

// The leading slash is removed, so opening and closing tags both break the line.
bool IsBlock(std::wstring name)
{
    if (!name.empty() && name[0] == L'/')
        name.erase(0, 1);
    static const wchar_t *const blocks[] = {L"br", L"p", L"div", L"li", L"ul", L"ol", L"tr", L"table", L"h1", L"h2",
                                            L"h3", L"h4", L"h5", L"h6", L"hr", L"pre", L"blockquote", L"section",
                                            L"article", L"header", L"footer", L"dt", L"dd", L"dl"};
    for (const wchar_t *block : blocks)
        if (name == block)
            return true;
    return false;
}

std::wstring Entity(const std::wstring &name)
{
    if (!name.empty() && name[0] == L'#') {
        const bool hex = name.size() > 1 && (name[1] == L'x' || name[1] == L'X');
        const unsigned long code = wcstoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
        // Code 0 also covers a number that cannot be read, such as "#abc". Above 0xFFFF a single
        // wchar_t cannot hold the character. "#x41" and "#65" both give "A".
        if (code == 0 || code > 0xFFFF)
            return L"?";
        return std::wstring(1, static_cast<wchar_t>(code));
    }
    static const struct { const wchar_t *name, *text; } named[] = {
        {L"amp", L"&"}, {L"lt", L"<"}, {L"gt", L">"}, {L"quot", L"\""}, {L"apos", L"'"}, {L"nbsp", L" "},
        {L"copy", L"\u00A9"}, {L"reg", L"\u00AE"}, {L"hellip", L"\u2026"}, {L"ndash", L"\u2013"}, {L"mdash", L"\u2014"},
    };
    for (const auto &entry : named)
        if (name == entry.name)
            return entry.text;
    // An unknown name is put back as it was written, with its ampersand and semicolon.
    return L"&" + name + L";";
}

// Appends text, a space for any run of white space.
void AddText(std::wstring &out, const std::wstring &text)
{
    // The test looks at the end of out, not of this text, so a run of white space split by tags
    // still gives one space, and a line never starts with one from here.
    for (wchar_t c : text) {
        if (iswspace(c)) {
            if (!out.empty() && out.back() != L' ' && out.back() != L'\n')
                out += L' ';
        } else {
            out += c;
        }
    }
}

// Adds nothing at the start or after another break, so "</p><p>" makes one break and not an empty
// line.
void AddLineBreak(std::wstring &out)
{
    while (!out.empty() && out.back() == L' ')
        out.pop_back();
    if (!out.empty() && out.back() != L'\n')
        out += L'\n';
}

} // namespace

std::wstring PageTextFromBytes(const std::string &bytes)
{
    const std::wstring page = Decode(bytes);
    std::wstring out;
    std::wstring skipUntil;   // the closing tag of a part that is not shown
    size_t at = 0;
    while (at < page.size()) {
        const size_t open = page.find(L'<', at);
        const std::wstring text = page.substr(at, open == std::wstring::npos ? std::wstring::npos : open - at);
        if (skipUntil.empty()) {
            // Entities of the text between tags.
            size_t from = 0;
            while (from < text.size()) {
                const size_t amp = text.find(L'&', from);
                const size_t semi = amp == std::wstring::npos ? amp : text.find(L';', amp);
                // An ampersand without a semicolon within the next ten characters is taken as
                // plain text. In "&hellip;" the distance is 7.
                if (amp == std::wstring::npos || semi == std::wstring::npos || semi - amp > 10) {
                    AddText(out, text.substr(from));
                    break;
                }
                AddText(out, text.substr(from, amp - from));
                out += Entity(text.substr(amp + 1, semi - amp - 1));
                from = semi + 1;
            }
        }
        if (open == std::wstring::npos)
            break;
        // Tested before ordinary tags, because a comment may contain ">" and ends only at "-->".
        // An unclosed comment runs to the end of the page.
        if (page.compare(open, 4, L"<!--") == 0) {
            const size_t close = page.find(L"-->", open + 4);
            at = close == std::wstring::npos ? page.size() : close + 3;
            continue;
        }
        const size_t close = page.find(L'>', open);
        const std::wstring tag = page.substr(open + 1, close == std::wstring::npos ? std::wstring::npos : close - open - 1);
        at = close == std::wstring::npos ? page.size() : close + 1;
        const std::wstring name = TagName(tag);
        // Within a dropped part only its own closing tag counts: inside head, "</title>" changes
        // nothing and "</head>" ends it. Without that tag the rest of the page is not shown.
        if (!skipUntil.empty()) {
            if (name == skipUntil)
                skipUntil.clear();
            continue;
        }
        if (name == L"head" || name == L"script" || name == L"style" || name == L"title")
            skipUntil = L"/" + name;
        else if (IsBlock(name))
            AddLineBreak(out);
    }
    // Lines without their edge spaces, the last break dropped, "\r\n" breaks.
    std::wstring shown;
    size_t start = 0;
    // The bound includes out.size(), where the piece after a final break is empty. Empty lines are
    // left out, and a break is written only before a further line, so the result never ends with
    // one.
    while (start <= out.size()) {
        size_t end = out.find(L'\n', start);
        std::wstring line = out.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        const size_t first = line.find_first_not_of(L' ');
        line = first == std::wstring::npos ? std::wstring() : line.substr(first, line.find_last_not_of(L' ') - first + 1);
        if (!line.empty()) {
            if (!shown.empty())
                shown += L"\r\n";
            shown += line;
        }
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return shown;
}

} // namespace standins
