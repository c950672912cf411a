/*
 * Keeps each registered log file, and the copies rotated from it, within a total size and above a
 * free-disk minimum. Copies are deleted oldest first, and the live file is renamed with a
 * timestamp once it reaches its own size limit. addFile posts registrations to a private
 * io_service run by a worker thread. A second thread walks the registered list under m_filesMutex,
 * one pass per pass period, with the pass number kept in a process-wide counter. init reads the
 * limits from the "LOG" section. start launches both threads, and stop halts the service, joins
 * both and clears the configuration interface, so init after a stop needs
 * setConfigurationInterface called again.
 */
#include "LibLogger/Source/FileManager.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <boost/asio/post.hpp>
#include <boost/chrono/duration.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>
#include <boost/thread/future.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"

namespace zarn {
namespace sco {

namespace fs = boost::filesystem;

namespace {

const char* const kComponent = "FileManager";
const uint64_t kDefaultLimit = 1073741824; // 1 GiB
const int32_t kDefaultCheckIntervalMinutes = 60;
const char* const kSection = "LOG";

// The messages of a check go to the file manager's own log, never to the log
// whose mutex the check may hold.
#define FM_LOG(level) SCO_LOG_T(kComponent, level, ::zarn::sco::Logger::FILE_MANAGER_LOG)

// Between double quotes; a double quote or an ampersand inside gets an ampersand before it.
std::string quoted(const std::string& text)
{
    // Example: a"b&c becomes "a&"b&&c".
    std::string result = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '&')
        {
            result += '&';
        }
        result += c;
    }
    result += '"';
    return result;
}

// A rotated copy begins with stem + "_" and a digit; a name that merely
// contains that text belongs to someone else.
bool isRotatedCopyName(const std::string& name, const std::string& prefix)
{
    // With prefix "trace_", "trace_2x.log" matches, while "trace_old.log" and "mytrace_1.log" do
    // not.
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name[prefix.size()] >= '0' && name[prefix.size()] <= '9';
}

} // namespace

// The three byte limits default to 1 GiB each. The work object keeps the service's run() from
// returning while its queue is empty.
FileManager::FileManager(const FileManagerEnvironment& environment)
    : m_environment(environment)
    , m_configurationInterface(nullptr)
    , m_checkIntervalMinutes(kDefaultCheckIntervalMinutes)
    , m_maxFileSize(kDefaultLimit)
    , m_maxTotalFileSize(kDefaultLimit)
    , m_minAvailableDiscSpace(kDefaultLimit)
    , m_ioService(std::make_shared<boost::asio::io_service>())
    , m_work(std::make_shared<boost::asio::io_service::work>(*m_ioService))
{
}

FileManager::~FileManager()
{
    try
    {
        // A joinable thread must not be destroyed (that ends the process).
        if (m_workerThread.joinable() || m_fileManagerThread.joinable())
        {
            stop();
        }
    }
    catch (...)
    {
    }
}

void FileManager::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

bool FileManager::init()
{
    // Every limit keeps its current value when its key is missing.
    ConfigurationInterface* configuration = m_configurationInterface;
    if (configuration == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Configuration interface is set to NULL";
        return false;
    }
    int32_t interval =
        configuration->getValue(ConfigurationKey(kSection, "CHECK_INTERVAL_MINUTES"), kDefaultCheckIntervalMinutes);
    if (interval == 0)
    {
        // The interval divides the pass number. A negative one is taken as the
        // large unsigned number it reads as: due only on the pass numbered 0.
        SCO_LOG(kComponent, WARNING) << "CHECK_INTERVAL_MINUTES " << interval << " is below 1, using 1";
        interval = 1;
    }
    // Applies only to files registered from now on; files already registered keep the interval
    // copied when they were added.
    m_checkIntervalMinutes = interval;
    m_maxFileSize = configuration->getValue(ConfigurationKey(kSection, "MAX_FILE_SIZE"), m_maxFileSize.load());
    m_maxTotalFileSize =
        configuration->getValue(ConfigurationKey(kSection, "MAX_TOTAL_FILE_SIZE"), m_maxTotalFileSize.load());
    m_minAvailableDiscSpace =
        configuration->getValue(ConfigurationKey(kSection, "MIN_AVAILABLE_DISC_SPACE"), m_minAvailableDiscSpace.load());
    return true;
}

