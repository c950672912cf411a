#include "LibLightTower/Source/LightTower.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

LightTower::LightTower() : m_configurationInterface(nullptr), m_controlBoard(nullptr) {}

LightTower::~LightTower()
{
    try
    {
        SCO_LOG("LightTower", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& LightTower::name()
{
    static const std::string moduleName("LightTower");
    return moduleName;
}

const std::string& LightTower::getName() const
{
    return name();
}

bool LightTower::init()
{
    return true;
}

void LightTower::start() {}

void LightTower::stop()
{
    m_configurationInterface = nullptr;
}

void LightTower::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void LightTower::setControlBoardControlInterface(ControlBoardControlInterface* controlBoard)
{
    m_controlBoard = controlBoard;
}

LightTowerControlInterface* LightTower::getLightTowerControlInterface()
{
    return &m_controlInterface;
}

HardwareStatusInterface* LightTower::getHardwareStatusInterface()
{
    return &m_hardwareStatus;
}

void LightTower::addLightTowerObserver(LightTowerObserverInterface* observer)
{
    m_observers.push_back(observer);
}

} // namespace sco
} // namespace zarn
