#pragma once

#include <map>
#include <string>
#include <vector>

#include "LibLightTower/Source/LightTowerControlInterface.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;

// The light pattern of each signalling event: a built-in table that section
// LIGHTTOWER may replace pattern by pattern.
class LightTowerSignalConfiguration
{
public:
    typedef LightTowerControlInterface::LightColorDefinitions_t Color;
    typedef LightTowerControlInterface::SignallingEvent_t Event;

    struct SignalPatternConfig
    {
        explicit SignalPatternConfig(Color color) : colors(1, color) {}
        std::vector<Color> colors;
        int optionalSignal = 0;
    };

    LightTowerSignalConfiguration();
    virtual ~LightTowerSignalConfiguration();

    bool init(ConfigurationInterface* configuration);
    Color getConfiguredColor(Event& event);
    int getConfiguredOptionalSignal(Event& event);

    static Color colorStr2Enum(const std::string& text);
    static std::string colorEnum2Str(Color color);

private:
    ConfigurationInterface* m_configuration;
    std::map<Event, SignalPatternConfig> m_patterns;
};

} // namespace sco
} // namespace zarn
