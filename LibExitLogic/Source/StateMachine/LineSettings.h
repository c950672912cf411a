#pragma once

#include <limits>
#include <string>

namespace zarn {
namespace sco {

class ConfigurationInterface;

namespace exitLogic {

// Bounds that keep every run time (ratio times belt length) far inside the
// range of the durations the belt timers take.
const int kMaxBeltLengthMs = 600000;
const double kMaxRunRatio = 10.0;

// Section "EXIT". A length, ratio or time-out of 0 or below, or above its
// maximum, is replaced by its default with a WARNING.
int readPositiveSetting(ConfigurationInterface* configuration, const std::string& key, int defaultValue,
                        int maximum = std::numeric_limits<int>::max());
double readPositiveSetting(ConfigurationInterface* configuration, const std::string& key, double defaultValue,
                           double maximum = kMaxRunRatio);
// Every value but 0 is on.
bool readFlagSetting(ConfigurationInterface* configuration, const std::string& key, int defaultValue);

} // namespace exitLogic
} // namespace sco
} // namespace zarn
