/*
 * Converts a program record to lines of text and back, in memory or through a file. Writing goes
 * from FormatLeftoverSummary through LeftoverSummaryBytes; reading goes from LeftoverSummaryText
 * into ParseLeftoverSummary, which takes line after line from a LineReader. Lines carry no field
 * names, so position alone identifies a value: the lists in the formatter and the parser must keep
 * the same order, 9 numbers and then 13 texts.
 */
#include "scanner/LeftoverSummaryFile.h"

#include <cwctype>

#include <cerrno>
#include <climits>
#include <cwchar>

#include "core/TextUtils.h"

namespace {

// Bigger files are no program record.
constexpr LONGLONG kMaxSummaryBytes = 64 * 1024 * 1024;

std::wstring Decimal(long long value)
{
    // Ample room: the longest 64-bit value, -9223372036854775808, takes 20 characters and a
    // terminator.
    wchar_t buffer[32];
    swprintf(buffer, 32, L"%lld", value);
    return buffer;
}

std::wstring UnsignedDecimal(unsigned long value)
{
    wchar_t buffer[32];
    swprintf(buffer, 32, L"%lu", value);
    return buffer;
}

// A text as one line: a line break inside it would shift every later field.
std::wstring OneLine(const std::wstring& text)
{
    // Each break character is replaced singly, so the length stays the same: a carriage return and
    // line feed pair becomes two blanks.
    std::wstring line = text;
    for (wchar_t& c : line)
        if (c == L'\r' || c == L'\n')
            c = L' ';
    return line;
}

// Hands out lines strictly front to back. A number that is refused has still used up its line, so
// the caller must give up at the first failure instead of trying again.
class LineReader
{
public:
    explicit LineReader(std::vector<std::wstring> lines) : m_lines(std::move(lines)) {}

    bool Text(std::wstring& out)
    {
        if (m_next >= m_lines.size())
            return false;
        out = m_lines[m_next++];
        return true;
    }
    bool Number(long long& out, bool isUnsigned)
    {
        std::wstring line;
        if (!Text(line) || line.empty())
            return false;
        // Only what the writer makes: digits, with a minus sign in front of a
        // signed number; no blank, no plus sign, no minus sign on an
        // unsigned one (wcstoull would take " -1" as 2^64-1).
        const size_t first = (!isUnsigned && line[0] == L'-') ? 1 : 0;
        // Also refuses a lone minus sign: there first is 1 and the line has only 1 character.
        if (first >= line.size() || !iswdigit(line[first]))
            return false;
        wchar_t* end = nullptr;
        // The conversion functions set errno on overflow but never clear it, so an old error would
        // otherwise reject a good number. The end test below refuses trailing characters, as in
        // "12x".
        errno = 0;
        out = isUnsigned ? static_cast<long long>(wcstoull(line.c_str(), &end, 10)) : wcstoll(line.c_str(), &end, 10);
        return errno == 0 && end && *end == 0 && (!isUnsigned || line[0] != L'-');
    }
    // Checks the range before narrowing: 2147483648 is refused instead of turning negative. Flags
    // read this way may hold any int, not just 0 or 1.
    bool Int(int& out)
    {
        long long v = 0;
        if (!Number(v, false) || v < INT_MIN || v > INT_MAX)
            return false;
        out = static_cast<int>(v);
        return true;
    }
    bool Dword(DWORD& out)
    {
        long long v = 0;
        if (!Number(v, true) || v > 0xFFFFFFFFLL)
            return false;
        out = static_cast<DWORD>(v);
        return true;
    }

private:
    std::vector<std::wstring> m_lines;
    size_t m_next = 0;
};

} // namespace

std::wstring FormatLeftoverSummary(const CInstalledAppData& r)
{
    const std::wstring numbers[] = {
        Decimal(r.m_b64Bit),
        Decimal(r.m_bSystemUpdate),
        Decimal(r.m_bWindowsInstaller),
        Decimal(r.m_bSystemComponent),
        UnsignedDecimal(r.m_ftInstallTime.dwLowDateTime),
        UnsignedDecimal(r.m_ftInstallTime.dwHighDateTime),
        Decimal(r.m_nSource),
        Decimal(r.m_nIconIndex),
        Decimal(static_cast<long long>(r.m_nSize)),
    };
    // Pointers, so the strings are not copied just to be listed. A field added here needs its
    // counterpart at the same place in ParseLeftoverSummary.
    const std::wstring* texts[] = {&r.m_strDisplayName, &r.m_strComments,     &r.m_strInstallDate,
                                   &r.m_strKeyPath,     &r.m_strHelpLink,     &r.m_strIconPath,
                                   &r.m_strInstallLocation, &r.m_strKeyName, &r.m_strSize,
                                   &r.m_strPublisher,   &r.m_strRootName,     &r.m_strUninstallString,
                                   &r.m_strVersion};
    std::wstring out;
    for (const std::wstring& number : numbers)
        out += number + L'\n';
    for (const std::wstring* text : texts)
        out += OneLine(*text) + L'\n';
    return out;
}

