#pragma once
// The dialog's log, rideve.log in the process's current directory. Every
// entry starts on a new line with "dd/mm HH:MM:SS "; a file above 50,000
// bytes is emptied before the next entry.
#include <cstdint>
#include <string>

namespace qrd {

inline constexpr uint64_t kLogSizeLimit = 50000;
inline constexpr size_t kLogEntryLimit = 5000;  // longer entries are cut

// Extra ("verbose") entries are written when the flag is 1 or 2.
void SetVerbose(int level);
int VerboseLevel();
bool IsVerbose();

// The flag that the "debug" setting gives: 1 or 2 for exactly "1" or "2", else 0.
int VerboseLevelFromSetting(const std::string& debug);

std::wstring LogFilePath();

// Writes one entry (printf rules); an entry that cannot be written is dropped.
void AppendLogLine(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(gnu_printf, 1, 2)))
#endif
    ;

} // namespace qrd
