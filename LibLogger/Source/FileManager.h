#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "LibLogger/Source/FileManagerEnvironment.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;

// Keeps managed files within size and disk-space limits. Registrations run on
// a worker thread of their own; a second thread checks the due files once a
// pass: old rotated copies (stem + "_" + YYYYMMDDTHHMMSS + extension) are
// deleted oldest first, then the current file, while the total size or the
// free disk space is out of bounds, and a current file that reached its size
// limit is rotated.
//
// Lock order: the list mutex, then a log type's mutex.
class FileManager
{
public:
    // One managed file.
    struct FileManagerInfo
    {
        boost::filesystem::path path; // a relative path is resolved at each check
        boost::mutex* mutex = nullptr; // the log's own mutex, held for the whole check; may be none
        uint64_t maxFileSize = 0;      // rotated when its size reaches this
        uint64_t maxTotalFileSize = 0; // current file and its copies together
        uint32_t checkIntervalMinutes = 1; // checked on the passes whose number is a multiple of this
        Logger::LogTypes logType = Logger::MAIN_LOG; // whose stream is closed before a rename or delete
    };

    explicit FileManager(const FileManagerEnvironment& environment = FileManagerEnvironment());
    virtual ~FileManager();
    FileManager(const FileManager&) = delete;
    FileManager& operator=(const FileManager&) = delete;

    // Reads the limits and the interval from section LOG.
    virtual bool init();
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    void start();
    // Ends both threads; a pass that is running completes first.
    void stop();

    // Only logs and hands the registration to the worker thread.
    void addFile(const std::string& path, boost::mutex* mutex, Logger::LogTypes logType);
    void addFile(const std::string& path, boost::mutex* mutex, uint64_t maxFileSize, uint64_t maxTotalFileSize,
                 uint32_t checkIntervalMinutes, Logger::LogTypes logType);

    // Check passes made by this process so far (the count survives a restart).
    static uint32_t passesSoFar();

    // The check of one file. Every error is caught and logged.
    void manageFileStorage(const FileManagerInfo& info);
    // The current file and its rotated copies, as absolute paths, sorted.
    void getFilesSorted(const boost::filesystem::path& path, std::vector<boost::filesystem::path>& candidates);
    void deleteFileStorageData(const boost::filesystem::path& path, uint64_t bytesToFree,
                               const std::vector<boost::filesystem::path>& candidates, Logger::LogTypes logType,
                               bool lockInside);
    // Throws boost::filesystem::filesystem_error for a file it cannot measure.
    uint64_t totalFileStorageSize(const std::vector<boost::filesystem::path>& files);

private:
    void addFileWork(const FileManagerInfo& info);
    void workerThread();
    void fileManagerThread();
    void rotate(const FileManagerInfo& info, bool lockInside);
    uint64_t availableSpace(const boost::filesystem::path& directory);
    std::string rotationTimestamp();

    const FileManagerEnvironment m_environment;
    std::atomic<ConfigurationInterface*> m_configurationInterface; // not owned
    boost::mutex m_filesMutex; // the list mutex
    std::vector<FileManagerInfo> m_files;
    std::atomic<int32_t> m_checkIntervalMinutes;
    std::atomic<uint64_t> m_maxFileSize;
    std::atomic<uint64_t> m_maxTotalFileSize;
    std::atomic<uint64_t> m_minAvailableDiscSpace;
    std::shared_ptr<boost::asio::io_service> m_ioService;
    std::shared_ptr<boost::asio::io_service::work> m_work;
    boost::thread m_workerThread;
    boost::thread m_fileManagerThread;
};

} // namespace sco
} // namespace zarn
