/*
 * Cuts paths, lists, dates, colours and message texts apart and puts them together again, working
 * purely on strings apart from environment expansion and a few Windows text calls. No function
 * keeps state between calls, so they can be called in any order. Those that take a raw pointer
 * test it for null, mostly through IsEmpty, before building a std::wstring from it. Results go to
 * reference parameters or the return value. Some functions append to what the caller passes and
 * some leave it untouched on FALSE, so callers that reuse a variable must know which.
 */
#include "core/TextUtils.h"

#include <cstdlib>
#include <cwctype>

namespace {

bool IsEmpty(LPCWSTR text)
{
    return !text || !*text;
}

// The path must not be null, as it goes straight into a std::wstring. One backslash at most is
// removed, so "C:\" becomes "C:" and "A\\" keeps one of its two.
std::wstring WithoutTrailingBackslash(LPCWSTR path)
{
    std::wstring text(path);
    if (!text.empty() && text.back() == L'\\')
        text.pop_back();
    return text;
}

// The non-empty pieces between backslashes.
std::vector<std::wstring> PathComponents(LPCWSTR path)
{
    std::vector<std::wstring> parts;
    std::wstring piece;
    for (const wchar_t* c = path; *c; ++c)
    {
        if (*c == L'\\')
        {
            if (!piece.empty())
                parts.push_back(piece);
            piece.clear();
        }
        else
        {
            piece += *c;
        }
    }
    if (!piece.empty())
        parts.push_back(piece);
    return parts;
}

std::wstring TrimWhiteSpace(const std::wstring& text)
{
    size_t first = 0;
    size_t last = text.size();
    // The bound first < last makes a text of nothing but white space end as an empty substring.
    while (first < last && iswspace(text[first]))
        ++first;
    while (last > first && iswspace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Removes every occurrence of a piece; true when one was removed.
bool RemoveAll(std::wstring& text, const wchar_t* piece)
{
    // The piece must not be empty: find would match it at the same place forever.
    size_t length = wcslen(piece);
    bool removed = false;
    size_t at = 0;
    while ((at = text.find(piece, at)) != std::wstring::npos)
    {
        // The position stays where it is, because the text after the gap has moved there; adjacent
        // occurrences are thus found too.
        text.erase(at, length);
        removed = true;
    }
    return removed;
}

// _wtoi stops at the first character that is no digit and gives 0 when there is no number, which
// ParseDayMonthYear relies on.
int LeadingNumber(const std::wstring& text)
{
    return _wtoi(text.c_str());
}

} // namespace

void TrimBlanks(std::wstring& text)
{
    size_t first = text.find_first_not_of(L' ');
    // An all-blank text must leave here: substr throws when it starts at npos.
    if (first == std::wstring::npos)
    {
        text.clear();
        return;
    }
    size_t last = text.find_last_not_of(L' ');
    text = text.substr(first, last - first + 1);
}

BOOL GetLastPathComponent(LPCWSTR path, std::wstring& out)
{
    if (IsEmpty(path))
    {
        out.clear();
        return FALSE;
    }
    std::wstring text = WithoutTrailingBackslash(path);
    size_t slash = text.rfind(L'\\');
    out = slash == std::wstring::npos ? text : text.substr(slash + 1);
    return TRUE;
}

BOOL GetParentFolderFromDrive(LPCWSTR path, std::wstring& out)
{
    if (IsEmpty(path))
        return FALSE;
    // The trailing backslash is kept here, unlike in the other parent functions, so "C:\Apps\"
    // gives "C:\Apps".
    std::wstring text(path);
    size_t slash = text.rfind(L'\\');
    if (slash == std::wstring::npos)
    {
        out.clear();
        return TRUE;
    }
    std::wstring before = text.substr(0, slash);
    // Starts the result at the letter before the last colon, which drops whatever precedes the
    // drive, such as an opening quote: "x C:\Apps\a.exe" gives "C:\Apps".
    size_t colon = before.rfind(L':');
    if (colon == std::wstring::npos)
        out = before;
    else
        out = before.substr(colon > 0 ? colon - 1 : 0);
    return TRUE;
}

BOOL GetParentFolderWithSlash(LPCWSTR path, std::wstring& out)
{
    if (IsEmpty(path))
        return FALSE;
    std::wstring text = WithoutTrailingBackslash(path);
    size_t slash = text.rfind(L'\\');
    // "C:\" has lost its backslash by now and so has no parent; out keeps its old value.
    if (slash == std::wstring::npos || slash == 0)
        return FALSE;
    out = text.substr(0, slash + 1);
    return TRUE;
}

BOOL SplitFolderPath(LPCWSTR path, std::wstring& name, std::wstring& parent)
{
    if (IsEmpty(path))
        return FALSE;
    std::wstring text = WithoutTrailingBackslash(path);
    size_t slash = text.rfind(L'\\');
    if (slash == std::wstring::npos)
    {
        name = text;
        parent.clear();
    }
    else
    {
        name = text.substr(slash + 1);
        parent = text.substr(0, slash);
    }
    return TRUE;
}

// Counts from 1 and skips empty pieces: for "\\A\B", n = 2 gives "B".
BOOL GetPathComponent(LPCWSTR path, int n, std::wstring& out)
{
    if (IsEmpty(path) || n < 1)
        return FALSE;
    std::vector<std::wstring> parts = PathComponents(path);
    if (static_cast<size_t>(n) > parts.size())
        return FALSE;
    out = parts[n - 1];
    return TRUE;
}

// Appends to out without clearing it, putting a backslash before each piece and stopping before
// piece n: "A\B\C" with n = 3 adds "\A\B". Piece n must still exist for TRUE, and on FALSE out may
// already have grown.
BOOL GetLeadingPathComponents(LPCWSTR path, int n, std::wstring& out)
{
    if (IsEmpty(path) || n < 1)
        return FALSE;
    std::vector<std::wstring> parts = PathComponents(path);
    for (int i = 1; i < n; ++i)
    {
        if (static_cast<size_t>(i) > parts.size())
            return FALSE;
        out += L'\\';
        out += parts[i - 1];
    }
    return static_cast<size_t>(n) <= parts.size();
}

// Drops one leading backslash and then two components, so "\A\B\C\D" gives "C\D". Empty components
// count here, unlike in PathComponents. With nothing left, out is emptied and the result is FALSE.
BOOL StripTwoLeadingComponents(LPCWSTR path, std::wstring& out)
{
    if (IsEmpty(path))
        return FALSE;
    std::wstring rest(path);
    if (!rest.empty() && rest[0] == L'\\')
        rest.erase(0, 1);
    for (int i = 0; i < 2; ++i)
    {
        size_t slash = rest.find(L'\\');
        rest = slash == std::wstring::npos ? std::wstring() : rest.substr(slash + 1);
    }
    out = rest;
    return !rest.empty();
}

int CountBackslashes(LPCWSTR path)
{
    if (IsEmpty(path))
        return 0;
    size_t length = wcslen(path);
    int count = 0;
    // The last character is left out, so a trailing backslash does not count: "C:\Apps\" gives 1.
    for (size_t i = 0; i + 1 < length; ++i)
        if (path[i] == L'\\')
            ++count;
    return count;
}

// Skips the first item and appends the rest to out: "A", "B", "C" adds "B\C". No backslash is put
// between the old content of out and the first piece added.
template <typename Items> static void JoinFromSecond(const Items& items, std::wstring& out)
{
    bool first = true;
    bool separator = false;
    for (const std::wstring& item : items)
    {
        if (first)
        {
            first = false;
            continue;
        }
        if (separator)
            out += L'\\';
        out += item;
        separator = true;
    }
}

void JoinPathList(const std::vector<std::wstring>& items, std::wstring& out)
{
    JoinFromSecond(items, out);
}

void JoinPathList(const std::list<std::wstring>& items, std::wstring& out)
{
    JoinFromSecond(items, out);
}

void AppendSlashVariants(std::vector<std::wstring>& entries)
{
    // The count is taken before the loop, since push_back grows the list and the loop would
    // otherwise chase its own additions. An entry without a backslash is added again unchanged.
    size_t present = entries.size();
    for (size_t i = 0; i < present; ++i)
    {
        std::wstring variant = entries[i];
        for (wchar_t& c : variant)
            if (c == L'\\')
                c = L'/';
        entries.push_back(variant);
    }
}

void RemoveInvalidFileNameChars(std::wstring& text)
{
    // The backslash is not in this set, so path separators survive.
    static const wchar_t* const invalid = L"/:|?<>\"*[]";
    std::wstring kept;
    kept.reserve(text.size());
    for (wchar_t c : text)
        if (!wcschr(invalid, c))
            kept += c;
    text.swap(kept);
}

BOOL StringArrayContainsNoCase(const std::vector<std::wstring>& entries, LPCWSTR text)
{
    if (!text)
        return FALSE;
    for (const std::wstring& entry : entries)
        if (lstrcmpiW(entry.c_str(), text) == 0)
            return TRUE;
    return FALSE;
}

BOOL RemoveBlanks(LPCWSTR text, std::wstring& out)
{
    out = text ? text : L"";
    return RemoveAll(out, L" ");
}

BOOL RemoveLineBreaks(LPCWSTR text, std::wstring& out)
{
    out = text ? text : L"";
    return RemoveAll(out, L"\r\n");
}

BOOL HasNonBlankText(LPCWSTR text)
{
    std::wstring rest;
    RemoveBlanks(text, rest);
    return !rest.empty();
}

BOOL HasVisibleText(LPCWSTR text)
{
    std::wstring rest;
    // Blanks go first so that a line break split by them, "\r \n", closes up and is removed as a
    // pair. A tab or a lone "\n" still counts as text.
    RemoveBlanks(text, rest);
    RemoveAll(rest, L"\r\n");
    return !rest.empty();
}

BOOL HasNoLetters(LPCWSTR text)
{
    if (!text)
        return TRUE;
    for (const wchar_t* c = text; *c; ++c)
        if (IsCharAlphaW(*c))
            return FALSE;
    return TRUE;
}

BOOL HasMsiInstallSwitch(LPCWSTR commandLine)
{
    return commandLine && wcsstr(commandLine, L"/I") != nullptr;
}

// Cuts from the last "(" when the text ends in ")": "Tool (x64) (en) " becomes "Tool (x64)". The
// outer blanks are trimmed even when the result is FALSE.
BOOL StripTrailingParentheses(std::wstring& text)
{
    TrimBlanks(text);
    if (text.empty() || text.back() != L')')
        return FALSE;
    size_t open = text.rfind(L'(');
    if (open == std::wstring::npos)
        return FALSE;
    text.erase(open);
    TrimBlanks(text);
    return TRUE;
}

// Appends to out. Pieces are trimmed after the emptiness test, so "a; ;b" split at ";" gives "a",
// an empty piece and "b". Without delimiters the whole text is one piece.
void SplitText(LPCWSTR text, LPCWSTR delimiters, std::vector<std::wstring>& out)
{
    if (IsEmpty(text))
        return;
    std::wstring whole(text);
    std::wstring delims = delimiters ? delimiters : L"";
    size_t start = 0;
    while (start <= whole.size())
    {
        size_t end = delims.empty() ? std::wstring::npos : whole.find_first_of(delims, start);
        if (end == std::wstring::npos)
            end = whole.size();
        // Consecutive delimiters give no piece.
        if (end > start)
            out.push_back(TrimWhiteSpace(whole.substr(start, end - start)));
        start = end + 1;
    }
}

// Keeps empty lines in the middle, but a final "\n" adds none: "a\n\nb\n" gives "a", "" and "b". A
// "\r" before the break stays in its line.
std::vector<std::wstring> SplitIntoLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
        {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::wstring Utf8ToCString(const char* utf8)
{
    if (!utf8 || !*utf8)
        return std::wstring();
    int chars = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    // The count includes the terminating null, so 1 means no text and 0 a failure; the resize
    // below takes that null off again.
    if (chars <= 1)
        return std::wstring();
    std::wstring text(chars, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &text[0], chars);
    text.resize(chars - 1);
    return text;
}

wchar_t* FormatSizeMB(wchar_t (&buffer)[64], ULONGLONG bytes)
{
    _snwprintf(buffer, 63, L"%.2f MB", static_cast<double>(bytes) / 1048576.0);
    // _snwprintf writes no terminator when the output fills its limit.
    buffer[63] = L'\0';
    return buffer;
}

void ParseHtmlColor(LPCWSTR text, int& red, int& green, int& blue)
{
    // The first character is skipped unread, as the place of the "#": "#FF8000" gives 255, 128, 0.
    // An empty text gives black.
    unsigned long value = IsEmpty(text) ? 0 : wcstoul(text + 1, nullptr, 16);
    red = static_cast<int>((value >> 16) & 0xFF);
    green = static_cast<int>((value >> 8) & 0xFF);
    blue = static_cast<int>(value & 0xFF);
}

void ParseDayMonthYear(LPCWSTR text, int& first, int& second, int& third)
{
    if (IsEmpty(text))
        return;
    std::wstring date(text);
    // Reads fixed positions: in "31.12.2024" the first field is "31", the second is read from
    // "12.2", where the number ends at the dot, and the third is the last four characters. An
    // empty text leaves all three numbers as they were.
    first = LeadingNumber(date.substr(0, 2));
    second = date.size() > 3 ? LeadingNumber(date.substr(3, 4)) : 0;
    third = LeadingNumber(date.size() > 4 ? date.substr(date.size() - 4) : date);
}

BOOL IsPlausibleSystemTime(const SYSTEMTIME& time)
{
    return time.wYear >= 1970 && time.wYear <= 3000 && time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 &&
           time.wDay <= 31 && time.wHour <= 23 && time.wMinute < 60 && time.wSecond < 60;
}

std::wstring ExpandedOrSame(const std::wstring& text)
{
    const DWORD capacity = 4096;
    std::vector<wchar_t> buffer(capacity, L'\0');
    const DWORD n = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), capacity);
    // When the buffer is too small, n is the size needed, so a longer expansion gives the text
    // back unexpanded.
    return n > 0 && n <= capacity ? std::wstring(buffer.data()) : text;
}

bool IsWebAddress(const std::wstring& url)
{
    std::wstring lower;
    for (wchar_t c : url)
        lower += static_cast<wchar_t>(towlower(c));
    for (const wchar_t* scheme : {L"http://", L"https://"})
    {
        const size_t n = wcslen(scheme);
        // Something must follow the scheme, and a blank, quote, tab or line break anywhere rejects
        // the address.
        if (lower.compare(0, n, scheme) == 0 && lower.size() > n)
            return url.find_first_of(L"\r\n\t \"") == std::wstring::npos;
    }
    return false;
}

// Puts the values, in order, where printf-style places stand, without formatting them: "%5d of %s"
// with "3" and "x" gives "3 of x". The values are copied as plain text, so a "%" inside one is not
// read as a place.
std::wstring FillTextPlaces(const std::wstring& text, const std::vector<std::wstring>& values)
{
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != L'%')
        {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == L'%')
        {
            out += L'%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        // A blank counts as a flag, so a literal percent sign before such a letter must be
        // doubled: "50% done" has a place in "% d".
        while (j < text.size() && wcschr(L"-+ #0123456789.", text[j]))
            ++j;
        while (j < text.size() && (text[j] == L'l' || text[j] == L'h'))
            ++j;
        // Not a place: the "%" is copied and the characters after it are read again as ordinary
        // text.
        if (j >= text.size() || !wcschr(L"sSdiuxXc", text[j]))
        {
            out += text[i];
            continue;
        }
        // A place without a value left vanishes from the text.
        if (next < values.size())
            out += values[next];
        ++next;
        // The loop's own step then passes the conversion letter at j.
        i = j;
    }
    return out;
}
