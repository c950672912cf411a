#include "main/ApplicationImplementationZK.h"

#include "main/ModuleIncludes.h"

namespace zarn {
namespace sco {

ApplicationImplementationZK::ApplicationImplementationZK(bool testMode) : ApplicationImplementationBase(testMode) {}

const ApplicationImplementationBase::Switch* ApplicationImplementationZK::switchReadOrder() const
{
    static const Switch order[SWITCH_COUNT] = {LIGHT_TOWER, HALVEK,        SCO_CONTROLLED_LIGHT_TOWER,
                                               TORMEL,      HW_SIMULATION, ARTICLE_DATABASE};
    return order;
}

bool ApplicationImplementationZK::skipConfigurationInInitLoop() const
{
    return false;
}

void ApplicationImplementationZK::createModules()
{
    createModule<ScaleContainer>(m_switch[HW_SIMULATION]);
    createModule<SystemMonitor>();
    createModule<WeightLogic>();
    createModule<WeightDatabase>(m_testMode);
    createModule<FlowLogic>();
    createModule<POS_Interface>();
    if (m_switch[ARTICLE_DATABASE])
    {
        createModule<ArticleDatabase>();
    }
    if (m_switch[HALVEK])
    {
        createModule<Attend_Interface>();
    }
    if (m_switch[TORMEL])
    {
        createModule<Pay_Interface>();
    }
    if (towerSwitches())
    {
        createModule<LightTower>();
    }
    createModule<TestInterface>();
}

void ApplicationImplementationZK::wire()
{
    ConfigurationInterface* config = configuration();
    ScaleContainer& scale = module<ScaleContainer>();
    SystemMonitor& monitor = module<SystemMonitor>();
    WeightLogic& weightLogic = module<WeightLogic>();
    WeightDatabase& weightDatabase = module<WeightDatabase>();
    FlowLogic& flowLogic = module<FlowLogic>();
    POS_Interface& pos = module<POS_Interface>();
    TestInterface& test = module<TestInterface>();

    if (m_switch[HALVEK])
    {
        Attend_Interface& attend = module<Attend_Interface>();
        attend.setConfigurationInterface(config);
        pos.setAttendControlInterface(attend.getAttendControlInterface());
        attend.addAttendObserverInterface(pos.getAttendObserverInterface());
        attend.setFlowLogicControlInterface(flowLogic.getFlowLogicControlInterface());
    }
    if (m_switch[TORMEL])
    {
        Pay_Interface& pay = module<Pay_Interface>();
        pay.setConfigurationInterface(config);
        pos.setPayControlInterface(pay.getPayControlInterface());
        test.setPayControlInterface(pay.getPayControlInterface());
        pay.addPayObserverInterface(pos.getPayObserverInterface());
    }
    if (towerSwitches())
    {
        LightTower& tower = module<LightTower>();
        tower.setConfigurationInterface(config);
        tower.addLightTowerObserver(pos.getLightTowerObserver());
    }
    scale.setConfigurationInterface(config);
    monitor.setConfigurationInterface(config);
    test.setConfigurationInterface(config);
    if (m_switch[HW_SIMULATION])
    {
        test.setScaleTestInterface(scale.getScaleTestInterface());
    }
    if (m_switch[ARTICLE_DATABASE])
    {
        module<ArticleDatabase>().setConfigurationInterface(config);
    }
    monitor.addHardwareContainer(scale.getHardwareStatusInterface());
    if (towerSwitches())
    {
        monitor.addHardware(module<LightTower>().getHardwareStatusInterface());
    }
    if (m_switch[HALVEK])
    {
        monitor.addHardware(module<Attend_Interface>().getHardwareStatusInterface());
    }
    if (m_switch[TORMEL])
    {
        monitor.addHardware(module<Pay_Interface>().getHardwareStatusInterface());
    }
    monitor.addSystemStatusObserver(pos.getSystemStatusObserverInterface());
    monitor.addSystemStatusObserver(flowLogic.getSystemStatusObserverInterface());
    scale.addScaleObserver(weightLogic.getScaleObserverInterface());
    weightLogic.setConfigurationInterface(config);
    weightDatabase.setConfigurationInterface(config);
    flowLogic.setConfigurationInterface(config);
    flowLogic.setWeightDatabaseControlInterface(weightDatabase.getWeightDatabaseControlInterface());
    test.setWeightDatabaseTestInterface(weightDatabase.getWeightDatabaseTestInterface());
    flowLogic.addFlowLogicObserver(pos.getFlowLogicObserverInterface());
    flowLogic.setWeightLogicControlInterface(weightLogic.getWeightLogicControlInterface());
    if (m_switch[HALVEK])
    {
        flowLogic.addFlowLogicObserver(module<Attend_Interface>().getFlowLogicObserverInterface());
    }
    if (m_switch[TORMEL])
    {
        Pay_Interface& pay = module<Pay_Interface>();
        pay.setFlowLogicControlInterface(flowLogic.getFlowLogicControlInterface());
        flowLogic.addFlowLogicObserver(pay.getFlowLogicObserverInterface());
    }
    weightLogic.addStableWeightObserver(flowLogic.getStableWeightObserverInterface());
    flowLogic.setScaleInterface(scale.getScaleInterface());
    pos.setConfigurationInterface(config);
    pos.setFlowLogicControlInterface(flowLogic.getFlowLogicControlInterface());
    pos.setSystemMonitorControlInterface(monitor.getSystemMonitorControlInterface());
    pos.setScaleInterface(scale.getScaleInterface());
    scale.addScaleObserver(pos.getScaleObserverInterface());
    pos.setWeightDatabaseControlInterface(weightDatabase.getWeightDatabaseControlInterface());
    if (towerSwitches())
    {
        pos.setLightTowerControlInterface(module<LightTower>().getLightTowerControlInterface());
    }
    if (m_switch[SCO_CONTROLLED_LIGHT_TOWER])
    {
        flowLogic.setLightTowerControlInterface(module<LightTower>().getLightTowerControlInterface());
    }
    if (m_switch[ARTICLE_DATABASE])
    {
        pos.setArticleDatabaseControlInterface(module<ArticleDatabase>().getArticleDatabaseControlInterface());
    }
}

} // namespace sco
} // namespace zarn
