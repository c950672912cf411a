/*
 * Builds and wires the ZK application variant. switchReadOrder gives the base class a fixed switch
 * sequence, createModules makes the modules (some only when their switch is on), and wire connects
 * them through the configuration, observer and control interfaces that module<T>() looks up. wire
 * fetches a switch-guarded module only under that same switch, or under towerSwitches() for the
 * LightTower. With all switches on, the modules are created in this order: Scale, SystemMonitor,
 * WeightLogic, WeightDatabase, FlowLogic, POS_Interface, ArticleDatabase, Attend_Interface,
 * Pay_Interface, LightTower and TestInterface.
 */
#include "main/ApplicationImplementationZK.h"

#include "main/ModuleIncludes.h"

namespace zarn {
namespace sco {

ApplicationImplementationZK::ApplicationImplementationZK(bool testMode) : ApplicationImplementationBase(testMode) {}

const ApplicationImplementationBase::Switch* ApplicationImplementationZK::switchReadOrder() const
{
    // The array has static storage, so the returned pointer stays valid after the call; it lists
    // all SWITCH_COUNT switches.
    static const Switch order[SWITCH_COUNT] = {LIGHT_TOWER, HALVEK,        SCO_CONTROLLED_LIGHT_TOWER,
                                               TORMEL,      HW_SIMULATION, ARTICLE_DATABASE};
    return order;
}

bool ApplicationImplementationZK::skipConfigurationInInitLoop() const
{
    // Returning false lets the init loop visit the Configuration module too; a Configuration that
    // is already initialised is only logged as such.
    return false;
}

void ApplicationImplementationZK::createModules()
{
    // The simulation switch is passed on, and only with it does the scale offer the test interface
    // that wire hands to TestInterface.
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
    // With only SCO_CONTROLLED_LIGHT_TOWER on, this still creates LightTower, which wire then
    // fetches for FlowLogic.
    createLinkModules();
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

    wireAttendantAndPayment();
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
        // Guarded because getScaleTestInterface() is null when simulation is off.
        test.setScaleTestInterface(scale.getScaleTestInterface());
    }
    if (m_switch[ARTICLE_DATABASE])
    {
        module<ArticleDatabase>().setConfigurationInterface(config);
    }
    monitor.addHardwareContainer(scale.getHardwareStatusInterface());
    addLinkHardware();
    monitor.addSystemStatusObserver(pos.getSystemStatusObserverInterface());
    monitor.addSystemStatusObserver(flowLogic.getSystemStatusObserverInterface());
    scale.addScaleObserver(weightLogic.getScaleObserverInterface());
    weightLogic.setConfigurationInterface(config);
    weightDatabase.setConfigurationInterface(config);
    flowLogic.setConfigurationInterface(config);
    // FlowLogic gets both its database control and its scale interface here, before wirePosCore.
    flowLogic.setWeightDatabaseControlInterface(weightDatabase.getWeightDatabaseControlInterface());
    test.setWeightDatabaseTestInterface(weightDatabase.getWeightDatabaseTestInterface());
    wireFlowLogicObservers();
    flowLogic.setScaleInterface(scale.getScaleInterface());
    wirePosCore();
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
