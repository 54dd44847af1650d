/*
 * Turns a hand-over file into a HandOverAppRecord in three stages: raw bytes, UTF-16 text, then
 * fields taken by position. ReadHandOverAppRecord runs the whole path, and a file that gives no
 * bytes travels on as empty text, so it ends as Empty rather than as an error of its own. The
 * lines carry no names, so the reading order is the format and must match the writer's.
 */
#include "shell/HandOverAppRecord.h"
#include "core/TextUtils.h"
#include <cerrno>
#include <climits>
#include <cwchar>

namespace {

class LineReader {
public:
    explicit LineReader(std::vector<std::wstring> lines) : m_lines(std::move(lines)) {}
    bool Text(std::wstring &out)
    {
        if (m_next >= m_lines.size())
            return false;
        out = m_lines[m_next++];
        return true;
    }
    // Uses up a line even when it is refused. errno catches overflow and the end pointer catches
    // trailing characters, so "12x" fails. The minus test is needed because wcstoull accepts "-1"
    // and wraps it to a huge value.
    bool Number(long long &out, bool isUnsigned)
    {
        std::wstring line;
        if (!Text(line) || line.empty())
            return false;
        wchar_t *end = nullptr;
        errno = 0;
        out = isUnsigned ? static_cast<long long>(wcstoull(line.c_str(), &end, 10)) : wcstoll(line.c_str(), &end, 10);
        return errno == 0 && end && *end == 0 && (!isUnsigned || line[0] != L'-');
    }
    bool Int(int &out)
    {
        long long v = 0;
        if (!Number(v, false) || v < INT_MIN || v > INT_MAX)
            return false;
        out = static_cast<int>(v);
        return true;
    }
    bool Dword(DWORD &out)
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

std::wstring HandOverBytesToText(const std::vector<unsigned char> &bytes)
{
    std::wstring text(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<wchar_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

HandOverReadResult ParseHandOverAppRecord(const std::wstring &text, HandOverAppRecord &r)
{
    if (text.empty())
        return HandOverReadResult::Empty;
    LineReader in(SplitIntoLines(text));
    long long size = 0;
    // The && chain stops at the first bad line, leaving the fields before it already written to r;
    // callers should use the record only on Ok.
    bool ok = in.Int(r.is64Bit) && in.Int(r.isSystemUpdate) && in.Int(r.isWindowsInstaller) &&
              in.Int(r.isSystemComponent) && in.Dword(r.installTime.dwLowDateTime) &&
              in.Dword(r.installTime.dwHighDateTime) && in.Int(r.helperValue) && in.Int(r.iconIndex) &&
              in.Number(size, false);
    if (!ok)
        return HandOverReadResult::Invalid;
    r.size = size;
    // An empty line is a valid text here; only running out of lines is Invalid.
    for (std::wstring *field : {&r.displayName, &r.comments, &r.installDateText, &r.keyPath, &r.helpLink,
                                &r.iconFile, &r.installFolder, &r.keyName, &r.sizeText, &r.publisher,
                                &r.rootKeyName, &r.uninstallCommand, &r.version})
        if (!in.Text(*field))
            return HandOverReadResult::Invalid;
    return HandOverReadResult::Ok;
}

HandOverReadResult ReadHandOverAppRecord(const std::wstring &path, HandOverAppRecord &record)
{
    std::vector<unsigned char> bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size = {};
        // An empty file, or one of 64 MB or more, is not read and so counts as Empty.
        if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < 64 * 1024 * 1024) {
            bytes.resize(static_cast<size_t>(size.QuadPart));
            DWORD read = 0;
            if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
                read = 0;
            bytes.resize(read);
        }
        CloseHandle(file);
    }
    return ParseHandOverAppRecord(HandOverBytesToText(bytes), record);
}
