#include "LibLogger/Source/Logger.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibUtilities/Source/Time.h"

namespace zarn {
namespace sco {

namespace fs = boost::filesystem;

namespace {

const char* const kProduct = "LOMBRIX";
const char* const kVersion = "6.3.28.0";

// Writer of one log type: keeps its file open between lines and notices when
// the file under it was renamed, deleted or replaced. Lines reach it through
// a queue that the writer empties a batch at a time: a statement only moves
// its text in, and the writer is woken only when it waits for work.
class WorkClassLog
{
public:
    WorkClassLog(const std::string& name, Logger::LogTypes type)
        : m_fileStream(newStream())
        , m_name(name)
        , m_type(type)
    {
        m_thread = boost::thread([this] { workerThread(); });
    }

    // Lines still queued are written before the thread ends: the last lines of
    // a clean stop are the ones people read after a failure.
    ~WorkClassLog() { stopAndDrain(); }

    void stopAndDrain()
    {
        {
            // After this nothing more is queued, and the writer ends once it
            // has run everything that was.
            boost::lock_guard<boost::mutex> lock(m_queueMutex);
            if (m_stop)
            {
                return;
            }
            m_stop = true;
        }
        m_wake.notify_one();
        if (!m_thread.try_join_for(boost::chrono::seconds(5)))
        {
            {
                boost::lock_guard<boost::mutex> lock(m_queueMutex);
                m_abandon = true;
            }
            m_wake.notify_one();
            m_thread.interrupt();
            m_thread.join();
        }
    }

    // Queues a line (taking the text); false once stopping, the text left to
    // the caller.
    bool postLine(std::string& text)
    {
        Item item;
        item.line.swap(text);
        if (!enqueue(item))
        {
            text.swap(item.line);
            return false;
        }
        return true;
    }

    // Runs the task on the writer after every line queued before it.
    bool postTask(std::function<void()> task)
    {
        Item item;
        item.task = std::move(task);
        return enqueue(item);
    }

    // The identity of the file the stream was opened on, to notice a file
    // moved or replaced under it with one stat of the path.
    void rememberFile(const std::string& path)
    {
        struct stat info{};
        if (::stat(path.c_str(), &info) == 0)
        {
            m_fileDevice = info.st_dev;
            m_fileInode = info.st_ino;
        }
        else
        {
            m_fileDevice = 0;
            m_fileInode = 0;
        }
    }
    bool isOpenFile(const struct stat& info) const
    {
        return info.st_dev == m_fileDevice && info.st_ino == m_fileInode;
    }

    static std::shared_ptr<std::ofstream> newStream()
    {
        auto stream = std::make_shared<std::ofstream>();
        stream->exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
        return stream;
    }

    std::shared_ptr<std::ofstream> m_fileStream; // used under the log type's mutex
    dev_t m_fileDevice = 0;                       // under the log type's mutex
    ino_t m_fileInode = 0;                        // under the log type's mutex

private:
    // A line to write, or a task (flush) to run in its place in the queue.
    struct Item
    {
        std::string line;
        std::function<void()> task;
    };

    bool enqueue(Item& item)
    {
        bool wake = false;
        {
            boost::lock_guard<boost::mutex> lock(m_queueMutex);
            if (m_stop)
            {
                return false;
            }
            m_queue.push_back(std::move(item));
            wake = m_waiting;
            m_waiting = false;
        }
        if (wake)
        {
            m_wake.notify_one();
        }
        return true;
    }

    void workerThread()
    {
        std::vector<Item> batch;
        for (;;)
        {
            try
            {
                {
                    boost::unique_lock<boost::mutex> lock(m_queueMutex);
                    while (m_queue.empty() && !m_stop)
                    {
                        m_waiting = true;
                        m_wake.wait(lock);
                    }
                    m_waiting = false;
                    if (m_abandon || m_queue.empty())
                    {
                        return; // stopped, and everything queued is written
                    }
                    batch.swap(m_queue);
                }
                runBatch(batch);
            }
            catch (const boost::thread_interrupted&)
            {
                return;
            }
        }
    }

    // Writes the lines of a batch in order; the file is flushed after the
    // last one when nothing more has been queued meanwhile.
    void runBatch(std::vector<Item>& batch)
    {
        for (std::size_t i = 0; i < batch.size(); ++i)
        {
            bool lastQueued = false;
            if (i + 1 == batch.size())
            {
                boost::lock_guard<boost::mutex> lock(m_queueMutex);
                if (m_abandon)
                {
                    break;
                }
                lastQueued = m_queue.empty();
            }
            runItem(batch[i], lastQueued);
        }
        batch.clear();
    }

