/*
 * Holds one light pattern per signalling event. The constructor fills the patterns from a built-in
 * table of thirty colours, and numbered entries of configuration section LIGHTTOWER then replace
 * them pattern by pattern. init reads those entries once the object exists, after which
 * getConfiguredColor and getConfiguredOptionalSignal answer per event from the map. The two static
 * helpers convert between the configuration's text codes and colour values.
 */
#include "LibLightTower/Source/LightTowerSignalConfiguration.h"

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
typedef LightTowerControlInterface L;
// Indexed by event id minus one: the constructor gives event 1 the first entry and event 30 the
// last, so the table length must match the loop bound of 30.
const L::LightColorDefinitions_t BUILT_IN[30] = {
    L::LIGHT_COLOR_RED,         L::LIGHT_COLOR_YELLOW_FLASH, L::LIGHT_COLOR_GREEN,       L::LIGHT_COLOR_GREEN_FLASH,
    L::LIGHT_COLOR_GREEN_FLASH, L::LIGHT_COLOR_YELLOW,       L::LIGHT_COLOR_RED_FLASH,   L::LIGHT_COLOR_GREEN,
    L::LIGHT_COLOR_RED,         L::LIGHT_COLOR_RED,          L::LIGHT_COLOR_YELLOW,      L::LIGHT_COLOR_YELLOW_FLASH,
    L::LIGHT_COLOR_RED,         L::LIGHT_COLOR_YELLOW,       L::LIGHT_COLOR_RED,         L::LIGHT_COLOR_RED,
    L::LIGHT_COLOR_YELLOW,      L::LIGHT_COLOR_RED_FLASH,    L::LIGHT_COLOR_RED_FLASH,   L::LIGHT_COLOR_RED_FLASH,
    L::LIGHT_COLOR_RED_FLASH,   L::LIGHT_COLOR_YELLOW,       L::LIGHT_COLOR_RED_FLASH,   L::LIGHT_COLOR_YELLOW_FLASH,
    L::LIGHT_COLOR_RED_FLASH,   L::LIGHT_COLOR_RED_FLASH,    L::LIGHT_COLOR_YELLOW,      L::LIGHT_COLOR_YELLOW,
    L::LIGHT_COLOR_YELLOW,      L::LIGHT_COLOR_YELLOW};
} // namespace

LightTowerSignalConfiguration::LightTowerSignalConfiguration() : m_configuration(nullptr)
{
    for (int id = 1; id <= 30; ++id)
    {
        // Every event from 1 to 30 starts with one colour and optional signal 0; ids outside that
        // range, 0 included, get no entry and later read as not found.
        m_patterns.emplace(static_cast<Event>(id), SignalPatternConfig(BUILT_IN[id - 1]));
    }
}

LightTowerSignalConfiguration::~LightTowerSignalConfiguration() {}

bool LightTowerSignalConfiguration::init(ConfigurationInterface* configuration)
{
    // Stored before the null check, so a null pointer is kept too; on that failure the pattern
    // table is left unchanged.
    m_configuration = configuration;
    if (configuration == nullptr)
    {
        SCO_LOG("LightTowerSignalConfiguration", ERROR) << "Invalid pointer to Configuration interface";
        return false;
    }
    // With the count missing or 0 the loop does not run and every built-in pattern stays.
    const int count = configuration->getValue(ConfigurationKey("LIGHTTOWER", "NUM_OF_LIGHT_PATTERNS"), 0);
    SCO_LOG("LightTower", INFO) << "Initialize LightTower, NUm of patterns=" << count;
    for (int i = 1; i <= count; ++i)
    {
        const std::string prefix = std::to_string(i);
        // A missing event key yields 255, which has no map entry, so that entry is skipped with a
        // warning; an event of 31 is skipped the same way.
        const int event = configuration->getValue(ConfigurationKey("LIGHTTOWER", prefix + "_PATTERN_EVENT"), 255);
        const auto pattern = m_patterns.find(static_cast<Event>(event));
        if (pattern == m_patterns.end())
        {
            SCO_LOG("SCOSignallingControl", WARNING) << "Invalid pattern state in config. State=" << event;
            continue;
        }
        std::vector<Color> colors;
        // Reads at most three columns of the colour key and stops at the first empty one, so
        // "RF|G" gives two colours.
        for (unsigned column = 0; column < 3; ++column)
        {
            const std::string text = configuration->getValueColumn(
                ConfigurationKey("LIGHTTOWER", prefix + "_PATTERN_COLOR"), column, std::string());
            if (text.empty())
            {
                break;
            }
            // Unknown text is not dropped: it is stored as LIGHT_COLOR_NOT_AFFECTED and replaces
            // the built-in colour, as "BLUE" does in the tests.
            colors.push_back(colorStr2Enum(text));
        }
        // An entry with no colour columns keeps its current colours but still sets the optional
        // signal below.
        if (!colors.empty())
        {
            SCO_LOG("SCOSignallingControl", INFO) << "Updated pattern for state=" << event;
            pattern->second.colors = colors;
        }
        // Written for every valid entry, so an entry without an optional key resets the value to
        // 0.
        pattern->second.optionalSignal =
            configuration->getValue(ConfigurationKey("LIGHTTOWER", prefix + "_PATTERN_OPTIONAL"), 0);
    }
    return true;
}

