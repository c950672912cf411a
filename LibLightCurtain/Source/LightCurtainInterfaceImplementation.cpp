/*
 * Routes the control calls of the POS link to the light-curtain controllers, held in an id-ordered
 * map. The serial-port calls act on the controller found by serialCurtain and answer false on any
 * std::exception. Sampling goes to one curtain by id, and the time stamp goes to all of them.
 */
#include "LibLightCurtain/Source/LightCurtainInterfaceImplementation.h"

#include "LibLightCurtain/Source/LightCurtainController.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "Lightcurtain";
}

LightCurtainInterfaceImplementation::LightCurtainInterfaceImplementation()
{
    SCO_LOG(Component, DEBUG) << "CONTROL INTERFACE CONSTRUCTOR";
}

LightCurtainInterfaceImplementation::~LightCurtainInterfaceImplementation()
{
    try
    {
        SCO_LOG(Component, DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
    // Drops this object's references to the controllers; a controller is destroyed only when no
    // other owner still holds it.
    m_lightCurtainControllers.clear();
}

void LightCurtainInterfaceImplementation::setLightCurtainControllers(const Controllers& controllers)
{
    // Guards against self-assignment. The map is copied, so later changes to the caller's map are
    // not seen here.
    if (&controllers != &m_lightCurtainControllers)
    {
        m_lightCurtainControllers = controllers;
    }
}

std::shared_ptr<LightCurtainController> LightCurtainInterfaceImplementation::serialCurtain(int& id) const
{
    // std::map iterates by ascending id, so with COM curtains 3 and 1 the one with id 1 is chosen.
    // id is written only on a match.
    for (const auto& entry : m_lightCurtainControllers)
    {
        if (entry.second && entry.second->getConfig().m_connectionType == "COM")
        {
            id = entry.first;
            return entry.second;
        }
    }
    SCO_LOG(Component, TRACE) << "Couldn't find any lightCurtains with serial port connections";
    return nullptr;
}

bool LightCurtainInterfaceImplementation::setSerialPort(const std::string& port)
{
    try
    {
        int id = 0;
        std::shared_ptr<LightCurtainController> controller = serialCurtain(id);
        if (!controller)
        {
            return false;
        }
        SCO_LOG(Component, TRACE) << "Set serial port: " << port << " on lightcurtain with id: " << id;
        return controller->setSerialPort(port);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in setSerialPort: " << e.what();
    }
    return false;
}

bool LightCurtainInterfaceImplementation::closeCurrentSerialPort()
{
    try
    {
        int id = 0;
        std::shared_ptr<LightCurtainController> controller = serialCurtain(id);
        if (!controller)
        {
            return false;
        }
        SCO_LOG(Component, TRACE) << "Close serial port: " << controller->getPortName()
                                  << " on lightcurtain with id: " << id;
        // The link is closed for a port switch rather than plainly, so the supervision waits for
        // setSerialPort or the hold-off before reopening it. The answer is true as soon as a
        // serial curtain exists.
        controller->closeForPortSwitch();
        return true;
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in closeCurrentSerialPort: " << e.what();
    }
    return false;
}

void LightCurtainInterfaceImplementation::setContourDataSampling(int id, bool on)
{
    const auto it = m_lightCurtainControllers.find(id);
    if (it == m_lightCurtainControllers.end() || !it->second)
    {
        SCO_LOG(Component, ERROR) << "Couldn't find light curtain with id: " << id;
        return;
    }
    it->second->setContourDataSampling(on);
}

void LightCurtainInterfaceImplementation::setTimestamp(const std::string& timestamp)
{
    // Empty slots are skipped; each curtain's parser checks the text and refuses an invalid one.
    for (const auto& entry : m_lightCurtainControllers)
    {
        if (entry.second)
        {
            entry.second->setTimestamp(timestamp);
        }
    }
}

} // namespace sco
} // namespace zarn
