/*
 * Appends time-stamped entries to the log, opening and closing the file for each one, so no handle
 * is held between entries. AppendLogLine formats the text, gets a handle placed at the end of the
 * file and writes stamp and text together. The atomic verbose level is the only shared state;
 * callers ask for it themselves, as entries are not filtered here.
 */
#include "qrdsobre/LogFile.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

namespace qrd {

namespace {

std::atomic<int> g_verbose{0};

HANDLE OpenLog(DWORD disposition)
{
    return CreateFileW(LogFilePath().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens the log for appending; a file grown beyond the limit starts afresh.
HANDLE OpenLogForEntry()
{
    HANDLE file = OpenLog(OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) > kLogSizeLimit) {
        // The first handle must go before the reopening, because its share mode admits no second
        // writer. A file of exactly 50,000 bytes is still kept.
        CloseHandle(file);
        file = OpenLog(CREATE_ALWAYS);
        if (file == INVALID_HANDLE_VALUE)
            return file;
    }
    SetFilePointer(file, 0, nullptr, FILE_END);
    return file;
}

std::string TimeStamp()
{
    time_t now = time(nullptr);
    struct tm local{};
    localtime_s(&local, &now);
    char stamp[32];
    strftime(stamp, sizeof stamp, "\r\n%d/%m %H:%M:%S ", &local);
    return stamp;
}

void WriteAll(HANDLE file, const std::string& bytes)
{
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace

void SetVerbose(int level) { g_verbose = level; }
int VerboseLevel() { return g_verbose; }
bool IsVerbose() { return g_verbose != 0; }

int VerboseLevelFromSetting(const std::string& debug)
{
    if (debug == "1")
        return 1;
    if (debug == "2")
        return 2;
    return 0;
}

std::wstring LogFilePath()
{
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(n, L'\0');
    // The first call counts the NUL and the second does not, so this resize trims it.
    dir.resize(GetCurrentDirectoryW(n, dir.data()));
    if (dir.empty() || dir.back() != L'\\')
        dir += L'\\';
    return dir + L"rideve.log";
}

void AppendLogLine(const char* format, ...)
{
    std::vector<char> area(kLogEntryLimit);
    va_list args;
    va_start(args, format);
    int n = vsnprintf(area.data(), area.size(), format, args);
    va_end(args);
    // When formatting fails, the bare format text is logged instead.
    std::string entry = n < 0 ? std::string(format) : std::string(area.data());

    HANDLE file = OpenLogForEntry();
    if (file == INVALID_HANDLE_VALUE)
        return;
    WriteAll(file, TimeStamp() + entry);
    CloseHandle(file);
}

} // namespace qrd
