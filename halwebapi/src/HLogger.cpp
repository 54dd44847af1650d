/*
 * Appends timestamped lines to one stream that the logger owns. A file name and a level from Debug
 * to Error may be set in either order: whichever comes second opens the file, and a level outside
 * that range closes it. Messages joined by log() end in writeLine(), which writes and flushes them
 * under the mutex.
 */
#include "HLogger.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace Halvex {

namespace {
// Indexed by level, so the order must follow the enum from Debug (0) to Error (3).
const char *const kLevelNames[] = {"Debug", "Info", "Warning", "Error"};
bool isWritingLevel(int level) { return level >= HLogger::Debug && level <= HLogger::Error; }
} // namespace

HLogger *HLogger::instance()
{
    // Never destroyed: the file stays open until the process ends.
    static HLogger *logger = new HLogger();
    return logger;
}

HLogger::~HLogger() { setStream(nullptr); }

void HLogger::setStream(std::ostream *stream)
{
    // The previous stream is deleted here, so callers hand over a heap object and must not pass
    // the stream already held.
    delete m_stream;
    m_stream = stream;
}

std::ostream *HLogger::stream() { return m_stream; }

void HLogger::setFile(const std::string &fileName)
{
    if (fileName == m_fileName)
        return;
    setStream(nullptr);
    m_fileName = fileName;
    if (isWritingLevel(m_level))
        openFile();
}

std::string HLogger::levelName(int level)
{
    return isWritingLevel(level) ? kLevelNames[level] : "";
}

int HLogger::levelFromName(const std::string &name)
{
    for (int level = Debug; level <= Error; ++level) {
        if (name == kLevelNames[level])
            return level;
    }
    return Unknown;
}

void HLogger::setLevel(int level)
{
    m_level = level;
    if (isWritingLevel(level)) {
        if (!m_stream && !m_fileName.empty())
            openFile();
    } else {
        setStream(nullptr);
    }
}

int HLogger::level() { return m_level; }

std::string HLogger::timestamp()
{
    using namespace std::chrono;
    // Counted in units of 100 ns. For 1.234567 s this is 12345670: dividing by 10000000 gives
    // second 1, and 12345670 / 10000 % 1000 gives the milliseconds, 234.
    const long long units = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() * 10;
    const std::time_t seconds = static_cast<std::time_t>(units / 10000000);
    std::tm local{};
    localtime_s(&local, &seconds);
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S:", &local);
    std::snprintf(text + length, sizeof text - length, "%03d", static_cast<int>((units / 10000) % 1000));
    return text;
}

void HLogger::openFile()
{
    // Append in text mode; the C runtime leaves the file shared for reading and writing.
    setStream(new std::ofstream(m_fileName, std::ios::out | std::ios::app));
}

void HLogger::writeLine(int messageLevel, int line, const char *file, const std::string &message)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Tested again under the lock, because enabled() looked at the stream before the lock was
    // taken.
    if (!m_stream)
        return;
    *m_stream << "[" << timestamp() << "][" << levelName(messageLevel) << "] "
              << "[" << line << ":" << sourceBaseName(file) << "] " << message << "\n";
    m_stream->flush();
}

// Returns a pointer into path, not a copy: "src/a.cpp" gives "a.cpp", and a path without
// separators comes back whole.
const char *sourceBaseName(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p; ++p) {
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    return name;
}

} // namespace Halvex
