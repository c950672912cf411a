#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

namespace boost {
class mutex;
}

#define SCO_REVISION "16801"

namespace zarn {
namespace sco {

// One log statement. Build it as one expression; the line is written (or handed
// to the writer thread of its log type) when the temporary is destroyed:
//   Logger().add("Engine", __FILE__, __LINE__, SCO_REVISION, Logger::ERROR, Logger::MAIN_LOG) << "text";
// The SCO_LOG macros below do exactly that.
class Logger
{
public:
    enum Level : int32_t
    {
        TRACE = 0,
        DEBUG = 1,
        INFO = 2,
        WARNING = 3,
        ERROR = 4,
        FATAL = 5
    };

    enum LogTypes : int32_t
    {
        MAIN_LOG = 0,         // "log.txt"
        COMM_LOG = 1,         // "log-comm.txt"
        SERVICE_LOG = 2,      // "log-comm-service.txt"
        FILE_MANAGER_LOG = 3, // "log_LogfileManager.txt"
        SCRP_LOG = 4,         // "log_scrp.txt"
        PAY_LOG = 5,          // "log-comm-pay.txt"
        DORVANEL_LOG = 6      // "log-comm-dorvanel.txt"
    };

    Logger();
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Where a statement stands, worked out once per statement (see the macros):
    // the label of its source file and that label's width (0 for a file
    // outside the workspace, which is named in full and widens nothing).
    struct Site
    {
        explicit Site(const char* sourcePath);
        std::string label;
        unsigned width;
    };

    std::ostringstream& add(const std::string& component, const std::string& sourcePath, int line,
                            const std::string& revision, const Level& level, LogTypes logType);
    // The same for a statement of the macros.
    std::ostringstream& add(const Site& site, int line, Level level, LogTypes logType);
    std::ostringstream& add(const std::string& component, const std::string& sourcePath, int line,
                            const std::string& revision, const Level& level, bool mainLog);

    // Settings, applied during start-up.
    static void setReportLevel(const Level& level);
    static Level getReportLevel();
    static void setReportLevelString(const std::string& levelName);
    static void setCharacterLimit(const unsigned& limit);
    static unsigned getCharacterLimit();
    static void enableThreading(const bool& enabled);
    static bool isThreadingEnabled();
    static void setLogBaseDirPath(const std::string& path);
    static std::string getLogBaseDirPath();
    static void setLogFileName(const LogTypes& logType, const std::string& fileName);
    static void updateLogPath(const LogTypes& logType);

    // Queries used by the log-file manager.
    static bool init();
    static boost::mutex* getMutex(LogTypes logType);
    static std::string getLogFilePath(bool withExtension, LogTypes logType);
    static std::string getLogFileName(bool withExtension, LogTypes logType);
    static bool closeFileStream(LogTypes logType, bool lockMutex, std::string& errorText);

    // Failures of the main log's own writer go to standard error, at most one
    // notice per interval (10 s); setting the interval starts a new one.
    static void setMainLogFailureNoticeInterval(unsigned milliseconds);

    // Waits (bounded) until every line queued so far has been written.
    static bool flush(unsigned timeoutMs = 5000);

    // Runs on the writer thread of the log type; writes and flushes one line.
    static void writeThreaded(std::string text, LogTypes logType);
    // The same; flushes only when told (the writer's queue is empty).
    static void writeThreadedLine(const std::string& text, LogTypes logType, bool flushNow);
    // Flushes what the writer of the log type has written.
    static void flushFile(LogTypes logType);

    static std::string generateLogHeader();
    static std::string getWorkspacePath();
    static std::string levelText(Level level);

    // For the statement macros: the level test made before any text is built.
    // A dropped statement of a log with the full prefix still widens the label
    // column as its label would (labelWidth of its source path, 0 when it has
    // none), so the lines written keep the same columns.
    static bool dropped(Level level, LogTypes logType, unsigned labelWidth)
    {
        if (static_cast<int32_t>(level) >= s_reportLevel.load(std::memory_order_relaxed))
        {
            return false;
        }
        if ((logType == MAIN_LOG || logType == FILE_MANAGER_LOG) &&
            labelWidth > s_currentIndent.load(std::memory_order_relaxed))
        {
            widenIndent(labelWidth);
        }
        return true;
    }
    static unsigned labelWidth(const char* sourcePath);

    // Turns the statement's stream into void, so that both arms of the macro's
    // test have one type.
    struct Voidify
    {
        void operator&(std::ostream&) {}
    };

private:
    static std::string generateTimestamp();
    static void widenIndent(unsigned width);
    // The common start of both forms of add; false for the log types whose
    // lines carry no source label (their prefix is written already).
    bool begin(Level level, LogTypes logType);
    void addLabel(const std::string& label, bool known, int line, Level level);
    void write();

    // Constant-initialised, so statements made before main see them.
    static std::atomic<int32_t> s_reportLevel;
    static std::atomic<unsigned> s_currentIndent; // widest label so far; only grows

    Level m_level;
    std::ostringstream m_stream;
    LogTypes m_logType;
};

} // namespace sco
} // namespace zarn

// Below the report level nothing of the statement is evaluated, not even its
// component or message; its label width is worked out once per statement.
// A written statement takes its label, also made once per statement; the
// component names the statement in the source only (never in the line).
#define SCO_LOG_T(component, level, logType)                                                                    \
    ::zarn::sco::Logger::dropped(::zarn::sco::Logger::level, (logType), [] {                                     \
        static const unsigned sco_label_width = ::zarn::sco::Logger::labelWidth(__FILE__);                      \
        return sco_label_width;                                                                                  \
    }())                                                                                                         \
        ? (void)0                                                                                                \
        : ::zarn::sco::Logger::Voidify() &                                                                       \
              (static_cast<void>(sizeof(component)),                                                             \
               ::zarn::sco::Logger().add(                                                                         \
                   []() -> const ::zarn::sco::Logger::Site& {                                                     \
                       /* never destroyed: writer threads still log while the process exits */                    \
                       static const ::zarn::sco::Logger::Site& sco_site = *new ::zarn::sco::Logger::Site(__FILE__); \
                       return sco_site;                                                                           \
                   }(),                                                                                           \
                   __LINE__, ::zarn::sco::Logger::level, (logType)))
#define SCO_LOG(component, level) SCO_LOG_T(component, level, ::zarn::sco::Logger::MAIN_LOG)