void FileManager::start()
{
    try
    {
        SCO_LOG(kComponent, TRACE) << "Starting File Manager";
        // A second start while the threads run does nothing.
        if (m_workerThread.joinable() || m_fileManagerThread.joinable())
        {
            return;
        }
        // Started again after a stop: the private service runs anew.
        if (m_ioService->stopped())
        {
            m_ioService->restart();
        }
        // stop released the work object; without a new one run() would return as soon as the queue
        // emptied.
        if (!m_work)
        {
            m_work = std::make_shared<boost::asio::io_service::work>(*m_ioService);
        }
        m_workerThread = boost::thread([this] { workerThread(); });
        m_fileManagerThread = boost::thread([this] { fileManagerThread(); });
        SCO_LOG(kComponent, TRACE) << "File Manager started";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in FileManager start: " << e.what();
    }
}

void FileManager::stop()
{
    try
    {
        SCO_LOG(kComponent, TRACE) << "Stopping FileManager";
        // Makes run() on the worker return. Handlers still queued, such as registrations, stay
        // queued and run after a restart.
        m_ioService->stop();
        SCO_LOG(kComponent, TRACE) << "Stopping FileManager: ioService.stop() finished";
        m_work.reset();
        SCO_LOG(kComponent, TRACE) << "Stopping FileManager: work.reset() finished";
        m_workerThread.interrupt();
        SCO_LOG(kComponent, TRACE) << "Stopping FileManager: m_workerThread.interrupt() finished";
        if (m_workerThread.joinable())
        {
            m_workerThread.join();
        }
        SCO_LOG(kComponent, TRACE) << "Stopping FileManager: m_workerThread.join() finished";
        // The pass thread ends at its next sleep, which is an interruption point, or after the
        // pass it is in.
        m_fileManagerThread.interrupt();
        SCO_LOG(kComponent, TRACE) << "Stopping FileManager: m_fileManagerThread.interrupt() finished";
        if (m_fileManagerThread.joinable())
        {
            m_fileManagerThread.join();
        }
        SCO_LOG(kComponent, TRACE) << "Stopping FileManager: m_fileManagerThread.join() finished";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in FileManager stop: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in FileManager stop: unknown";
    }
    // Cleared even when stopping threw, so init fails until an interface is set again.
    m_configurationInterface = nullptr;
    SCO_LOG(kComponent, TRACE) << "FileManager stopped";
}

void FileManager::addFile(const std::string& path, boost::mutex* mutex, Logger::LogTypes logType)
{
    // Takes the limits as they are at the time of the call, so files added before init get the 1
    // GiB and 60 defaults.
    addFile(path, mutex, m_maxFileSize, m_maxTotalFileSize, static_cast<uint32_t>(m_checkIntervalMinutes.load()),
            logType);
}

void FileManager::addFile(const std::string& path, boost::mutex* mutex, uint64_t maxFileSize,
                          uint64_t maxTotalFileSize, uint32_t checkIntervalMinutes, Logger::LogTypes logType)
{
    SCO_LOG(kComponent, TRACE) << "Add file to file manager: " << path;
    // Without a file name the "current file" would be a directory and its
    // "copies" files of the folder above.
    const fs::path fileName = fs::path(path).filename();
    // Rejects paths such as "logs/", "." or "..".
    if (fileName.empty() || fileName == "." || fileName == "..")
    {
        SCO_LOG(kComponent, ERROR) << "Refused to manage a path without a file name: " << path;
        return;
    }
    FileManagerInfo info;
    info.path = path;
    info.mutex = mutex;
    info.maxFileSize = maxFileSize;
    info.maxTotalFileSize = maxTotalFileSize;
    info.checkIntervalMinutes =
        checkIntervalMinutes == 0 ? static_cast<uint32_t>(m_checkIntervalMinutes.load()) : checkIntervalMinutes;
    info.logType = logType;
    // The copy of info is added to the list on the worker thread, so no caller waits for
    // m_filesMutex while a pass runs.
    boost::asio::post(*m_ioService, [this, info] { addFileWork(info); });
}

void FileManager::addFileWork(const FileManagerInfo& info)
{
    // The same lock the pass loop holds, so the list never changes during a pass.
    boost::mutex::scoped_lock lock(m_filesMutex);
    m_files.push_back(info);
}

