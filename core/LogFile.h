// Diagnostic log of the uninstaller programs: logFile.znlog in
// %LOCALAPPDATA%\ZN Kaju Group\Kaju Uninstaller (beside the executable when
// the system names no local application-data folder).
//
// LogPrint stamps a line with the local time and queues it; a writer thread
// appends queued lines every 50 ms and moves the file to "logFile.znlog_old"
// once it passes 10,000,000 bytes. General\"Log Level": 0 off, 1 errors,
// 2 warnings, 3 everything.
#pragma once

#include <windows.h>

#include <string>

// Log levels.
enum : int
{
    LOG_LEVEL_OFF = 0,
    LOG_LEVEL_ERROR = 1,
    LOG_LEVEL_WARNING = 2,
    LOG_LEVEL_INFO = 3,
};

// The file is moved to the "_old" name once it is larger than this.
constexpr ULONGLONG LogFileRotateBytes = 10000000;

// The log folder (created with its missing levels). KajuUnin keeps it for the
// logger; both builds also return it.
void ResolveDataFolder(std::wstring& out);

// Reads "Log Level" (1 written when missing; above 3 rewritten as 1), sets the
// level in effect and starts the writer thread. Once per process.
void StartLogger();

// Stops the writer after it has written every queued line. Lines logged
// afterwards are dropped, also those of prints that were under way. Safe
// without a StartLogger, twice, and while other threads print.
void StopLogger();

// The formatters behind LogPrint; callers use LogPrint.
namespace logfile_detail {
void LogPrintLine(int level, LPCWSTR sourceName, int line, LPCWSTR format, ...);
void LogPrintLine(int level, const char* sourceName, int line, LPCWSTR format, ...);
} // namespace logfile_detail

// Queues one line when the level in effect is nonzero and level is not above
// it. The format is printf-style with wide strings for %s; the message is cut
// to 1023 characters. The format is a string literal of the program: text
// from elsewhere (a path, a name, a language text) goes in as an argument,
// "%s", so that a "%" of its own is never read as a conversion. A pointer or
// a writable buffer as the format does not compile; a class object (a
// std::wstring) as an argument does not either.
template <size_t N, typename... Args>
inline void LogPrint(int level, LPCWSTR sourceName, int line, const wchar_t (&format)[N], Args... args)
{
    logfile_detail::LogPrintLine(level, sourceName, line, format, args...);
}
// The same with an 8-bit source name such as __FILE__ (its file name is used).
template <size_t N, typename... Args>
inline void LogPrint(int level, const char* sourceName, int line, const wchar_t (&format)[N], Args... args)
{
    logfile_detail::LogPrintLine(level, sourceName, line, format, args...);
}
template <size_t N, typename... Args>
void LogPrint(int level, LPCWSTR sourceName, int line, wchar_t (&format)[N], Args... args) = delete;
template <size_t N, typename... Args>
void LogPrint(int level, const char* sourceName, int line, wchar_t (&format)[N], Args... args) = delete;

// Level in effect (0 before StartLogger). SetLogLevelInEffect applies a level
// changed while the program runs (it does not write the setting).
int GetLogLevelInEffect();
void SetLogLevelInEffect(int level);

// Path of the current log file (empty before StartLogger).
std::wstring GetLogFilePath();

// Writing passes since StartLogger that found the log file held by another
// program (the lines waited for a later pass).
LONG GetLogFileBusyPasses();

// How LogPrint reads the local time for a line's stamp (GetLocalTime by
// default; nullptr restores it). Tests give a fixed time.
using LogClock = void (*)(SYSTEMTIME& now);
void SetLogClock(LogClock clock);

// Logs (level 3) one step of the program's start-up with the milliseconds
// since the process was created, so the log shows where start-up time goes.
void LogStartupStep(LPCWSTR step);
