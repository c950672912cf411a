#pragma once

#include <cstdint>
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

    std::ostringstream& add(const std::string& component, const std::string& sourcePath, int line,
                            const std::string& revision, const Level& level, LogTypes logType);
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

    // Runs on the writer thread of the log type.
    static void writeThreaded(std::string text, LogTypes logType);

    static std::string generateLogHeader();
    static std::string getWorkspacePath();
    static std::string levelText(Level level);

private:
    static std::string generateTimestamp();
    void write();

    Level m_level;
    std::ostringstream m_stream;
    LogTypes m_logType;
};

} // namespace sco
} // namespace zarn

#define SCO_LOG_T(component, level, logType)                                                           \
    ::zarn::sco::Logger().add((component), __FILE__, __LINE__, SCO_REVISION, ::zarn::sco::Logger::level, \
                              (logType))
#define SCO_LOG(component, level) SCO_LOG_T(component, level, ::zarn::sco::Logger::MAIN_LOG)