void FileManager::workerThread()
{
    try
    {
        SCO_LOG(kComponent, TRACE) << "Worker service thread started";
        boost::system::error_code error;
        // Returns only when the service is stopped, because the work object keeps it running.
        m_ioService->run(error);
        if (error)
        {
            throw boost::system::system_error(error);
        }
    }
    catch (const boost::thread_interrupted&)
    {
        SCO_LOG(kComponent, TRACE) << "FileManager worker thread was stopped";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in FileManager worker thread: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in FileManager worker thread: unknown";
    }
}

namespace {

// Counts passes for the life of the process, across restarts.
std::atomic<uint32_t> minutesPassed(0);

} // namespace

uint32_t FileManager::passesSoFar()
{
    return minutesPassed;
}

void FileManager::fileManagerThread()
{
    try
    {
        SCO_LOG(kComponent, TRACE) << "Starting file manager thread";
        {
            // Files registered before the start are in the list before the
            // first pass, which would otherwise miss them for a whole interval.
            auto registered = std::make_shared<boost::promise<void>>();
            boost::future<void> done = registered->get_future();
            boost::asio::post(*m_ioService, [registered] { registered->set_value(); });
            done.wait();
        }
        const boost::chrono::milliseconds period(m_environment.passPeriod.count());
        for (;;)
        {
            try
            {
                boost::mutex::scoped_lock lock(m_filesMutex);
                // Worked example: with an interval of 60, a file is checked on passes 0, 60, 120
                // and so on, and with an interval of 1 on every pass; the max with 1 keeps the
                // modulo from dividing by zero.
                const uint32_t pass = minutesPassed;
                for (const FileManagerInfo& info : m_files)
                {
                    const uint32_t interval = std::max<uint32_t>(1, info.checkIntervalMinutes);
                    if (pass % interval == 0)
                    {
                        FM_LOG(TRACE) << "Manage file storage for " << info.path.string();
                        manageFileStorage(info);
                    }
                }
            }
            catch (const boost::thread_interrupted&)
            {
                throw;
            }
            catch (const std::exception& e)
            {
                SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in file manager thread: " << e.what();
            }
            catch (...)
            {
                SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in file manager thread: unknown";
            }
            // Relative sleep on the steady clock: a clock step does not stall it.
            boost::this_thread::sleep_for(period);
            // Incremented after the sleep, so the first pass of the process is pass 0 and checks
            // every file. After a restart counting resumes: at pass 75, a file with interval 60 is
            // next checked at 120.
            ++minutesPassed;
        }
    }
    catch (const boost::thread_interrupted&)
    {
        SCO_LOG(kComponent, TRACE) << "Stopped file manager";
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in file manager thread: unknown";
    }
}

