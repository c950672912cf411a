/*
 * Reads number and flag settings from the EXIT section, falling back to the caller's default when
 * a number is not above zero or exceeds its maximum.
 */
#include "LibExitLogic/Source/StateMachine/LineSettings.h"

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibConfiguration/Source/ConfigurationKey.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

namespace {

// For example, with maximum 600000, a value of 700000 or of 0 returns the default and logs a
// warning, while 1500 is returned as it is.
template <typename T>
T bounded(const std::string& key, T value, T defaultValue, T maximum)
{
    // Written so that NaN fails too.
    if (!(value > 0))
    {
        SCO_LOG("ExitLogic", WARNING) << "EXIT/" << key << " must be above 0, not " << value << "; using "
                                      << defaultValue;
        return defaultValue;
    }
    if (!(value <= maximum))
    {
        SCO_LOG("ExitLogic", WARNING) << "EXIT/" << key << " must be at most " << maximum << ", not " << value
                                      << "; using " << defaultValue;
        return defaultValue;
    }
    return value;
}

} // namespace

int readPositiveSetting(ConfigurationInterface* configuration, const std::string& key, int defaultValue, int maximum)
{
    // The same default is given to getValue and used as the fallback in bounded.
    return bounded(key, configuration->getValue(ConfigurationKey("EXIT", key), defaultValue), defaultValue, maximum);
}

double readPositiveSetting(ConfigurationInterface* configuration, const std::string& key, double defaultValue,
                           double maximum)
{
    return bounded(key, configuration->getValue(ConfigurationKey("EXIT", key), defaultValue), defaultValue, maximum);
}

bool readFlagSetting(ConfigurationInterface* configuration, const std::string& key, int defaultValue)
{
    // Any nonzero value, negative ones too, reads as on; for example -1 gives true.
    return configuration->getValue(ConfigurationKey("EXIT", key), defaultValue) != 0;
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
