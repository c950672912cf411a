/*
 * Runs a daily weight database backup on a private boost::asio thread, driven by one deadline
 * timer. init stores the command, master address and time of day, starts the thread and arms the
 * first wait. Each expiry, or each cancel from updateMasterDatabase, goes to timerHandler. It
 * copies the store to its backup file, runs the command to fetch the master's copy into that file,
 * reads the file back when a master is set, and then schedules the next run. m_mutex guards the
 * settings and the timer, and m_childMutex guards the running command's pid. stop relies on the
 * atomic m_stop being set before either lock is taken.
 */
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightDatabaseBackupController.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/OwnGroupSpawn.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/LocalWeightDatabase.h"

namespace zarn {
namespace sco {
namespace weightDatabase {

namespace {
const char* const kComponent = "WeightDatabaseBackupController";
// Added to a negative delay until it is no longer negative, so every scheduled run falls within
// the next day.
const boost::posix_time::time_duration kDay = boost::posix_time::hours(24);
} // namespace

// m_ioService is declared before m_timer, so it is built first and the timer can bind to it. The
// work object keeps io_service::run from returning while no wait is pending.
WeightDatabaseBackupController::WeightDatabaseBackupController(LocalWeightDatabase& store)
    : m_backupTime(0, 0, 0)
    , m_timer(m_ioService)
    , m_work(new boost::asio::io_service::work(m_ioService))
    , m_store(store)
    , m_stop(false)
    , m_child(0)
    , m_killGraceMs(5000)
{
}

WeightDatabaseBackupController::~WeightDatabaseBackupController()
{
    SCO_LOG(kComponent, DEBUG) << "Destructor";
    stop();
}

void WeightDatabaseBackupController::stop()
{
    try
    {
        // Set before any lock is taken. A handler that wakes from the cancel, or a runCommand that
        // has not yet spawned, sees it and does nothing more.
        m_stop = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            boost::system::error_code ec;
            m_timer.cancel(ec);
        }
        // With the work object also reset, run() returns in the IO thread once the current
        // handler, if any, finishes.
        m_ioService.stop();
        SCO_LOG(kComponent, TRACE) << "Stopping IO: ioService.stop() finished";
        m_work.reset();
        SCO_LOG(kComponent, TRACE) << "work-reset() finished";
        {
            // A hanging command gets SIGTERM, then SIGKILL after the grace period.
            std::unique_lock<std::mutex> lock(m_childMutex);
            // runCommand registers a pid only under this mutex and only while m_stop is false. So
            // either no command was started, or its pid is visible here and its group gets the
            // signals.
            if (m_child > 0)
            {
                kill(-m_child, SIGTERM);
                // runCommand clears m_child and notifies after the child has been reaped. The wait
                // ends early when that happens within m_killGraceMs.
                if (!m_childDone.wait_for(lock, std::chrono::milliseconds(m_killGraceMs), [this] { return m_child == 0; }))
                {
                    SCO_LOG(kComponent, WARNING) << "Backup command did not end, killing it";
                    kill(-m_child, SIGKILL);
                }
            }
        }
        m_ioThread.interrupt();
        SCO_LOG(kComponent, TRACE) << "ioThread.interrupt() finished";
        if (m_ioThread.joinable())
        {
            // The thread may still be inside waitOwnGroupChild after the SIGKILL. The join waits
            // for it to finish.
            m_ioThread.join();
        }
        SCO_LOG(kComponent, TRACE) << "m_ioThread.join() finished";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in WeightDatabaseBackupController destructor "
                                   << e.what();
    }
    SCO_LOG(kComponent, TRACE) << "Stopped";
}

bool WeightDatabaseBackupController::init(const boost::posix_time::time_duration& backupTime,
                                          const std::string& command, const std::string& masterAddress)
{
    // Seeds rand for the 1 to 10 minute offset below.
    srand(static_cast<unsigned>(time(0)));
    SCO_LOG(kComponent, TRACE) << "Init, will use " << maskSecrets(command) << " to get backup from "
                               << masterAddress << " at " << boost::posix_time::to_simple_string(backupTime);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_command = command;
        m_masterAddress = masterAddress;
        m_backupTime = backupTime;
    }
    m_ioThread = boost::thread(&WeightDatabaseBackupController::ioThread, this);
    // The offset is added to the backup time of day, not to now. With backupTime 02:00 and rand
    // giving 3, the first run is at 02:03. Without a master it runs at exactly 02:00.
    schedule(masterAddress.empty() ? boost::posix_time::minutes(0) : boost::posix_time::minutes((rand() % 10) + 1));
    return true;
}

boost::posix_time::time_duration
WeightDatabaseBackupController::delayToRun(const boost::posix_time::time_duration& backupTime,
                                           const boost::posix_time::time_duration& timeOfDay,
                                           const boost::posix_time::time_duration& offset)
{
    // Example: backupTime 02:00, timeOfDay 14:30, offset 0:02 gives -12:28. One added day makes it
    // 11:32. A result of exactly zero stays zero and fires at once.
    boost::posix_time::time_duration delay = backupTime - timeOfDay + offset;
    while (delay.is_negative())
    {
        delay += kDay;
    }
    return delay;
}

void WeightDatabaseBackupController::schedule(const boost::posix_time::time_duration& offset)
{
    const boost::posix_time::time_duration now =
        boost::posix_time::microsec_clock::local_time().time_of_day();
    std::lock_guard<std::mutex> lock(m_mutex);
    // After stop no new wait is armed, so the IO thread can run out of work and end.
    if (m_stop)
    {
        return;
    }
    const boost::posix_time::time_duration delay = delayToRun(m_backupTime, now, offset);
    m_timer.expires_from_now(delay);
    // The handler runs on the IO thread. Re-arming from inside the handler is what makes the
    // schedule repeat.
    m_timer.async_wait([this](const boost::system::error_code& error) { timerHandler(error); });
    SCO_LOG(kComponent, INFO) << "Next weight database backup scheduled " << boost::posix_time::to_simple_string(delay)
                              << " from now";
}

bool WeightDatabaseBackupController::updateMasterDatabase(const std::string& address)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_masterAddress = address;
        boost::system::error_code ec;
        // Cancelling a pending wait completes it with operation_aborted, which timerHandler treats
        // as a run. That makes the sync happen now. During a run there is no pending wait, so the
        // new address is used from the next schedule on.
        m_timer.cancel(ec);
    }
    SCO_LOG(kComponent, INFO) << "New master database ip set (" << address << "). Force sync!";
    return true;
}