void FileManager::manageFileStorage(const FileManagerInfo& info)
{
    // Empty unless the file came with a mutex. When it did, that mutex is held through deleting
    // and rotating, so nothing else taking it runs in between.
    boost::unique_lock<boost::mutex> lock;
    try
    {
        if (info.mutex != nullptr)
        {
            lock = boost::unique_lock<boost::mutex>(*info.mutex);
        }
        // True exactly when no mutex was taken here; it is passed on to Logger::closeFileStream.
        const bool lockInside = info.mutex == nullptr;

        std::vector<fs::path> candidates;
        // The live file and its rotated copies, oldest copy first; a missing directory leaves the
        // list empty.
        getFilesSorted(info.path, candidates);
        const uint64_t total = totalFileStorageSize(candidates);
        uint64_t bytesToFree = 0;
        if (total > info.maxTotalFileSize)
        {
            FM_LOG(TRACE) << "Total file storage size (" << total << ") bytes exceeds configured limit ("
                          << info.maxTotalFileSize << ") bytes";
            // Example: copies and live file together take 1.2 GiB against a 1 GiB limit, so 0.2
            // GiB must be freed.
            bytesToFree = total - info.maxTotalFileSize;
            FM_LOG(TRACE) << "Need to free " << bytesToFree << " bytes";
        }
        else
        {
            FM_LOG(TRACE) << "Total file storage size (" << total << ") bytes is below configured limit ("
                          << info.maxTotalFileSize << ") bytes";
        }

        const uint64_t available = availableSpace(fs::absolute(info.path).parent_path());
        FM_LOG(TRACE) << "Available disk space is " << available << " bytes";
        const uint64_t minAvailable = m_minAvailableDiscSpace;
        if (minAvailable > available)
        {
            // The larger need wins. Example: 0.5 GiB free against a 1 GiB minimum asks for 0.5
            // GiB, which replaces the 0.2 GiB from the total-size check.
            bytesToFree = std::max(bytesToFree, minAvailable - available);
            FM_LOG(TRACE) << "Avaliable disk space (" << available << ") bytes is less than configured min limit ("
                          << minAvailable << ") bytes";
            FM_LOG(TRACE) << "New size to free is " << bytesToFree << " bytes";
        }
        else
        {
            FM_LOG(TRACE) << "Avaliable disk space (" << available << ") bytes is greater than configured min limit ("
                          << minAvailable << ") bytes";
        }

        // Deletion comes first and uses the list taken above; the live file may itself be removed
        // here when the copies are not enough.
        deleteFileStorageData(info.path, bytesToFree, candidates, info.logType, lockInside);

        // Reaching the limit exactly already rotates. If the live file was deleted above, it is
        // kept as is.
        if (fs::exists(info.path) && fs::file_size(info.path) >= info.maxFileSize)
        {
            rotate(info, lockInside);
        }
        else
        {
            FM_LOG(TRACE) << "Continue using current file: " << info.path.string();
        }
    }
    catch (const fs::filesystem_error& e)
    {
        FM_LOG(ERROR) << "Exception while managing files. Code: " << e.code().category().name() << ":"
                      << e.code().value() << ", message: " << e.what();
    }
    catch (const boost::thread_interrupted&)
    {
        throw;
    }
    catch (const std::exception& e)
    {
        FM_LOG(ERROR) << "Unexpected exception caught while managing " << info.path.string() << ": " << e.what();
    }
    catch (...)
    {
        FM_LOG(ERROR) << "Unexpected exception caught while managing " << info.path.string();
    }
}

void FileManager::rotate(const FileManagerInfo& info, bool lockInside)
{
    FM_LOG(TRACE) << "Current file size (" << fs::file_size(info.path) << ") bytes exceeds configured max limit ("
                  << info.maxFileSize << ") bytes";
    // Example: "trace.log" becomes "trace_<timestamp>.log" in the same directory, a name
    // isRotatedCopyName accepts because the timestamp starts with a digit.
    const fs::path newPath =
        info.path.parent_path() /
        (info.path.stem().string() + "_" + rotationTimestamp() + info.path.extension().string());
    // Names have one-second resolution: never replace a copy made within the
    // same second; the file is rotated at its next check instead.
    if (fs::exists(newPath))
    {
        FM_LOG(WARNING) << "Rotated file " << quoted(newPath.string()) << " already exists, keeping "
                        << quoted(info.path.string()) << " until the next check";
        return;
    }
    FM_LOG(TRACE) << "Closing filestream to: " << quoted(info.path.string()) << " before renaming";
    std::string errorText;
    // The stream is closed before the rename, and the rename goes ahead even if closing failed. A
    // rename error throws filesystem_error to manageFileStorage, which logs it.
    const bool closed = Logger::closeFileStream(info.logType, lockInside, errorText);
    fs::rename(info.path, newPath);
    if (closed)
    {
        FM_LOG(TRACE) << "Successfully closed filestream to: " << quoted(info.path.string());
    }
    else
    {
        FM_LOG(TRACE) << "Failed to close stream to: " << quoted(info.path.string()) << " " << errorText;
    }
    FM_LOG(TRACE) << "Current file renamed to " << newPath.string();
}

