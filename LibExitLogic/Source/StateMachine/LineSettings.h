#pragma once

#include <string>

namespace zarn {
namespace sco {

class ConfigurationInterface;

namespace exitLogic {

// Section "EXIT". A length, ratio or time-out of 0 or below is replaced by its
// default with a WARNING.
int readPositiveSetting(ConfigurationInterface* configuration, const std::string& key, int defaultValue);
double readPositiveSetting(ConfigurationInterface* configuration, const std::string& key, double defaultValue);
// Every value but 0 is on.
bool readFlagSetting(ConfigurationInterface* configuration, const std::string& key, int defaultValue);

} // namespace exitLogic
} // namespace sco
} // namespace zarn
