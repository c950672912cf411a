/*
 * Holds the flag words of the article rows and the timing and source settings, with defaults that
 * match the fallbacks ArticleDatabaseManager::init uses when it reads them from the configuration.
 */
#pragma once

#include <cstdint>
#include <string>

namespace zarn {
namespace sco {

// Settings of the article database besides its two file paths.
struct ArticleDatabaseConfig
{
    std::string m_ageFlag = "age";
    std::string m_attendantFlag = "att";
    std::string m_autoTbDisableFlag = "datb";
    std::string m_bunchFlag = "bch";
    std::string m_bypassFlag = "byp";
    std::string m_crateFlag = "crate=";
    std::string m_connectFlag = "con=";
    std::string m_lowWeightFlag = "lwgt";
    std::string m_toleranceMinFlag = "min";
    std::string m_toleranceMidFlag = "mid";
    std::string m_toleranceMaxFlag = "max";
    std::string m_modifierFlag = "mod";
    std::string m_posIdFlag = "posid=";
    std::string m_skipWeightCheckFlag = "swc";
    std::string m_unitPricedFlag = "upr";
    std::string m_weightPricedFlag = "wgt";
    // Seconds between file-change checks; 0 turns checking off, and a negative configured value is
    // taken as 0.
    int32_t m_detectFileChangedTimeoutSec = 60;
    // A changed article file is reloaded only once it is older than this many seconds.
    int32_t m_secondsWaitReadSinceLastWrite = 300;
    // Only 0 gives a file source; any other value leaves the store empty.
    int32_t m_databaseSource = 0;
    bool m_searchThroughElementsAtStartup = false;
};

} // namespace sco
} // namespace zarn