void FileManager::getFilesSorted(const fs::path& path, std::vector<fs::path>& candidates)
{
    try
    {
        // Made absolute so that a relative path still yields its directory.
        const fs::path absolutePath = fs::absolute(path);
        const fs::path directory = absolutePath.parent_path();
        if (fs::is_directory(directory))
        {
            const std::string currentName = absolutePath.filename().string();
            const std::string prefix = absolutePath.stem().string() + "_";
            for (fs::directory_iterator it(directory), end; it != end; ++it)
            {
                // A failure on one entry skips only that entry; the rest of the directory is still
                // scanned.
                try
                {
                    // Directories and other non-regular entries are never candidates, even with a
                    // matching name.
                    if (!fs::is_regular_file(it->status()))
                    {
                        continue;
                    }
                    const std::string name = it->path().filename().string();
                    if (name == currentName || isRotatedCopyName(name, prefix))
                    {
                        candidates.push_back(it->path());
                        FM_LOG(TRACE) << "Found file: " << name;
                    }
                }
                catch (const fs::filesystem_error&)
                {
                    FM_LOG(ERROR) << "Exception searching for files. Do we have read access?";
                }
            }
        }
    }
    catch (const fs::filesystem_error&)
    {
        FM_LOG(ERROR) << "Exception searching for files";
    }
    // Oldest copy first; the current file (stem + ".") sorts before its copies (stem + "_").
    std::sort(candidates.begin(), candidates.end());
}

void FileManager::deleteFileStorageData(const fs::path& path, uint64_t bytesToFree,
                                        const std::vector<fs::path>& candidates, Logger::LogTypes logType,
                                        bool lockInside)
{
    try
    {
        const fs::path current = fs::absolute(path);
        uint64_t deleted = 0;
        // Nothing to free, nothing deleted; with an empty list and nothing to free the steps below
        // do nothing either.
        if (!candidates.empty() && bytesToFree == 0)
        {
            return;
        }
        for (const fs::path& candidate : candidates)
        {
            // The live file is skipped here and removed only as a last resort after every copy.
            if (candidate != current)
            {
                const std::string name = candidate.filename().string();
                try
                {
                    const uint64_t size = fs::file_size(candidate);
                    FM_LOG(TRACE) << "Deleting file: " << quoted(name);
                    fs::remove(candidate);
                    // Counted only when the removal succeeded; a copy that failed to go adds
                    // nothing.
                    deleted += size;
                    FM_LOG(TRACE) << "Total bytes deleted " << deleted;
                }
                catch (const fs::filesystem_error&)
                {
                    FM_LOG(ERROR) << "Failed to delete file: " << quoted(name);
                }
            }
            // Stops as soon as enough is freed. Example: 300 bytes needed and copies of 200 and
            // 200 bytes: both go, 400 bytes are freed, and the live file stays.
            if (deleted >= bytesToFree)
            {
                return;
            }
        }
        // The copies were not enough, say 100 bytes freed of 300 needed, so the live file is
        // deleted too after its stream is closed.
        if (deleted < bytesToFree)
        {
            FM_LOG(TRACE) << "Closing filestream to: " << quoted(path.string()) << " before deleting";
            std::string errorText;
            const bool closed = Logger::closeFileStream(logType, lockInside, errorText);
            fs::remove(current);
            if (closed)
            {
                FM_LOG(TRACE) << "Successfully closed filestream to: " << quoted(path.string());
            }
            else
            {
                FM_LOG(TRACE) << "Failed to close stream to: " << quoted(path.string()) << " " << errorText;
            }
            FM_LOG(TRACE) << "Current file " << quoted(current.string()) << " also deleted";
        }
    }
    catch (const fs::filesystem_error&)
    {
        FM_LOG(ERROR) << "Exception during erasing files";
    }
}

// fs::file_size throws on a file it cannot read, which ends this check of the file in
// manageFileStorage's handler.
uint64_t FileManager::totalFileStorageSize(const std::vector<fs::path>& files)
{
    uint64_t total = 0;
    for (const fs::path& file : files)
    {
        total += fs::file_size(file);
    }
    return total;
}

uint64_t FileManager::availableSpace(const fs::path& directory)
{
    // A hook in the environment replaces the filesystem query, so tests can set the free space.
    if (m_environment.availableSpace)
    {
        return m_environment.availableSpace(directory.string());
    }
    return fs::space(directory).available;
}

std::string FileManager::rotationTimestamp()
{
    if (m_environment.rotationTimestamp)
    {
        return m_environment.rotationTimestamp();
    }
    // Boost's ISO form starts with the year's digits and orders by time, so the sort in
    // getFilesSorted puts older copies first.
    return boost::posix_time::to_iso_string(boost::posix_time::second_clock::local_time());
}

} // namespace sco
} // namespace zarn