void WeightDatabaseBackupController::clearMasterAddress()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The timer is left alone. No run starts, and the next run skips the restore unless a master
    // is set again.
    m_masterAddress.clear();
}

std::string WeightDatabaseBackupController::masterAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_masterAddress;
}

std::vector<std::string> WeightDatabaseBackupController::commandArguments(const std::string& command,
                                                                          const std::string& masterAddress)
{
    std::vector<std::string> arguments;
    std::istringstream words(command);
    std::string word;
    while (words >> word)
    {
        std::string argument;
        for (char c : word)
        {
            if (c == '$')
            {
                argument += masterAddress;
            }
            else
            {
                argument += c;
            }
        }
        // A word that was only "$" vanishes with an empty address, as it would in a shell.
        if (!argument.empty())
        {
            arguments.push_back(argument);
        }
    }
    return arguments;
}

std::string WeightDatabaseBackupController::maskSecrets(const std::string& text)
{
    // Matches "-p" only as its own word followed by a separate value. "-psecret" is left unmasked.
    static const std::regex option("(^|\\s)-p(\\s+)\\S+");
    static const std::regex longOption("--password=\\S*");
    // Example: "get user:pw@host:/x" becomes "get ****@host:/x". The user part may not contain
    // white space, '/', '@' or ':'.
    static const std::regex credentials("[^\\s/@:]+:[^\\s/@]*@");
    std::string masked = std::regex_replace(text, option, "$1-p$2****");
    masked = std::regex_replace(masked, longOption, "--password=****");
    return std::regex_replace(masked, credentials, "****@");
}

