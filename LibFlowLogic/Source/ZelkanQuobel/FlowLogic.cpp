#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogic.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

FlowLogic::FlowLogic()
    : m_configurationInterface(nullptr)
    , m_weightDatabaseControlInterface(nullptr)
    , m_weightLogicControlInterface(nullptr)
    , m_scaleInterface(nullptr)
    , m_exitLogicControlInterface(nullptr)
    , m_controlBoardControlInterface(nullptr)
    , m_serviceControlInterface(nullptr)
    , m_lightTowerControlInterface(nullptr)
{
}

FlowLogic::~FlowLogic()
{
    try
    {
        SCO_LOG("FlowLogic", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& FlowLogic::name()
{
    static const std::string moduleName("FlowLogic");
    return moduleName;
}

const std::string& FlowLogic::getName() const
{
    return name();
}

bool FlowLogic::init(const std::string&)
{
    return true;
}

// The flow logic works from the end of init until it is destroyed.
void FlowLogic::start() {}

void FlowLogic::stop() {}

LightCurtainObserverInterface* FlowLogic::getLightCurtainObserverInterface()
{
    return &m_lightCurtainObserver;
}

StableWeightObserverInterface* FlowLogic::getStableWeightObserverInterface()
{
    return &m_stableWeightObserver;
}

void FlowLogic::setWeightDatabaseControlInterface(WeightDatabaseControlInterface* weightDatabase)
{
    m_weightDatabaseControlInterface = weightDatabase;
}

void FlowLogic::setWeightLogicControlInterface(WeightLogicControlInterface* weightLogic)
{
    m_weightLogicControlInterface = weightLogic;
}

FlowLogicControlInterface* FlowLogic::getFlowLogicControlInterface()
{
    return &m_controller;
}

void FlowLogic::setExitLogicControlInterface(ExitLogicControlInterface* exitLogic)
{
    m_exitLogicControlInterface = exitLogic;
}

void FlowLogic::addFlowLogicObserver(FlowLogicObserverInterface* observer)
{
    m_flowLogicObservers.push_back(observer);
}

void FlowLogic::setControlBoardControlInterface(ControlBoardControlInterface* controlBoard)
{
    m_controlBoardControlInterface = controlBoard;
}

void FlowLogic::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

SystemStatusObserverInterface* FlowLogic::getSystemStatusObserverInterface()
{
    return &m_systemStatusObserver;
}

ExitLogicObserverInterface* FlowLogic::getExitLogicObserverInterface()
{
    return &m_exitLogicObserver;
}

void FlowLogic::setScaleInterface(ScaleInterface* scale)
{
    m_scaleInterface = scale;
}

void FlowLogic::setServiceControlInterface(ServiceControlInterface* service)
{
    m_serviceControlInterface = service;
}

void FlowLogic::setLightTowerControlInterface(LightTowerControlInterface* lightTower)
{
    m_lightTowerControlInterface = lightTower;
}

} // namespace sco
} // namespace zarn
