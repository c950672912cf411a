#pragma once

#include <memory>
#include <string>

#include "LibInterfaces/Source/Module.h"
#include "LibLogger/Source/FileManagerEnvironment.h"

namespace boost {
class thread;
}

namespace zarn {
namespace sco {

class ConfigurationInterface;
class FileManager;
class FileManagerControlInterface;
class FileManagerControlInterfaceImpl;

// Keeps the process's log files within their size and disk-space limits. Made
// anew on every pass of the restart loop, before the application; the
// application stops it after all other modules.
class LogFileManager : public Module
{
public:
    // Takes the main-log path from the logger, whose paths are set by then.
    explicit LogFileManager(const FileManagerEnvironment& environment = FileManagerEnvironment());
    ~LogFileManager() override;
    LogFileManager(const LogFileManager&) = delete;
    LogFileManager& operator=(const LogFileManager&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    // Applies the log settings, creates the log folder, reads the limits.
    bool init() override;
    // Registers the log files of every log type.
    void start() override;
    void stop() override;

    // Not owned.
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    // Valid for the module's life; not owned by the caller.
    virtual FileManagerControlInterface* getFileManagerControlInterface();
    // The managed main-log path without its extension.
    std::string getLogFileName() const;

private:
    ConfigurationInterface* m_configurationInterface; // not owned
    std::string m_logFilePath;
    std::string m_logFileName;
    std::shared_ptr<FileManager> m_fileManager;
    std::shared_ptr<FileManagerControlInterfaceImpl> m_fileManagerControlInterface;
    std::unique_ptr<boost::thread> m_workerThread; // never started
    bool m_initialized;
    bool m_started;
};

} // namespace sco
} // namespace zarn