int WeightDatabaseBackupController::runCommand(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
    {
        // An empty command, or one that was only "$" with no master, runs nothing.
        return -1;
    }
    pid_t pid = 0;
    int rc = 0;
    {
        std::lock_guard<std::mutex> lock(m_childMutex);
        // Checked under m_childMutex so that stop cannot pass its kill step between this check and
        // the pid being stored.
        if (m_stop)
        {
            return -1;
        }
        // A group of its own, so that the stop reaches what the command started.
        pid = spawnInOwnGroup(arguments, "", true, rc);
        if (pid > 0)
        {
            m_child = pid;
        }
    }
    // rc carries the error number of a failed spawn, and is logged with strerror.
    if (rc != 0)
    {
        SCO_LOG(kComponent, ERROR) << "Cannot run backup command " << arguments[0] << ": " << strerror(rc);
        return -1;
    }
    int status = -1;
    waitOwnGroupChild(pid, status, true);
    {
        std::lock_guard<std::mutex> lock(m_childMutex);
        // Cleared before the notify so that the predicate in stop sees zero.
        m_child = 0;
    }
    m_childDone.notify_all();
    return status;
}

void WeightDatabaseBackupController::timerHandler(const boost::system::error_code& error)
{
    // operation_aborted is let through on purpose: it comes from the cancel in
    // updateMasterDatabase and starts an immediate run.
    if (error && error != boost::asio::error::operation_aborted)
    {
        return;
    }
    // A stop cancels the wait too; it starts no last run.
    if (m_stop)
    {
        return;
    }
    try
    {
        SCO_LOG(kComponent, TRACE) << "Create database backup";
        // The local store is copied into the backup file first. The command then overwrites that
        // file with the master's copy, if it succeeds.
        if (!m_store.backup())
        {
            SCO_LOG(kComponent, ERROR) << "Error backing up weight database";
        }
        std::string command;
        std::string master;
        {
            // Copied under the lock so that the run uses one consistent pair, even if
            // updateMasterDatabase changes them meanwhile.
            std::lock_guard<std::mutex> lock(m_mutex);
            command = m_command;
            master = m_masterAddress;
        }
        if (!command.empty() && !m_stop)
        {
            SCO_LOG(kComponent, TRACE) << "Execute database backup command";
            const std::vector<std::string> arguments = commandArguments(command, master);
            // The argument list is joined only for the log line, which is masked because arguments
            // can hold passwords.
            std::string line;
            for (const std::string& argument : arguments)
            {
                line += (line.empty() ? "" : " ") + argument;
            }
            const int status = runCommand(arguments);
            SCO_LOG(kComponent, INFO) << "Command was: " << maskSecrets(line);
            if (status == 0)
            {
                SCO_LOG(kComponent, INFO) << "Remote Weight Database successfully fetched!!";
            }
            else
            {
                SCO_LOG(kComponent, TRACE) << "Failed to fetch Remote Weight Database, result was: " << status;
            }
        }
        // The restore runs even when the command failed. The backup file then still holds the
        // local copy made above.
        if (!master.empty() && !m_stop)
        {
            SCO_LOG(kComponent, TRACE) << "Restore from database backup";
            if (!m_store.restore())
            {
                SCO_LOG(kComponent, ERROR) << "Error restoring weight database from its backup";
            }
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception in weight database backup: " << e.what();
    }
    if (m_stop)
    {
        return;
    }
    // masterAddress is read again, so a clearMasterAddress made during the run is respected. With
    // a master, the next run is at backupTime + 2 min; without one, at backupTime.
    schedule(masterAddress().empty() ? boost::posix_time::minutes(0) : boost::posix_time::minutes(2));
}

void WeightDatabaseBackupController::ioThread()
{
    SCO_LOG(kComponent, TRACE) << "IO service thread started";
    while (!m_stop)
    {
        try
        {
            // run() returns normally only after the work object is gone and no handlers remain, so
            // that return ends the thread.
            m_ioService.run();
            break;
        }
        catch (const boost::thread_interrupted&)
        {
            SCO_LOG(kComponent, TRACE) << "IO service thread was stopped";
            return;
        }
        catch (const std::exception& e)
        {
            // Logged, and the service goes on.
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in IO service thread: " << e.what();
        }
    }
    SCO_LOG(kComponent, TRACE) << "IO service thread was stopped";
}

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
