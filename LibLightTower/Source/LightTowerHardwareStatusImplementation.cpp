/*
 * Reports the light tower's health to a status poller: one fixed name, no sub-device names, a
 * fixed firmware version string, and a status built on each call from the controller's hardware
 * check and block flag. With a null controller, the last status is returned unchanged and a
 * warning is logged at most once a minute.
 */
#include "LibLightTower/Source/LightTowerHardwareStatusImplementation.h"

#include "LibLightTower/Source/LightTowerController.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

LightTowerHardwareStatusImplementation::LightTowerHardwareStatusImplementation()
    : m_status(0, "", false), m_controller(nullptr), m_firmwareVersion("1.0.0"), m_warnedOnce(false)
{
}

LightTowerHardwareStatusImplementation::~LightTowerHardwareStatusImplementation() {}

void LightTowerHardwareStatusImplementation::setLightTowerController(LightTowerController* controller)
{
    m_controller = controller;
}

const std::string& LightTowerHardwareStatusImplementation::getName() const
{
    static const std::string name("LightTower");
    return name;
}

const std::vector<std::string>& LightTowerHardwareStatusImplementation::getNames() const
{
    static const std::vector<std::string> none;
    return none;
}

const HardwareStatus& LightTowerHardwareStatusImplementation::getHardwareStatus(std::string name)
{
    if (!name.empty())
    {
        SCO_LOG("LightTower", TRACE) << "Hardware status should not be called with name";
    }
    // Read once, so the null check and both calls use the same pointer.
    LightTowerController* controller = m_controller;
    if (controller == nullptr)
    {
        // Polled every few seconds while the tower is switched off: once a minute is enough.
        const auto now = std::chrono::steady_clock::now();
        if (!m_warnedOnce || now - m_lastNullWarning >= std::chrono::minutes(1))
        {
            SCO_LOG("LightTower", WARNING) << "Could not get hardware status since the controller object is NULL";
            m_lastNullWarning = now;
            m_warnedOnce = true;
        }
        return m_status;
    }
    std::string text;
    if (controller->getHardwareStatusOk(text))
    {
        // Code 0 with the text "Working" when the hardware check passes; otherwise code 1 with the
        // reason the controller wrote into text.
        m_status = HardwareStatus(0, "Working", controller->getBlockFlag());
    }
    else
    {
        m_status = HardwareStatus(1, text, controller->getBlockFlag());
    }
    return m_status;
}

const std::string& LightTowerHardwareStatusImplementation::getFirmwareVersion(std::string name)
{
    if (!name.empty())
    {
        SCO_LOG("LightTower", TRACE) << "Hardware status should not be called with name";
    }
    return m_firmwareVersion;
}

} // namespace sco
} // namespace zarn
