/*
 * Defaults: the default database name, quiet output with timing once verbose is on, twelve
 * workers, connection type 0 (no connection), and backup interval 3, which means not specified.
 */
#include "LibSql/Source/DBBaseHandlerConfig.h"

namespace zarn {
namespace sco {

DBBaseHandlerConfig::DBBaseHandlerConfig()
    : m_databaseName(m_defaultDatabaseName)
    , m_verbose(false)
    , m_printExecutionTime(true)
    , m_reservedFlag(false)
    , m_singleThread(false)
    , m_numberOfThreads(12)
    , m_connectionType(0)
    , m_backupInterval(3)
    , m_maxBackupFiles(0)
    , m_maxDailyBackups(1)
    , m_maxWeeklyBackups(1)
    , m_maxMonthlyBackups(1)
    , m_catalogMaxSizeMB(0)
    , m_monthlyBackupDate("28")
    , m_weeklyBackupDay("7")
    , m_dailyBackupTime("03:30")
{
}

} // namespace sco
} // namespace zarn
