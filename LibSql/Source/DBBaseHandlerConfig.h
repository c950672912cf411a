#pragma once

#include <cstdint>
#include <string>

namespace zarn {
namespace sco {

// Settings of the SQL layer. The owner of a handler fills one; the handler
// keeps its own copy, which reaches the backups, the per-thread executors and
// the helper functions.
struct DBBaseHandlerConfig
{
    // A constant expression, so that settings built during static
    // initialisation of another file see it too.
    static constexpr const char* m_defaultDatabaseName = "quolex";

    DBBaseHandlerConfig();

    std::string m_databaseName;
    bool m_verbose;            // print every prepare and execution to standard output
    bool m_printExecutionTime; // with m_verbose: print how long each took
    bool m_reservedFlag;
    bool m_singleThread; // one worker thread, whatever m_numberOfThreads says
    int32_t m_numberOfThreads; // workers, one connection each; 0 turns the asynchronous paths off
    int32_t m_connectionType;  // 1 selects SQLite; any other value gives no connection

    // Backup part: the interval and limit of the copy being made (set by the
    // backup operation for each kind), then the per-kind settings.
    int32_t m_backupInterval; // 0 daily, 1 weekly, 2 monthly, other: not specified
    int32_t m_maxBackupFiles;
    int32_t m_maxDailyBackups;
    int32_t m_maxWeeklyBackups;
    int32_t m_maxMonthlyBackups;
    uint64_t m_catalogMaxSizeMB;     // [MiB] backups plus database; 0: no limit
    std::string m_monthlyBackupDate; // day of month, two digits ("01" to "31")
    std::string m_weeklyBackupDay;   // "0" to "7", 0 and 7 both Sunday
    std::string m_dailyBackupTime;   // "HH:MM", read by the owner that schedules the backup
};

} // namespace sco
} // namespace zarn
