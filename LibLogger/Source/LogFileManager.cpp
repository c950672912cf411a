/*
 * Module that owns a FileManager and the control interface forwarding to it, and applies the
 * logger's settings to both. Its calls go in order: setConfigurationInterface also hands the
 * configuration to the file manager; init applies the log level, character limit and threading
 * switch and settles the main-log path; start registers each log type's file and then starts the
 * file manager's threads; stop ends those threads first. Only the main-log path can come from
 * configuration, while the other types keep the logger's paths.
 */
#include "LibLogger/Source/LogFileManager.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <exception>

#include <boost/filesystem/path.hpp>
#include <boost/thread/thread.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/FileManager.h"
#include "LibLogger/Source/FileManagerControlInterfaceImpl.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "LogFileManager";
const char* const kSection = "LOG";

// Drops only the last extension, so "../log/log.txt" gives "../log/log"; a path with no extension
// comes back unchanged.
std::string withoutExtension(const std::string& path)
{
    return boost::filesystem::path(path).replace_extension().string();
}

} // namespace

LogFileManager::LogFileManager(const FileManagerEnvironment& environment)
    : m_configurationInterface(nullptr)
    , m_logFilePath(Logger::getLogFilePath(true, Logger::MAIN_LOG))
    , m_logFileName(withoutExtension(m_logFilePath))
    , m_fileManager(std::make_shared<FileManager>(environment))
    , m_fileManagerControlInterface(std::make_shared<FileManagerControlInterfaceImpl>(m_fileManager.get()))
    , m_workerThread(new boost::thread())
    , m_initialized(false)
    , m_started(false)
{
}

LogFileManager::~LogFileManager() {}

const std::string& LogFileManager::name()
{
    static const std::string moduleName("LogFileManager");
    return moduleName;
}

const std::string& LogFileManager::getName() const
{
    return name();
}

void LogFileManager::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
    m_fileManager->setConfigurationInterface(configuration);
}

FileManagerControlInterface* LogFileManager::getFileManagerControlInterface()
{
    return m_fileManagerControlInterface.get();
}

std::string LogFileManager::getLogFileName() const
{
    return m_logFileName;
}

bool LogFileManager::init()
{
    // A second call returns at once, while a failed call leaves m_initialized false, so the next
    // call reads every setting again.
    if (m_initialized)
    {
        return true;
    }
    if (m_configurationInterface == nullptr || !Logger::init())
    {
        return false;
    }
    ConfigurationInterface& configuration = *m_configurationInterface;
    Logger::setReportLevelString(configuration.getValue(ConfigurationKey(kSection, "LOG_LEVEL"), std::string("WARNING")));
    Logger::setCharacterLimit(static_cast<unsigned>(configuration.getValue(ConfigurationKey(kSection, "CHARACTER_LIMIT"), 2000)));
    // Any non-zero THREADED value turns the logger's writer threads on, and a missing key reads as
    // 1.
    Logger::enableThreading(configuration.getValue(ConfigurationKey(kSection, "THREADED"), 1) != 0);

    // The logger's own folder (beside the executable), not one relative to the
    // working directory. An existing folder is fine.
    ::mkdir(Logger::getLogBaseDirPath().c_str(), 0755);

    static const std::string LOG_FILE_KEY("LOG_FILE_UNIX");
    const std::string configured = configuration.getValue(ConfigurationKey(kSection, LOG_FILE_KEY), m_logFilePath);
    // An empty value would make a folder the managed "file".
    if (!configured.empty())
    {
        m_logFilePath = configured;
        m_logFileName = withoutExtension(m_logFilePath);
    }
    // The module counts as initialized only if the file manager also read its limits.
    m_initialized = m_fileManager->init();
    return m_initialized;
}

void LogFileManager::start()
{
    if (m_started)
    {
        return;
    }
    // Registered first, so that the check thread's first pass sees them.
    m_fileManager->addFile(m_logFilePath, Logger::getMutex(Logger::MAIN_LOG), Logger::MAIN_LOG);
    // Relies on the enum order: each log type from COMM_LOG through DORVANEL_LOG is registered
    // under the logger's current path for that type.
    for (int type = Logger::COMM_LOG; type <= Logger::DORVANEL_LOG; ++type)
    {
        const Logger::LogTypes logType = static_cast<Logger::LogTypes>(type);
        // The check writes its own log: it must not hold that log's mutex, so
        // the logger takes it itself when the stream is closed.
        boost::mutex* mutex = logType == Logger::FILE_MANAGER_LOG ? nullptr : Logger::getMutex(logType);
        m_fileManager->addFile(Logger::getLogFilePath(true, logType), mutex, logType);
    }
    m_fileManager->start();
    m_started = true;
}

void LogFileManager::stop()
{
    // The file manager's threads end before anything else here, and clearing m_started at the end
    // lets a later start register the files again.
    m_fileManager->stop();
    try
    {
        SCO_LOG(kComponent, TRACE) << "Stopping " << name();
        m_workerThread->interrupt();
        SCO_LOG(kComponent, TRACE) << "Stopping " << name() << ": m_workerThread.interrupt() finished";
        if (m_workerThread->joinable())
        {
            m_workerThread->join();
        }
        SCO_LOG(kComponent, TRACE) << "Stopping " << name() << ": m_workerThread.join() finished";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in " << name() << " stop: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in " << name() << " stop: unknown";
    }
    // The configuration is forgotten, but m_initialized stays set, so init after stop returns true
    // without reading it.
    m_configurationInterface = nullptr;
    m_started = false;
}

} // namespace sco
} // namespace zarn
