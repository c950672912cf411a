#include "LibPOSInterface/Source/POS_Interface.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

POS_Interface::POS_Interface()
    : m_configurationInterface(nullptr)
    , m_flowLogicControlInterface(nullptr)
    , m_systemMonitorControlInterface(nullptr)
    , m_scaleInterface(nullptr)
    , m_weightDatabaseControlInterface(nullptr)
    , m_lightCurtainInterface(nullptr)
    , m_controlBoardControlInterface(nullptr)
    , m_lightTowerControlInterface(nullptr)
    , m_attendControlInterface(nullptr)
    , m_payControlInterface(nullptr)
    , m_articleDatabaseControlInterface(nullptr)
{
}

POS_Interface::~POS_Interface()
{
    try
    {
        SCO_LOG("POS_Interface", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& POS_Interface::name()
{
    static const std::string moduleName("POS_Interface");
    return moduleName;
}

const std::string& POS_Interface::getName() const
{
    return name();
}

bool POS_Interface::init(const std::string&)
{
    return true;
}

void POS_Interface::start() {}

void POS_Interface::stop() {}

FlowLogicObserverInterface* POS_Interface::getFlowLogicObserverInterface()
{
    return &m_flowLogicObserver;
}

ScaleObserverInterface* POS_Interface::getScaleObserverInterface()
{
    return &m_scaleObserver;
}

SystemStatusObserverInterface* POS_Interface::getSystemStatusObserverInterface()
{
    return &m_systemStatusObserver;
}

ExitLogicObserverInterface* POS_Interface::getExitLogicObserverInterface()
{
    return &m_exitLogicObserver;
}

AttendObserverInterface* POS_Interface::getAttendObserverInterface()
{
    return &m_attendObserver;
}

PayObserverInterface* POS_Interface::getPayObserverInterface()
{
    return &m_payObserver;
}

LightTowerObserverInterface* POS_Interface::getLightTowerObserver()
{
    return &m_lightTowerObserver;
}

ControlBoardObserverInterface* POS_Interface::getControlBoardObserverInterface()
{
    return &m_sensorObserver;
}

void POS_Interface::setFlowLogicControlInterface(FlowLogicControlInterface* flowLogic)
{
    m_flowLogicControlInterface = flowLogic;
}

void POS_Interface::setSystemMonitorControlInterface(SystemMonitorControlInterface* systemMonitor)
{
    m_systemMonitorControlInterface = systemMonitor;
}

void POS_Interface::setScaleInterface(ScaleInterface* scale)
{
    m_scaleInterface = scale;
}

void POS_Interface::setWeightDatabaseControlInterface(WeightDatabaseControlInterface* weightDatabase)
{
    m_weightDatabaseControlInterface = weightDatabase;
}

void POS_Interface::setLightCurtainInterface(LightCurtainInterface* lightCurtain)
{
    m_lightCurtainInterface = lightCurtain;
}

void POS_Interface::setControlBoardControlInterface(ControlBoardControlInterface* controlBoard)
{
    m_controlBoardControlInterface = controlBoard;
}

void POS_Interface::setLightTowerControlInterface(LightTowerControlInterface* lightTower)
{
    m_lightTowerControlInterface = lightTower;
}

void POS_Interface::setAttendControlInterface(AttendControlInterface* attend)
{
    m_attendControlInterface = attend;
}

void POS_Interface::setPayControlInterface(PayControlInterface* pay)
{
    m_payControlInterface = pay;
}

void POS_Interface::setArticleDatabaseControlInterface(ArticleDatabaseControlInterface* articleDatabase)
{
    m_articleDatabaseControlInterface = articleDatabase;
}

void POS_Interface::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

} // namespace sco
} // namespace zarn
