// The command host's log file: timestamped lines with a level and the source
// location of the statement that wrote them.
#pragma once

#include <mutex>
#include <ostream>
#include <sstream>
#include <string>

namespace Halvex {

class HLogger {
public:
    enum Level { Debug = 0, Info = 1, Warning = 2, Error = 3, Off = 4, Unknown = 5 };

    static HLogger *instance();

    virtual void setStream(std::ostream *stream);
    virtual std::ostream *stream();
    virtual ~HLogger();
    virtual void setFile(const std::string &fileName);
    virtual std::string levelName(int level);
    virtual int levelFromName(const std::string &name);
    virtual void setLevel(int level);
    virtual int level();
    virtual std::string timestamp();

    // True when a line of this level would reach the file; callers test it
    // before building a message, so disabled logging costs nothing.
    bool enabled(int messageLevel) const { return m_stream && m_level <= messageLevel; }

    template <typename... Pieces>
    void log(int messageLevel, int line, const char *file, const Pieces &...pieces)
    {
        if (!enabled(messageLevel))
            return;
        std::ostringstream text;
        (text << ... << pieces);
        writeLine(messageLevel, line, file, text.str());
    }

private:
    HLogger() = default;
    void openFile();
    void writeLine(int messageLevel, int line, const char *file, const std::string &message);

    std::ostream *m_stream = nullptr;
    int m_level = Off;
    std::mutex m_mutex;
    std::string m_fileName;
};

// The file part of a source path (after its last slash or backslash).
const char *sourceBaseName(const char *path);

} // namespace Halvex

#define HLOG(level, ...)                                                                     \
    do {                                                                                     \
        ::Halvex::HLogger *hlog_ = ::Halvex::HLogger::instance();                            \
        if (hlog_->enabled(level))                                                           \
            hlog_->log(level, __LINE__, __FILE__, __VA_ARGS__);                              \
    } while (0)
#define HLOG_DEBUG(...) HLOG(::Halvex::HLogger::Debug, __VA_ARGS__)
#define HLOG_INFO(...) HLOG(::Halvex::HLogger::Info, __VA_ARGS__)
#define HLOG_WARNING(...) HLOG(::Halvex::HLogger::Warning, __VA_ARGS__)
#define HLOG_ERROR(...) HLOG(::Halvex::HLogger::Error, __VA_ARGS__)
#define HLOG_IN() HLOG_DEBUG("IN")
#define HLOG_OUT() HLOG_DEBUG("OUT")
