/*
 * Builds the status of each light curtain on request from its controller's flags, keyed by the
 * curtain id written as decimal text. The controller map is held by reference, so it must outlive
 * this object. Statuses live in a map of their own, whose entries are rewritten on each call and
 * returned by reference.
 */
#include "LibLightCurtain/Source/LightCurtainHardwareStatusImplementation.h"

#include <cstdlib>

#include "LibLightCurtain/Source/LightCurtainController.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "Lightcurtain";

// strtol reads only leading decimal digits: "12" and "12x" both give 12, and a name without
// leading digits gives 0.
int idOf(const std::string& name)
{
    return static_cast<int>(std::strtol(name.c_str(), nullptr, 10));
}
} // namespace

LightCurtainHardwareStatusImplementation::LightCurtainHardwareStatusImplementation(const Controllers& controllers)
    : m_lightCurtainControllers(controllers)
{
    for (const auto& entry : m_lightCurtainControllers)
    {
        m_hardwareStatuses[entry.first] = HardwareStatus();
    }
    SCO_LOG(Component, DEBUG) << "HARDWARESTATUS CONSTRUCTOR";
}

LightCurtainHardwareStatusImplementation::~LightCurtainHardwareStatusImplementation()
{
    try
    {
        SCO_LOG(Component, DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& LightCurtainHardwareStatusImplementation::getName() const
{
    static const std::string name("Light Curtain");
    return name;
}

const std::vector<std::string>& LightCurtainHardwareStatusImplementation::getNames() const
{
    // Rebuilt on each call in ascending id order: ids 2, 10 and 1 give "1", "2", "10".
    m_names.clear();
    for (const auto& entry : m_lightCurtainControllers)
    {
        m_names.push_back(std::to_string(entry.first));
    }
    return m_names;
}

const HardwareStatus& LightCurtainHardwareStatusImplementation::getHardwareStatus(std::string name)
{
    const int id = idOf(name);
    // operator[] also creates an entry for an id that has no controller, so even the not-found
    // status has a lasting slot to return.
    HardwareStatus& status = m_hardwareStatuses[id];
    const auto it = m_lightCurtainControllers.find(id);
    if (it == m_lightCurtainControllers.end() || !it->second)
    {
        status.m_type = HardwareStatusType::SENSOR;
        status.m_text = "No light curtain with name: " + name;
        return status;
    }
    LightCurtainController& controller = *it->second;
    // The first failing check wins: an open port with both a power failure and a jam reports
    // POWER.
    if (!controller.getPortOpen())
    {
        status.m_type = HardwareStatusType::COMM;
        status.m_text = "Connection not established";
    }
    else if (controller.powerFailure())
    {
        status.m_type = HardwareStatusType::POWER;
        status.m_text = "Power failure";
    }
    else if (controller.getInactiveLinesError())
    {
        status.m_type = HardwareStatusType::SENSOR;
        status.m_text = "To many inactive lines. Remove anything that could block the light curtain.";
    }
    else if (!controller.lightcurtainIsOK())
    {
        status.m_type = HardwareStatusType::COMM;
        status.m_text = "Communication failure";
    }
    else if (controller.jammed())
    {
        status.m_type = HardwareStatusType::SENSOR;
        status.m_text = "Something has blocked the lightcurtain sensors for to long. Make sure the lightCurtain isn't "
                        "dirty or dusty.";
    }
    else
    {
        status.m_type = HardwareStatusType::OK;
        status.m_text = "Working";
    }
    // Set only when a controller was found; the not-found status keeps whatever block flag its
    // slot held before.
    status.m_block = controller.getBlockFlag();
    return status;
}

const std::string& LightCurtainHardwareStatusImplementation::getFirmwareVersion(std::string name)
{
    const auto it = m_lightCurtainControllers.find(idOf(name));
    if (it != m_lightCurtainControllers.end() && it->second)
    {
        m_firmwareVersion = it->second->getFirmwareVersion();
    }
    // For an unknown id this returns the last version fetched for any curtain, or an empty text
    // before the first fetch.
    return m_firmwareVersion;
}

} // namespace sco
} // namespace zarn
