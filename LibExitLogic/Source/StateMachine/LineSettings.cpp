#include "LibExitLogic/Source/StateMachine/LineSettings.h"

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibConfiguration/Source/ConfigurationKey.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

int readPositiveSetting(ConfigurationInterface* configuration, const std::string& key, int defaultValue)
{
    const int value = configuration->getValue(ConfigurationKey("EXIT", key), defaultValue);
    if (value <= 0)
    {
        SCO_LOG("ExitLogic", WARNING) << "EXIT/" << key << " must be above 0, not " << value << "; using "
                                      << defaultValue;
        return defaultValue;
    }
    return value;
}

double readPositiveSetting(ConfigurationInterface* configuration, const std::string& key, double defaultValue)
{
    const double value = configuration->getValue(ConfigurationKey("EXIT", key), defaultValue);
    if (!(value > 0.0))
    {
        SCO_LOG("ExitLogic", WARNING) << "EXIT/" << key << " must be above 0, not " << value << "; using "
                                      << defaultValue;
        return defaultValue;
    }
    return value;
}

bool readFlagSetting(ConfigurationInterface* configuration, const std::string& key, int defaultValue)
{
    return configuration->getValue(ConfigurationKey("EXIT", key), defaultValue) != 0;
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