    void runItem(Item& item, bool lastQueued)
    {
        try
        {
            if (item.task)
            {
                item.task();
            }
            else
            {
                Logger::writeThreadedLine(item.line, m_type, lastQueued);
            }
        }
        catch (const boost::thread_interrupted&)
        {
            throw;
        }
        catch (const std::exception& e)
        {
            std::cout << std::endl
                      << "Unexpected exception: " << e.what() << " caught in worker thread for " << m_name
                      << std::endl;
        }
        catch (...)
        {
            std::cout << std::endl
                      << "Unexpected exception: unknown caught in worker thread for " << m_name << std::endl;
        }
    }

    boost::thread m_thread;
    std::string m_name;
    Logger::LogTypes m_type;
    boost::mutex m_queueMutex;
    boost::condition_variable m_wake;
    std::vector<Item> m_queue; // under m_queueMutex
    bool m_waiting = false;    // under m_queueMutex: the writer sleeps until told
    bool m_stop = false;       // under m_queueMutex
    bool m_abandon = false;    // under m_queueMutex: stop took too long, drop the rest
};

struct Tables
{
    Tables()
    {
        const char* names[] = {"log.txt",      "log-comm.txt",     "log-comm-service.txt", "log_LogfileManager.txt",
                               "log_scrp.txt", "log-comm-pay.txt", "log-comm-dorvanel.txt"};
        for (int type = 0; type <= 6; ++type)
        {
            const auto t = static_cast<Logger::LogTypes>(type);
            fileNames[t] = names[type];
            filePaths[t] = baseDir / names[type];
            mutexes[t] = new boost::mutex(); // never destroyed: callers keep the pointer
        }
        levelString = {{Logger::TRACE, "TRACE"}, {Logger::DEBUG, "DEBUG"}, {Logger::INFO, "INFO "},
                       {Logger::WARNING, "WARN "}, {Logger::ERROR, "ERROR"}, {Logger::FATAL, "FATAL"}};
        stringLevel = {{"TRACE", Logger::TRACE}, {"DEBUG", Logger::DEBUG}, {"INFO", Logger::INFO},
                       {"WARNING", Logger::WARNING}, {"ERROR", Logger::ERROR}, {"FATAL", Logger::FATAL}};

        const std::string self = __FILE__;
        const std::string::size_type top = self.rfind("LibLogger");
        workspacePath = top == std::string::npos ? std::string() : self.substr(0, top);

        for (int type = 6; type >= 0; --type)
        {
            loggers[static_cast<Logger::LogTypes>(type)] =
                std::make_shared<WorkClassLog>("Logger " + std::to_string(type), static_cast<Logger::LogTypes>(type));
        }
    }

    void stopWriters()
    {
        // The main log's writer goes last: the others may still queue notices on
        // it. A writer stays in the table while it drains, so its queued lines
        // still find it; later statements are written synchronously.
        for (int type = 6; type >= 0; --type)
        {
            const auto t = static_cast<Logger::LogTypes>(type);
            std::shared_ptr<WorkClassLog> w = writer(t);
            if (w)
            {
                w->stopAndDrain();
                std::lock_guard<std::mutex> lock(loggersMutex);
                loggers.erase(t);
            }
        }
    }

    std::shared_ptr<WorkClassLog> writer(Logger::LogTypes type)
    {
        std::lock_guard<std::mutex> lock(loggersMutex);
        auto it = loggers.find(type);
        return it == loggers.end() ? nullptr : it->second;
    }

    std::atomic<unsigned> characterLimit{2000};
    bool generateLogHeader = true; // under the main log's mutex
    std::atomic<bool> threadingEnabled{false};

    std::mutex pathsMutex; // guards the path tables
    fs::path baseDir{"../log/"};
    std::map<Logger::LogTypes, fs::path> fileNames;
    std::map<Logger::LogTypes, fs::path> filePaths;
    std::map<Logger::LogTypes, boost::mutex*> mutexes;
    std::map<Logger::Level, std::string> levelString;
    std::map<std::string, Logger::Level> stringLevel;
    std::string workspacePath;