// Writes the low byte first by arithmetic, not by copying memory: 'A' (0x0041) becomes 41 00.
std::vector<BYTE> LeftoverSummaryBytes(const std::wstring& text)
{
    std::vector<BYTE> bytes;
    bytes.reserve(text.size() * 2);
    for (wchar_t c : text)
    {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>((c >> 8) & 0xFF));
    }
    return bytes;
}

BOOL WriteLeftoverSummaryFile(LPCWSTR path, const CInstalledAppData& record)
{
    const std::vector<BYTE> bytes = LeftoverSummaryBytes(FormatLeftoverSummary(record));
    // Share mode 0 keeps others from opening the file until it is closed, so nobody reads half a
    // record.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD written = 0;
    // WriteFile can succeed with fewer bytes than asked, so the count is compared too. On failure
    // the file is left in place for the caller to deal with.
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    if (!CloseHandle(file))
        ok = FALSE;
    return ok;
}

std::wstring LeftoverSummaryText(const std::vector<BYTE>& bytes)
{
    std::wstring text(bytes.size() / 2, L'\0');
    // Low byte first, the reverse of LeftoverSummaryBytes: 34 12 becomes 0x1234.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

// Fills the record as it reads, so after Invalid some fields may already be overwritten and the
// record should not be used.
LeftoverSummaryResult ParseLeftoverSummary(const std::wstring& text, CInstalledAppData& r)
{
    if (text.empty())
        return LeftoverSummaryResult::Empty;
    // Positions hold only if empty lines are kept: a record without comments has an empty line
    // there.
    LineReader in(SplitIntoLines(text));
    long long size = 0;
    // The && chain matters twice: it takes the lines in the written order, and it stops at the
    // first bad number. The size is read as signed and tested, since -1 cast to ULONGLONG would
    // become 18446744073709551615.
    const bool numbersRead = in.Int(r.m_b64Bit) && in.Int(r.m_bSystemUpdate) && in.Int(r.m_bWindowsInstaller) &&
                             in.Int(r.m_bSystemComponent) && in.Dword(r.m_ftInstallTime.dwLowDateTime) &&
                             in.Dword(r.m_ftInstallTime.dwHighDateTime) && in.Int(r.m_nSource) &&
                             in.Int(r.m_nIconIndex) && in.Number(size, false) && size >= 0;
    if (!numbersRead)
        return LeftoverSummaryResult::Invalid;
    r.m_nSize = static_cast<ULONGLONG>(size);
    for (std::wstring* field : {&r.m_strDisplayName, &r.m_strComments, &r.m_strInstallDate, &r.m_strKeyPath,
                                &r.m_strHelpLink, &r.m_strIconPath, &r.m_strInstallLocation, &r.m_strKeyName,
                                &r.m_strSize, &r.m_strPublisher, &r.m_strRootName, &r.m_strUninstallString,
                                &r.m_strVersion})
        if (!in.Text(*field))
            return LeftoverSummaryResult::Invalid;
    return LeftoverSummaryResult::Ok;
}

LeftoverSummaryResult ReadLeftoverSummaryFile(LPCWSTR path, CInstalledAppData& record)
{
    std::vector<BYTE> bytes;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
    {
        LARGE_INTEGER size = {};
        // The limit is exclusive and also keeps the size within the DWORD that ReadFile takes. A
        // file outside it leaves bytes empty and so parses as Empty, like an absent one.
        if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < kMaxSummaryBytes)
        {
            bytes.resize(static_cast<size_t>(size.QuadPart));
            DWORD read = 0;
            if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
                read = 0;
            // Cuts the buffer to what was delivered, so zero bytes left by a short read are not
            // parsed as text.
            bytes.resize(read);
        }
        CloseHandle(file);
    }
    return ParseLeftoverSummary(LeftoverSummaryText(bytes), record);
}
