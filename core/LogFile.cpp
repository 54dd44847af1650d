#include "core/LogFile.h"

#include "core/deletion/DeletionGuard.h"
#include "core/FilesAndFolders.h"
#include "core/SettingsStore.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

namespace {

const wchar_t* const LogFolderBelowAppData = L"\\ZN Kaju Group\\Kaju Uninstaller";
const wchar_t* const LogFileName = L"\\logFile.znlog";
const wchar_t* const OldLogSuffix = L"_old";
const DWORD WriterPauseMs = 50;
// Passes the stopping writer makes at most to empty the queue while another
// process holds the file.
const int FinalPassAttempts = 40;
const size_t MessageChars = 1024;

// The queue's lock lives as long as the process: a print that passed its
// level test just before StopLogger may still enter it afterwards, and
// StopLogger may run without StartLogger, so it is never deleted.
struct ProcessLock
{
    CRITICAL_SECTION section;
    ProcessLock() { InitializeCriticalSection(&section); }
};

CRITICAL_SECTION* QueueLock()
{
    static ProcessLock lock;
    return &lock.section;
}

// Process-wide logger state. The level is read without the lock for the
// quick test in LogPrint and changed only under it; Queue and Running are
// used only under it. Start and stop are serialised by LifecycleLock.
volatile LONG LevelInEffect = 0;
bool Running = false;
std::deque<std::wstring> Queue;
std::wstring LogPath;
std::wstring DataFolder;
volatile LONG StopRequested = 0;
volatile LONG BusyPasses = 0;
HANDLE WriterThread = nullptr;
std::mutex LifecycleLock;

void ReadLocalTime(SYSTEMTIME& now)
{
    GetLocalTime(&now);
}

LogClock volatile Clock = &ReadLocalTime;

// 8-bit text as a text-mode stream writes it: the ANSI code page ('?' for
// what it cannot show) and CR LF for every line feed.
std::string ToLogText(const std::wstring& line)
{
    std::wstring crlf;
    crlf.reserve(line.size() + 2);
    for (size_t i = 0; i < line.size(); ++i)
    {
        if (line[i] == L'\n' && (i == 0 || line[i - 1] != L'\r'))
            crlf += L'\r';
        crlf += line[i];
    }
    crlf += L"\r\n";
    int bytes = WideCharToMultiByte(CP_ACP, 0, crlf.c_str(), static_cast<int>(crlf.size()), nullptr, 0, "?", nullptr);
    std::string text(bytes > 0 ? bytes : 0, '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_ACP, 0, crlf.c_str(), static_cast<int>(crlf.size()), &text[0], bytes, "?", nullptr);
    return text;
}

// Moves a file that has grown past the limit to the "_old" name. When that
// fails the file keeps growing until a later pass manages it.
void RotateIfTooLarge(ULONGLONG length)
{
    if (length <= LogFileRotateBytes)
        return;
    std::wstring oldPath = LogPath + OldLogSuffix;
    // The guard has the last word on the old file too (no line is written
    // about it here: this runs inside the writer's pass).
    if (GetFileAttributesW(oldPath.c_str()) != INVALID_FILE_ATTRIBUTES)
        DeleteOwnFile(oldPath, false);
    MoveFileW(LogPath.c_str(), oldPath.c_str());
}

// The data folder is the user's to change, and the writer may run elevated:
// a linked folder or log file (junction, symbolic link) would take the lines
// and the rotation wherever it points.
bool LogPathIsLinked()
{
    return IsLinkPath(DataFolder) || IsLinkPath(LogPath) || IsLinkPath(LogPath + OldLogSuffix);
}

// One writing pass under the lock: every queued line is appended when the
// file can be opened; otherwise the lines wait for the next pass. Lines for
// a linked log file are dropped.
void WritePass()
{
    EnterCriticalSection(QueueLock());
    if (!Queue.empty() && LogPathIsLinked())
        Queue.clear();
    if (!Queue.empty())
    {
        HANDLE file = CreateFileW(LogPath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            InterlockedIncrement(&BusyPasses);
        else
        {
            while (!Queue.empty())
            {
                std::string text = ToLogText(Queue.front());
                SetFilePointer(file, 0, nullptr, FILE_END);
                DWORD written = 0;
                WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
                Queue.pop_front();
            }
            LARGE_INTEGER length = {};
            GetFileSizeEx(file, &length);
            CloseHandle(file);
            RotateIfTooLarge(static_cast<ULONGLONG>(length.QuadPart));
        }
    }
    LeaveCriticalSection(QueueLock());
}

bool QueueIsEmpty()
{
    EnterCriticalSection(QueueLock());
    bool empty = Queue.empty();
    LeaveCriticalSection(QueueLock());
    return empty;
}

bool LevelPasses(int level)
{
    int inEffect = static_cast<int>(InterlockedCompareExchange(&LevelInEffect, 0, 0));
    return inEffect != 0 && level <= inEffect;
}

DWORD WINAPI WriterMain(LPVOID)
{
    while (!InterlockedCompareExchange(&StopRequested, 0, 0))
    {
        WritePass();
        Sleep(WriterPauseMs);
    }
    // Lines queued during the last pause are written too.
    for (int attempt = 0; attempt < FinalPassAttempts; ++attempt)
    {
        WritePass();
        if (QueueIsEmpty())
            break;
        Sleep(WriterPauseMs);
    }
    return 0;
}

void QueueLine(int level, LPCWSTR sourceName, int line, LPCWSTR format, va_list args)
{
    SYSTEMTIME now = {};
    Clock(now);
    wchar_t prefix[512];
    _snwprintf(prefix, 511, L"[%02d.%02d.%04d %02d:%02d:%02d.%04d] (%s %d) ", now.wDay, now.wMonth, now.wYear,
               now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, sourceName ? sourceName : L"", line);
    prefix[511] = L'\0';
    wchar_t message[MessageChars];
    _vsnwprintf(message, MessageChars - 1, format ? format : L"", args);
    message[MessageChars - 1] = L'\0';
    std::wstring text = std::wstring(prefix) + message;
    // Tested again under the lock: the logger may have stopped meanwhile,
    // and a line queued then would wait for the next start.
    EnterCriticalSection(QueueLock());
    if (Running && LevelPasses(level))
        Queue.push_back(std::move(text));
    LeaveCriticalSection(QueueLock());
}

} // namespace

void ResolveDataFolder(std::wstring& out)
{
    std::wstring folder;
    if (GetLocalAppDataFolder(folder))
        folder += LogFolderBelowAppData;
    else
        GetExeFolder(folder);
    if (folder.size() >= PathBufferChars)
        folder.resize(PathBufferChars - 1);
    CreateDirectoryRecursive(folder.c_str());
    DataFolder = folder;
    out = folder;
}

void StartLogger()
{
    std::lock_guard<std::mutex> lifecycle(LifecycleLock);
    // A second start would start a second writer.
    if (WriterThread)
        return;
    std::wstring folder;
    ResolveDataFolder(folder);
    LogPath = folder + LogFileName;

    DWORD level = LOG_LEVEL_ERROR;
    if (!ReadSettingDword(L"General\\", L"Log Level", level))
        WriteSettingDword(L"General\\", L"Log Level", level);
    if (level > LOG_LEVEL_INFO)
    {
        level = LOG_LEVEL_ERROR;
        WriteSettingDword(L"General\\", L"Log Level", level);
    }

    InterlockedExchange(&StopRequested, 0);
    InterlockedExchange(&BusyPasses, 0);
    WriterThread = CreateThread(nullptr, 0, WriterMain, nullptr, 0, nullptr);
    if (!WriterThread)
        return;
    EnterCriticalSection(QueueLock());
    Running = true;
    InterlockedExchange(&LevelInEffect, static_cast<LONG>(level));
    LeaveCriticalSection(QueueLock());
}

void StopLogger()
{
    std::lock_guard<std::mutex> lifecycle(LifecycleLock);
    // Later lines are dropped rather than queued for a writer that is gone;
    // a print already past its level test finds Running cleared under the
    // lock.
    EnterCriticalSection(QueueLock());
    Running = false;
    InterlockedExchange(&LevelInEffect, 0);
    LeaveCriticalSection(QueueLock());
    InterlockedExchange(&StopRequested, 1);
    if (WriterThread)
    {
        WaitForSingleObject(WriterThread, INFINITE);
        CloseHandle(WriterThread);
        WriterThread = nullptr;
    }
    EnterCriticalSection(QueueLock());
    Queue.clear();
    LeaveCriticalSection(QueueLock());
}

void logfile_detail::LogPrintLine(int level, LPCWSTR sourceName, int line, LPCWSTR format, ...)
{
    if (!LevelPasses(level))
        return;
    va_list args;
    va_start(args, format);
    QueueLine(level, sourceName, line, format, args);
    va_end(args);
}

void logfile_detail::LogPrintLine(int level, const char* sourceName, int line, LPCWSTR format, ...)
{
    if (!LevelPasses(level))
        return;
    std::wstring source;
    if (sourceName)
    {
        const char* name = sourceName;
        for (const char* p = sourceName; *p; ++p)
            if (*p == '\\' || *p == '/')
                name = p + 1;
        while (*name)
            source += static_cast<wchar_t>(static_cast<unsigned char>(*name++));
    }
    va_list args;
    va_start(args, format);
    QueueLine(level, source.c_str(), line, format, args);
    va_end(args);
}

int GetLogLevelInEffect()
{
    return static_cast<int>(InterlockedCompareExchange(&LevelInEffect, 0, 0));
}

void SetLogLevelInEffect(int level)
{
    // Only a running logger has a writer for the lines.
    EnterCriticalSection(QueueLock());
    if (Running)
        InterlockedExchange(&LevelInEffect, level);
    LeaveCriticalSection(QueueLock());
}

std::wstring GetLogFilePath()
{
    return LogPath;
}

LONG GetLogFileBusyPasses()
{
    return InterlockedCompareExchange(&BusyPasses, 0, 0);
}

void SetLogClock(LogClock clock)
{
    Clock = clock ? clock : &ReadLocalTime;
}

void LogStartupStep(LPCWSTR step)
{
    if (!LevelPasses(LOG_LEVEL_INFO))
        return;
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    const ULONGLONG ms = (ticks(now) - ticks(created)) / 10000;
    LogPrint(LOG_LEVEL_INFO, L"startup", 0, L"start-up: %s at %lu ms", step, static_cast<unsigned long>(ms));
}