    std::mutex loggersMutex;
    std::map<Logger::LogTypes, std::shared_ptr<WorkClassLog>> loggers;
};

struct ExitDrain
{
    explicit ExitDrain(Tables& t) : tables(t) {}
    ~ExitDrain() { tables.stopWriters(); }
    Tables& tables;
};

// Built on first use (the event loop may log from its constructor before this
// file's statics run) and never destroyed, so the mutexes outlive every user.
Tables& tables()
{
    static Tables* instance = new Tables();
    static ExitDrain drain(*instance);
    return *instance;
}

const bool s_tablesBuiltBeforeMain = (tables(), true);

fs::path pathOf(Logger::LogTypes type)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.pathsMutex);
    return t.filePaths.at(type);
}

// The entry as it is written: one line whatever its text holds (see
// makeOneLogLine), cut to the character limit where no escape or UTF-8
// sequence is split. A line of the scrp log is trimmed first, so a line end
// it ends with is dropped rather than escaped.
std::string lineToWrite(const std::string& entry, Logger::LogTypes type)
{
    std::string text = type == Logger::SCRP_LOG ? boost::algorithm::trim_copy(entry) : entry;
    makeOneLogLine(text);
    const unsigned limit = tables().characterLimit;
    if (text.size() > limit)
    {
        const std::size_t cut = logLineCut(text, limit);
        const std::size_t omitted = text.size() - cut;
        text.resize(cut);
        text += "... (OMITTING " + std::to_string(omitted) + " CHARACTERS THAT ARE ABOVE MAX CHARACTER LIMIT: " +
                std::to_string(limit) + ")";
    }
    return text;
}

// Failures of the main log's own writer cannot be reported into the main log;
// they go to standard error, at most one notice per interval, so that a log
// folder that has gone away does not flood it.
struct FailureNotices
{
    std::mutex mutex;
    std::chrono::milliseconds interval{10000};
    std::chrono::steady_clock::time_point last;
    bool any = false;
    unsigned suppressed = 0;
};

FailureNotices& failureNotices()
{
    static FailureNotices* notices = new FailureNotices(); // used by writer threads until exit
    return *notices;
}

void mainLogFailureToStderr(const std::string& notice)
{
    FailureNotices& n = failureNotices();
    std::lock_guard<std::mutex> lock(n.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (n.any && now - n.last < n.interval)
    {
        ++n.suppressed;
        return;
    }
    n.any = true;
    n.last = now;
    std::cerr << notice;
    if (n.suppressed > 0)
    {
        std::cerr << " (" << n.suppressed << " similar notices suppressed)";
        n.suppressed = 0;
    }
    std::cerr << std::endl;
}

void syncWrite(const std::string& rawText, Logger::LogTypes type)
{
    Tables& t = tables();
    auto mutexIt = t.mutexes.find(type);
    if (mutexIt == t.mutexes.end())
    {
        return; // no file for this log type
    }
    const std::string text = lineToWrite(rawText, type);
    boost::mutex::scoped_lock lock(*mutexIt->second);
    try
    {
        const fs::path path = pathOf(type);
        if (type == Logger::MAIN_LOG)
        {
            // A status that cannot be read (no permission) counts as present;
            // the error code is set for a missing file as well, so look at the type.
            boost::system::error_code ec;
            if (fs::status(path, ec).type() == fs::file_not_found)
            {
                t.generateLogHeader = true;
            }
        }
        std::ofstream out(path.string(), std::ios::app);
        if (!out)
        {
            return;
        }
        if (type == Logger::MAIN_LOG && t.generateLogHeader)
        {
            out << Logger::generateLogHeader() << '\n';
            t.generateLogHeader = false;
        }
        out << text << '\n';
        out.flush();
    }
    catch (...)
    {
        // A line that cannot be written is lost; logging never throws.
    }
}

// Time::getCurrentISO8601Time(false), with the calendar part of the common
// case made once a second per thread: every written line takes a stamp.
std::string currentTimestamp()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    thread_local std::time_t cachedSecond = -1;
    thread_local char cachedText[64];
    if (tv.tv_sec != cachedSecond)
    {
        std::tm t{};
        if (tv.tv_usec < 0 || tv.tv_usec >= 1000000 || localtime_r(&tv.tv_sec, &t) == nullptr || t.tm_sec >= 60 ||
            t.tm_year + 1900 < 1400 || t.tm_year + 1900 > 9999)
        {
            return Time::toISO8601String(tv.tv_sec, static_cast<int32_t>(tv.tv_usec), false);
        }
        std::snprintf(cachedText, sizeof(cachedText), "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        cachedSecond = tv.tv_sec;
    }
    std::string text(cachedText, 19);
    if (tv.tv_usec != 0)
    {
        char fraction[7] = {'.', '0', '0', '0', '0', '0', '0'};
        long rest = tv.tv_usec;
        for (int i = 6; i > 0; --i)
        {
            fraction[i] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        text.append(fraction, 7);
    }
    return text;
}

} // namespace

std::atomic<int32_t> Logger::s_reportLevel{Logger::DEBUG};
std::atomic<unsigned> Logger::s_currentIndent{0};

namespace {

// The source label "<top folder> <file stem> " of a path inside the workspace.
bool labelOf(const std::string& sourcePath, std::string& label)
{
    Tables& t = tables();
    const std::string::size_type at = t.workspacePath.empty() ? 0 : sourcePath.find(t.workspacePath);
    if (at != std::string::npos)
    {
        const fs::path relative(sourcePath.substr(at + t.workspacePath.size()));
        if (relative.begin() != relative.end())
        {
            label = relative.begin()->string() + " " + relative.stem().string() + " ";
            return true;
        }
    }
    return false;
}

// The label of a source path outside the workspace: it names the path.
std::string outsideLabel(const std::string& sourcePath)
{
    const Tables& t = tables();
    return "file(" + sourcePath + "), m_workspacePath(" + t.workspacePath + "), m_workspacePath.size(" +
           std::to_string(t.workspacePath.size()) + ")";
}

// The texts of levelText without the table look-up.
const char* levelTextOf(Logger::Level level)
{
    static const char* const texts[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL"};
    return level >= Logger::TRACE && level <= Logger::FATAL ? texts[level] : "";
}

} // namespace

unsigned Logger::labelWidth(const char* sourcePath)
{
    std::string label;
    return labelOf(sourcePath != nullptr ? sourcePath : "", label) ? static_cast<unsigned>(label.size()) : 0u;
}

void Logger::widenIndent(unsigned width)
{
    unsigned current = s_currentIndent.load();
    while (width > current && !s_currentIndent.compare_exchange_weak(current, width))
    {
    }
}

Logger::Logger() : m_level(INFO), m_logType(MAIN_LOG) {}

Logger::~Logger()
{
    try
    {
        Tables& t = tables();
        if (static_cast<int32_t>(m_level) < s_reportLevel)
        {
            return;
        }
        if (t.threadingEnabled)
        {
            std::shared_ptr<WorkClassLog> writer = t.writer(m_logType);
            if (!writer && t.mutexes.find(m_logType) == t.mutexes.end())
            {
                return; // no writer and no file: dropped
            }
            std::string text = m_stream.str();
            if (writer && writer->postLine(text))
            {
                return;
            }
            // The writer is gone (process exit): write it here rather than lose it.
            syncWrite(text, m_logType);
            return;
        }
        write();
    }
    catch (...)
    {
    }
}

Logger::Site::Site(const char* sourcePath) : width(0)
{
    const std::string path = sourcePath != nullptr ? sourcePath : "";
    if (labelOf(path, label))
    {
        width = static_cast<unsigned>(label.size());
    }
    else
    {
        label = outsideLabel(path);
    }
}

bool Logger::begin(Level level, LogTypes logType)
{
    m_level = level;
    m_logType = logType;
    switch (logType)
    {
    case COMM_LOG:
    case SERVICE_LOG:
    case DORVANEL_LOG:
        m_stream << generateTimestamp() << " : ";
        return false;
    case SCRP_LOG:
        m_stream << generateTimestamp() << "\t";
        return false;
    case PAY_LOG:
        m_stream << generateTimestamp() << "  ";
        return false;
    default:
        return true;
    }
}

void Logger::addLabel(const std::string& label, bool known, int line, Level level)
{
    const std::string stamp = generateTimestamp();
    if (known)
    {
        widenIndent(static_cast<unsigned>(label.size()));
    }
    m_stream << stamp << ' ';
    m_stream << std::left;
    m_stream.width(s_currentIndent.load());
    m_stream << label;
    m_stream.width(4);
    m_stream << line;
    m_stream << ' ' << levelTextOf(level) << ' ';
}

std::ostringstream& Logger::add(const std::string& /*component*/, const std::string& sourcePath, int line,
                                const std::string& /*revision*/, const Level& level, LogTypes logType)
{
    if (begin(level, logType))
    {
        std::string label;
        const bool known = labelOf(sourcePath, label);
        addLabel(known ? label : outsideLabel(sourcePath), known, line, level);
    }
    return m_stream;
}

std::ostringstream& Logger::add(const Site& site, int line, Level level, LogTypes logType)
{
    if (begin(level, logType))
    {
        addLabel(site.label, site.width > 0, line, level);
    }
    return m_stream;
}

std::ostringstream& Logger::add(const std::string& component, const std::string& sourcePath, int line,
                                const std::string& revision, const Level& level, bool mainLog)
{
    return add(component, sourcePath, line, revision, level, mainLog ? MAIN_LOG : FILE_MANAGER_LOG);
}

std::string Logger::levelText(Level level)
{
    const Tables& t = tables();
    auto it = t.levelString.find(level);
    return it == t.levelString.end() ? std::string() : it->second;
}

std::string Logger::generateTimestamp()
{
    try
    {
        return currentTimestamp();
    }
    catch (const std::out_of_range& e)
    {
        std::cerr << "Out of range exception in Time::getCurrentISO8601Time(): " << e.what() << std::endl;
        return std::string("std::out_of_range exception(") + e.what() + ")";
    }
    catch (const std::ios_base::failure& e)
    {
        std::cerr << "Failure exception in Time::getCurrentISO8601Time(): " << e.what() << std::endl;
        return std::string("std::ios_base::failure exception(") + e.what() + ")";
    }
    catch (const std::exception& e)
    {
        std::cerr << "STL exception in Time::getCurrentISO8601Time(): " << e.what() << std::endl;
        return std::string("std::exception (") + e.what() + ")";
    }
    catch (...)
    {
        std::cerr << "Unknown exception in Time::getCurrentISO8601Time()" << std::endl;
        return "unknown exception";
    }
}

std::string Logger::generateLogHeader()
{
    std::string os;
    struct utsname names{};
    if (uname(&names) == 0)
    {
        os = std::string("Kernel Release: ") + names.release + "\n\t\tKernel Version: " + names.version +
             "\n\t\tMachine Type: " + names.machine;
    }
    else
    {
        os = "Failed to get Linux Version";
    }
    const std::string stars(60, '*');
    std::string header;
    header += stars + " LOG_HEADER " + stars + "\n";
    header += std::string("Product:\t") + kProduct + "\n";
    header += std::string("Version:\t") + kVersion + "\n";
    header += std::string("SCM revision:\t") + SCO_REVISION + "\n";
    header += "Build path:\t" + tables().workspacePath + "\n";
    header += "Log level:\t" + levelText(getReportLevel()) + "\n";
    header += "OS version:\t" + os + "\n";
    header += std::string(132, '*');
    return header;
}

std::string Logger::getWorkspacePath()
{
    return tables().workspacePath;
}

void Logger::write()
{
    syncWrite(m_stream.str(), m_logType);
}

void Logger::writeThreaded(std::string rawText, LogTypes type)
{
    writeThreadedLine(rawText, type, true);
}

void Logger::writeThreadedLine(const std::string& rawText, LogTypes type, bool flushNow)
{
    Tables& t = tables();
    auto mutexIt = t.mutexes.find(type);
    std::shared_ptr<WorkClassLog> writer = t.writer(type);
    if (mutexIt == t.mutexes.end() || !writer)
    {
        return;
    }
    const std::string text = lineToWrite(rawText, type);

    // Notices are made after the type's mutex is released: with threading
    // switched off they would be written synchronously under that mutex.
    std::string infoNotice;
    std::string warningNotice;
    std::string path;
    {
        boost::mutex::scoped_lock lock(*mutexIt->second);
        try
        {
            path = pathOf(type).string();
        }
        catch (...)
        {
            return;
        }
        try
        {
            try
            {
                // One stat of the path per line: the file still there and still
                // the one the stream writes to.
                struct stat now{};
                const bool exists = ::stat(path.c_str(), &now) == 0;
                if (exists && writer->m_fileStream->is_open() && writer->isOpenFile(now))
                {
                    *writer->m_fileStream << text << '\n';
                    if (flushNow)
                    {
                        writer->m_fileStream->flush();
                    }
                }
                else if (exists && writer->m_fileStream->is_open())
                {
                    // Another file in its place: the line goes to the old one,
                    // which does not grow the path, and then to the new one.
                    const auto size = static_cast<unsigned long long>(now.st_size);
                    *writer->m_fileStream << text << '\n';
                    writer->m_fileStream->flush();
                    auto stream = WorkClassLog::newStream();
                    stream->open(path, std::ios::app);
                    writer->m_fileStream = stream;
                    writer->rememberFile(path);
                    *stream << text << '\n';
                    stream->flush();
                    infoNotice = "Reopened filestream to " + path +
                                 " since filesize didn't increase after last write (size before: " +
                                 std::to_string(size) + " size after: " + std::to_string(size) + ")";
                }
                else
                {
                    if (type == MAIN_LOG && !exists)
                    {
                        t.generateLogHeader = true;
                    }
                    auto stream = WorkClassLog::newStream();
                    writer->m_fileStream = stream;
                    stream->open(path, std::ios::app);
                    writer->rememberFile(path);
                    if (type == MAIN_LOG && t.generateLogHeader)
                    {
                        *stream << generateLogHeader() << '\n';
                        t.generateLogHeader = false;
                    }
                    *stream << text << '\n';
                    stream->flush();
                    infoNotice = "Opened file " + path;
                }
            }
            catch (const fs::filesystem_error& e)
            {
                try
                {
                    auto stream = WorkClassLog::newStream();
                    writer->m_fileStream = stream;
                    stream->open(path, std::ios::app);
                    writer->rememberFile(path);
                    *stream << text << '\n';
                    stream->flush();
                    warningNotice = std::string("Filesystem exception: ") + e.what() + " caught. Reopened stream to " +
                                    path + " and tried again";
                }
                catch (const std::exception& inner)
                {
                    writer->m_fileStream = WorkClassLog::newStream();
                    warningNotice = std::string("Exception ") + inner.what() +
                                    " caught when reopening or writing to file " + path + ". Cleared filestream.";
                }
            }
        }
        catch (const std::exception& e)
        {
            writer->m_fileStream = WorkClassLog::newStream();
            warningNotice = std::string("Exception ") + e.what() +
                            " caught when writing to, opening or closing file " + path + ". Cleared filestream.";
        }
    }

    if (!infoNotice.empty())
    {
        SCO_LOG("Logger", INFO) << infoNotice;
    }
    if (!warningNotice.empty())
    {
        if (type == MAIN_LOG)
        {
            mainLogFailureToStderr(warningNotice);
        }
        else
        {
            SCO_LOG("Logger", WARNING) << warningNotice;
        }
    }
}

bool Logger::closeFileStream(LogTypes type, bool lockMutex, std::string& errorText)
{
    Tables& t = tables();
    auto mutexIt = t.mutexes.find(type);
    std::shared_ptr<WorkClassLog> writer = t.writer(type);
    if ((lockMutex && mutexIt == t.mutexes.end()) || !writer)
    {
        errorText = "since logType: " + std::to_string(type) + " isn't supported";
        return false;
    }
    boost::mutex::scoped_lock lock;
    if (lockMutex)
    {
        lock = boost::mutex::scoped_lock(*mutexIt->second);
    }
    try
    {
        if (writer->m_fileStream->is_open())
        {
            writer->m_fileStream->close();
        }
    }
    catch (const std::exception& e)
    {
        writer->m_fileStream = WorkClassLog::newStream();
        if (lock.owns_lock())
        {
            lock.unlock();
        }
        errorText = std::string("since exception ") + e.what() + " cought when handling stream";
        return false;
    }
    return true;
}

void Logger::flushFile(LogTypes type)
{
    Tables& t = tables();
    auto mutexIt = t.mutexes.find(type);
    std::shared_ptr<WorkClassLog> writer = t.writer(type);
    if (mutexIt == t.mutexes.end() || !writer)
    {
        return;
    }
    boost::mutex::scoped_lock lock(*mutexIt->second);
    try
    {
        if (writer->m_fileStream->is_open())
        {
            writer->m_fileStream->flush();
        }
    }
    catch (const std::exception&)
    {
        // The next line finds the stream failed and reports it.
        writer->m_fileStream = WorkClassLog::newStream();
    }
}

bool Logger::flush(unsigned timeoutMs)
{
    Tables& t = tables();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Two rounds: lines written in round one may queue notices on the main log.
    for (int round = 0; round < 2; ++round)
    {
        for (int type = 0; type <= 6; ++type)
        {
            std::shared_ptr<WorkClassLog> writer = t.writer(static_cast<LogTypes>(type));
            if (!writer)
            {
                continue;
            }
            auto done = std::make_shared<std::promise<void>>();
            std::future<void> future = done->get_future();
            const LogTypes logType = static_cast<LogTypes>(type);
            if (!writer->postTask([done, logType] {
                    flushFile(logType);
                    done->set_value();
                }))
            {
                continue;
            }
            if (future.wait_until(deadline) != std::future_status::ready)
            {
                return false;
            }
        }
    }
    return true;
}

void Logger::setReportLevel(const Level& level)
{
    s_reportLevel = level;
}

Logger::Level Logger::getReportLevel()
{
    return static_cast<Level>(s_reportLevel.load());
}

void Logger::setReportLevelString(const std::string& levelName)
{
    const Tables& t = tables();
    auto it = t.stringLevel.find(boost::algorithm::to_upper_copy(levelName));
    if (it == t.stringLevel.end())
    {
        std::cout << "Log level " << levelName << " doesn't exist.";
        return;
    }
    setReportLevel(it->second);
}

void Logger::setMainLogFailureNoticeInterval(unsigned milliseconds)
{
    FailureNotices& n = failureNotices();
    std::lock_guard<std::mutex> lock(n.mutex);
    n.interval = std::chrono::milliseconds(milliseconds);
    n.any = false;
}

void Logger::setCharacterLimit(const unsigned& limit)
{
    tables().characterLimit = limit;
}

unsigned Logger::getCharacterLimit()
{
    return tables().characterLimit;
}

void Logger::enableThreading(const bool& enabled)
{
    std::cout << "Threaded logging is: " << (enabled ? "enabled" : "disabled") << std::endl;
    tables().threadingEnabled = enabled;
}

bool Logger::isThreadingEnabled()
{
    return tables().threadingEnabled;
}

void Logger::setLogBaseDirPath(const std::string& path)
{
    std::cout << "Setting base directory path for logs to: " << path << std::endl;
    Tables& t = tables();
    {
        std::lock_guard<std::mutex> lock(t.pathsMutex);
        t.baseDir = path;
    }
    for (int type = 0; type <= 6; ++type)
    {
        updateLogPath(static_cast<LogTypes>(type));
    }
}

std::string Logger::getLogBaseDirPath()
{
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.pathsMutex);
    return t.baseDir.string();
}

void Logger::setLogFileName(const LogTypes& logType, const std::string& fileName)
{
    Tables& t = tables();
    {
        std::lock_guard<std::mutex> lock(t.pathsMutex);
        auto it = t.fileNames.find(logType);
        if (it == t.fileNames.end())
        {
            std::cerr << "Failed to set file name for logType: " << logType << " to " << fileName << std::endl;
            return;
        }
        std::cout << "Set file name for logType: " << logType << " to " << fileName << std::endl;
        it->second = fileName;
    }
    updateLogPath(logType);
}

void Logger::updateLogPath(const LogTypes& logType)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.pathsMutex);
    auto name = t.fileNames.find(logType);
    auto path = t.filePaths.find(logType);
    if (name == t.fileNames.end() || path == t.filePaths.end())
    {
        std::cerr << "Failed to update file path for logType: " << logType << std::endl;
        return;
    }
    path->second = t.baseDir / name->second;
}

bool Logger::init()
{
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.pathsMutex);
    for (int type = 0; type <= 6; ++type)
    {
        const auto lt = static_cast<LogTypes>(type);
        if (t.fileNames.count(lt) == 0 || t.mutexes.count(lt) == 0)
        {
            return false;
        }
    }
    return true;
}

boost::mutex* Logger::getMutex(LogTypes logType)
{
    return tables().mutexes.at(logType);
}

std::string Logger::getLogFilePath(bool withExtension, LogTypes logType)
{
    fs::path path = pathOf(logType);
    if (!withExtension)
    {
        path.replace_extension();
    }
    return path.string();
}

std::string Logger::getLogFileName(bool withExtension, LogTypes logType)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.pathsMutex);
    fs::path name = t.fileNames.at(logType);
    if (!withExtension)
    {
        name.replace_extension();
    }
    return name.string();
}

} // namespace sco
} // namespace zarn
