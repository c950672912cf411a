#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

namespace zarn {
namespace sco {
namespace weightDatabase {

class LocalWeightDatabase;

// Once a day (and whenever a master has just been validated): the store is
// copied to its backup file, the operator's command fetches the master's
// database into that file, and on a station with a master the file is read
// back into the store. The command runs without a shell: its words are the
// program and its arguments, "$" in each replaced by the master address.
class WeightDatabaseBackupController
{
public:
    explicit WeightDatabaseBackupController(LocalWeightDatabase& store);
    virtual ~WeightDatabaseBackupController();
    WeightDatabaseBackupController(const WeightDatabaseBackupController&) = delete;
    WeightDatabaseBackupController& operator=(const WeightDatabaseBackupController&) = delete;

    bool init(const boost::posix_time::time_duration& backupTime, const std::string& command,
              const std::string& masterAddress);
    virtual bool updateMasterDatabase(const std::string& address);
    // Ends the thread; a running command is ended (SIGTERM, then SIGKILL).
    void stop();
    // This station became the master: no master, and no run now.
    virtual void clearMasterAddress();

    // How long a command is given after SIGTERM at destruction (5 s).
    void setKillGracePeriodMs(unsigned milliseconds) { m_killGraceMs = milliseconds; }

    // Delay from timeOfDay to the next run at backupTime + offset, within 24 h.
    static boost::posix_time::time_duration delayToRun(const boost::posix_time::time_duration& backupTime,
                                                       const boost::posix_time::time_duration& timeOfDay,
                                                       const boost::posix_time::time_duration& offset);
    // The command's argument list: split at white space, "$" replaced.
    static std::vector<std::string> commandArguments(const std::string& command, const std::string& masterAddress);
    // The text with passwords ("-p x", "--password=x", "user:pw@") shown as ****.
    static std::string maskSecrets(const std::string& text);
    // Runs the arguments without a shell; the raw wait status, -1 when it cannot start.
    int runCommand(const std::vector<std::string>& arguments);

    std::string masterAddress() const;

private:
    void ioThread();
    void schedule(const boost::posix_time::time_duration& offset);
    void timerHandler(const boost::system::error_code& error);

    std::string m_command;
    std::string m_masterAddress;
    boost::posix_time::time_duration m_backupTime;
    boost::thread m_ioThread;
    boost::asio::io_service m_ioService;
    boost::asio::deadline_timer m_timer;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    LocalWeightDatabase& m_store;
    std::atomic<bool> m_stop;
    // Guards the master address and the timer.
    mutable std::mutex m_mutex;
    // The running command, 0 when none; with its condition for the stop.
    std::mutex m_childMutex;
    std::condition_variable m_childDone;
    pid_t m_child;
    unsigned m_killGraceMs;
};

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
