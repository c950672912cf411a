/*
 * Builds and wires the QB variant of the application. The base class calls switchReadOrder while
 * it reads the switches, createModules during create, and wire at the start of init, so every
 * module exists before any is wired. The hardware containers are built in simulation when
 * HW_SIMULATION is set, and only then are their test interfaces connected to the test interface.
 * Configuration is initialized by the base class before its init loop and is left out of that
 * loop.
 */
#include "main/ApplicationImplementationQB.h"

#include "main/ModuleIncludes.h"

namespace zarn {
namespace sco {

ApplicationImplementationQB::ApplicationImplementationQB(bool testMode) : ApplicationImplementationBase(testMode) {}

const ApplicationImplementationBase::Switch* ApplicationImplementationQB::switchReadOrder() const
{
    // Differs from the enum order only in reading SCO_CONTROLLED_LIGHT_TOWER after HW_SIMULATION;
    // the array must hold all SWITCH_COUNT entries because the reading loop takes that many.
    static const Switch order[SWITCH_COUNT] = {LIGHT_TOWER,   HALVEK,
                                               TORMEL,        HW_SIMULATION,
                                               SCO_CONTROLLED_LIGHT_TOWER, ARTICLE_DATABASE};
    return order;
}

bool ApplicationImplementationQB::skipConfigurationInInitLoop() const
{
    // Configuration has already been initialized ahead of the loop, so the loop passes over it
    // without a trace line.
    return true;
}

void ApplicationImplementationQB::createModules()
{
    // The three hardware containers take the simulation switch as their constructor argument.
    createModule<LightCurtainContainer>(m_switch[HW_SIMULATION]);
    createModule<ScaleContainer>(m_switch[HW_SIMULATION]);
    createModule<ControlBoardContainer>(m_switch[HW_SIMULATION]);
    createModule<SystemMonitor>();
    createModule<Service>();
    createModule<WeightLogic>();
    // WeightDatabase gets the test mode given to the constructor.
    createModule<WeightDatabase>(m_testMode);
    createModule<FlowLogic>();
    createModule<ExitLogic>();
    createModule<POS_Interface>();
    createLinkModules();
    createModule<TestInterface>();
    // ArticleDatabase exists only under its switch, and wire touches it only under the same
    // switch, because module<ArticleDatabase>() would throw otherwise.
    if (m_switch[ARTICLE_DATABASE])
    {
        createModule<ArticleDatabase>();
    }
}

void ApplicationImplementationQB::wire()
{
    ConfigurationInterface* config = configuration();
    // These modules are created unconditionally, so these lookups find them; the optional ones are
    // fetched only inside their switch checks.
    LightCurtainContainer& curtain = module<LightCurtainContainer>();
    ScaleContainer& scale = module<ScaleContainer>();
    ControlBoardContainer& board = module<ControlBoardContainer>();
    SystemMonitor& monitor = module<SystemMonitor>();
    Service& service = module<Service>();
    WeightLogic& weightLogic = module<WeightLogic>();
    WeightDatabase& weightDatabase = module<WeightDatabase>();
    FlowLogic& flowLogic = module<FlowLogic>();
    ExitLogic& exitLogic = module<ExitLogic>();
    POS_Interface& pos = module<POS_Interface>();
    TestInterface& test = module<TestInterface>();

    wireAttendantAndPayment();
    if (towerSwitches())
    {
        LightTower& tower = module<LightTower>();
        tower.setConfigurationInterface(config);
        tower.setControlBoardControlInterface(board.getControlBoardControlInterface());
        tower.addLightTowerObserver(pos.getLightTowerObserver());
    }
    curtain.setConfigurationInterface(config);
    scale.setConfigurationInterface(config);
    board.setConfigurationInterface(config);
    monitor.setConfigurationInterface(config);
    if (m_switch[ARTICLE_DATABASE])
    {
        module<ArticleDatabase>().setConfigurationInterface(config);
    }
    test.setConfigurationInterface(config);
    if (m_switch[HW_SIMULATION])
    {
        test.setLightCurtainTestInterface(curtain.getLightCurtainTestInterface());
        test.setScaleTestInterface(scale.getScaleTestInterface());
        test.setControlboardMKIITestInterface(board.getControlBoardTestInterface());
    }
    // The containers go in as hardware containers; the link modules are added as single hardware
    // by addLinkHardware.
    monitor.addHardwareContainer(curtain.getHardwareStatusInterface());
    monitor.addHardwareContainer(scale.getHardwareStatusInterface());
    monitor.addHardwareContainer(board.getHardwareStatusInterface());
    addLinkHardware();
    monitor.addSystemStatusObserver(pos.getSystemStatusObserverInterface());
    monitor.addSystemStatusObserver(flowLogic.getSystemStatusObserverInterface());
    service.setControlBoardControlInterface(board.getControlBoardControlInterface());
    scale.addScaleObserver(weightLogic.getScaleObserverInterface());
    weightLogic.setConfigurationInterface(config);
    weightDatabase.setConfigurationInterface(config);
    flowLogic.setConfigurationInterface(config);
    flowLogic.setWeightDatabaseControlInterface(weightDatabase.getWeightDatabaseControlInterface());
    flowLogic.setControlBoardControlInterface(board.getControlBoardControlInterface());
    flowLogic.setExitLogicControlInterface(exitLogic.getExitLogicControlInterface());
    flowLogic.setServiceControlInterface(service.getServiceControlInterface());
    wireFlowLogicObservers();
    curtain.addLightCurtainObserver(flowLogic.getLightCurtainObserverInterface());
    exitLogic.setControlBoardControlInterface(board.getControlBoardControlInterface());
    exitLogic.addExitLogicObserver(pos.getExitLogicObserverInterface());
    // The exit logic's observers are added POS first, then the attendant link, then the flow
    // logic.
    if (m_switch[HALVEK])
    {
        exitLogic.addExitLogicObserver(module<Attend_Interface>().getExitLogicObserverInterface());
    }
    exitLogic.addExitLogicObserver(flowLogic.getExitLogicObserverInterface());
    flowLogic.setScaleInterface(scale.getScaleInterface());
    exitLogic.setConfigurationInterface(config);
    board.addControlBoardObserver(exitLogic.getControlBoardObserverInterface());
    // POS is added as a scale observer here, after the weight logic was added above, so the
    // scale's observers are registered weight logic first.
    wirePosCore();
    pos.setLightCurtainInterface(curtain.getLightCurtainInterface());
    pos.setControlBoardControlInterface(board.getControlBoardControlInterface());
    if (towerSwitches())
    {
        pos.setLightTowerControlInterface(module<LightTower>().getLightTowerControlInterface());
    }
    // Only the SCO controlled tower gives the flow logic control of the tower; with LIGHT_TOWER
    // alone, only POS gets that control.
    if (m_switch[SCO_CONTROLLED_LIGHT_TOWER])
    {
        flowLogic.setLightTowerControlInterface(module<LightTower>().getLightTowerControlInterface());
    }
    board.addControlBoardObserver(pos.getControlBoardObserverInterface());
    if (m_switch[ARTICLE_DATABASE])
    {
        pos.setArticleDatabaseControlInterface(module<ArticleDatabase>().getArticleDatabaseControlInterface());
    }
}

} // namespace sco
} // namespace zarn