LightTowerSignalConfiguration::Color LightTowerSignalConfiguration::getConfiguredColor(Event& event)
{
    const auto pattern = m_patterns.find(event);
    if (pattern == m_patterns.end() || pattern->second.colors.empty())
    {
        SCO_LOG("SCOSignallingControl", INFO) << "Unable to find pattern for state=" << static_cast<int>(event);
        return L::LIGHT_COLOR_NOT_AFFECTED;
    }
    SCO_LOG("SCOSignallingControl", INFO) << "State=" << static_cast<int>(event)
                                          << " has configured Color=" << colorEnum2Str(pattern->second.colors[0]);
    // Only the first colour counts; with "RF|G" the event answers red flash.
    return pattern->second.colors[0];
}

int LightTowerSignalConfiguration::getConfiguredOptionalSignal(Event& event)
{
    const auto pattern = m_patterns.find(event);
    if (pattern == m_patterns.end() || pattern->second.colors.empty())
    {
        SCO_LOG("SCOSignallingControl", INFO) << "Unable to find pattern for state=" << static_cast<int>(event);
        return 0;
    }
    return pattern->second.optionalSignal;
}

LightTowerSignalConfiguration::Color LightTowerSignalConfiguration::colorStr2Enum(const std::string& text)
{
    // Matches are exact and case-sensitive; any other text, the empty one included, falls through
    // to LIGHT_COLOR_NOT_AFFECTED.
    if (text == "R") return L::LIGHT_COLOR_RED;
    if (text == "RF") return L::LIGHT_COLOR_RED_FLASH;
    if (text == "Y") return L::LIGHT_COLOR_YELLOW;
    if (text == "YF") return L::LIGHT_COLOR_YELLOW_FLASH;
    if (text == "G") return L::LIGHT_COLOR_GREEN;
    if (text == "GF") return L::LIGHT_COLOR_GREEN_FLASH;
    if (text == "OFF") return L::LIGHT_OFF;
    return L::LIGHT_COLOR_NOT_AFFECTED;
}

std::string LightTowerSignalConfiguration::colorEnum2Str(Color color)
{
    switch (color)
    {
    case L::LIGHT_COLOR_NOT_AFFECTED: return "LIGHT_COLOR_NOT_AFFECTED";
    case L::LIGHT_OFF: return "LIGHT_OFF";
    case L::LIGHT_COLOR_GREEN: return "LIGHT_COLOR_GREEN";
    case L::LIGHT_COLOR_GREEN_FLASH: return "LIGHT_COLOR_GREEN_FLASH";
    case L::LIGHT_COLOR_YELLOW: return "LIGHT_COLOR_YELLOW";
    case L::LIGHT_COLOR_YELLOW_FLASH: return "LIGHT_COLOR_YELLOW_FLASH";
    case L::LIGHT_COLOR_RED: return "LIGHT_COLOR_RED";
    case L::LIGHT_COLOR_RED_FLASH: return "LIGHT_COLOR_RED_FLASH";
    }
    return "NOT VALID COLOR DEF";
}

} // namespace sco
} // namespace zarn
