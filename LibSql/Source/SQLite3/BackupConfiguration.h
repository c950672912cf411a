#pragma once

#include <cstdint>
#include <string>

namespace zarn {
namespace sco {

// The backup part of the handler's settings, for one backup operation.
struct BackupConfiguration
{
    int32_t m_backupInterval = 3; // 0 daily, 1 weekly, 2 monthly, other: not specified
    int32_t m_maxBackupFiles = 0; // copies of that interval kept after the copy
    int32_t m_maxDailyBackups = 1;
    int32_t m_maxWeeklyBackups = 1;
    int32_t m_maxMonthlyBackups = 1;
    uint64_t m_catalogMaxSizeMB = 0; // [MiB] 0: no limit
    std::string m_monthlyBackupDate = "28";
    std::string m_weeklyBackupDay = "7";
    std::string m_dailyBackupTime = "03:30";
};

} // namespace sco
} // namespace zarn
