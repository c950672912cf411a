/*
 * Wires the flow-logic module around one StateMachineImplementation, m_front, which every observer
 * adapter and the request controller are built on by reference. Most setters pass a collaborator
 * straight to the front. The configuration, weight database and statistics setters also keep the
 * pointer, because init needs it. init must follow the configuration and weight database setters:
 * it reads the FLOW, WEIGHT, EXTENDED_FUNCTION and STORAGE settings, pushes them into the front,
 * builds the WeightDatabaseLogic and then initialises the front. stop and the destructor both stop
 * the front, and stop also bars any later init.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogic.h"

#include <boost/shared_ptr.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibInterfaces/Source/NullScoStatisticsInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

// Every log line in this module goes out under the StateMachineImplementation channel name, not
// under FlowLogic.
#define FLOW_LOG(level) SCO_LOG("StateMachineImplementation", level)

// m_front is declared first in the class, so it is fully constructed before the adapters that take
// a reference to it; reordering the members would hand them an unconstructed machine.
FlowLogic::FlowLogic(const flowLogic::FlowLogicEnvironment& environment)
    : m_front(environment)
    , m_lightCurtainObserver(m_front)
    , m_stableWeightObserver(m_front)
    , m_controller(m_front)
    , m_systemStatusObserver(m_front)
    , m_exitLogicObserver(m_front)
    , m_configurationInterface(nullptr)
    , m_weightDatabaseControlInterface(nullptr)
    , m_statistics(nullptr)
{
}

// Members are destroyed in reverse declaration order, so m_ownStatistics goes before m_front;
// stopping the front here in the body is what keeps it from reporting into a freed sink.
FlowLogic::~FlowLogic()
{
    // A destructor is implicitly noexcept, so an exception escaping stop would call
    // std::terminate; it is swallowed instead.
    try
    {
        FLOW_LOG(DEBUG) << "Destructor";
        // The machine reports to the sink until its thread has ended.
        m_front.stop();
    }
    catch (...)
    {
    }
}

const std::string& FlowLogic::name()
{
    // A function-local static is built once on first call, thread-safely since C++11, so the
    // returned reference stays valid for the whole process.
    static const std::string moduleName("FlowLogic");
    return moduleName;
}

const std::string& FlowLogic::getName() const
{
    return name();
}

bool FlowLogic::init(const std::string& systemType)
{
    ConfigurationInterface* config = m_configurationInterface;
    // Both pointers must be set before init; if either is missing init fails without setting
    // m_initDone, so a later call with both set can still succeed.
    if (config == nullptr || m_weightDatabaseControlInterface == nullptr)
    {
        FLOW_LOG(DEBUG) << "init(): Failed since interfaces are not correctly setup";
        return false;
    }
    // Checked after the interface test: a second init, or any init after stop, returns false here.
    if (m_initDone)
    {
        FLOW_LOG(ERROR) << "init called again, refused";
        return false;
    }
    // Set before any setting is stored, so even a failed front init below leaves the module marked
    // and a retry is refused.
    m_initDone = true;
    // With no sink wired, init makes a NullScoStatisticsInterface it owns and routes it through
    // the setter, so both m_statistics and the front get it.
    if (m_statistics == nullptr)
    {
        m_ownStatistics.reset(new NullScoStatisticsInterface());
        setScoStatisticsInterface(m_ownStatistics.get());
    }
    // Reads an int from the FLOW section with the given default; the lambda captures the config
    // pointer by value.
    auto flow = [config](const char* key, int defaultValue) {
        return config->getValue(ConfigurationKey("FLOW", key), defaultValue);
    };
    // Turns a FLOW value into a bool: any non-zero value, 1 or -1 alike, enables; 0 disables.
    auto flag = [&flow](const char* key, int defaultValue) { return flow(key, defaultValue) != 0; };

    m_front.setCashierAutoResume(flag("CASHIER_AUTO_RESUME", 1));
    m_front.setStableWeightRange(config->getValue(ConfigurationKey("WEIGHT", "STABLE_RANGE_GRAM"), 5));
    m_front.setUCLIncInPassingState(flag("UCL_CHECK_IN_PASSING", 0));
    // The default is the stable range set two lines up, so the order matters: with neither key
    // present, both come out as 5 grams.
    m_front.setAbuseIncThresholdWeight(flow("ABUSE_INC_THRESHOLD_WEIGHT_GRAM", m_front.getStableWeightRange()));
    m_front.setErrorIncBagThresholdWeight(flow("ERROR_INC_BAG_THRESHOLD_WEIGHT_GRAM", 0));
    m_front.setArticleRegistrationThreshold(flow("ARTICLE_REGISTRATION_THRESHOLD", 5));
    const int lowWeightMax = flow("LOW_WEIGHT_MODE_MAX_WEIGHT_GRAM", 0);
    m_front.setLowWeightMaxWeightConfig(lowWeightMax);
    // The BAG_ key overrides the LOW_WEIGHT_MODE_ one and falls back to it when absent:
    // LOW_WEIGHT_MODE_MAX_WEIGHT_GRAM=300 alone gives 300, and adding BAG_MAX_WEIGHT_GRAM=500
    // gives 500; the front receives both calls in turn.
    m_front.setLowWeightMaxWeightConfig(flow("BAG_MAX_WEIGHT_GRAM", lowWeightMax));
    const int lowWeightMin = flow("LOW_WEIGHT_MODE_MIN_WEIGHT_GRAM", 0);
    m_front.setLowWeightModeMinWeight(lowWeightMin);
    // Same override rule for the minimum weight, with 0 as the final default.
    m_front.setLowWeightModeMinWeight(flow("BAG_MODE_MIN_WEIGHT_GRAM", lowWeightMin));
    m_front.setLowWeightOwnBagWeight(flow("LOW_WEIGHT_MODE_OWN_BAG_WEIGHT_GRAM", 0));
    m_front.setLowWeightModeInPayTimeoutConfig(flow("LOW_WEIGHT_MODE_IN_PAY_TIMEOUT_SECONDS", 0));
    m_front.setSCOControlsLightTower(
        config->getValue(ConfigurationKey("EXTENDED_FUNCTION", "SCO_CONTROLLED_LIGHT_TOWER"), 0) != 0);
    m_front.setHalvekActive(config->getValue(ConfigurationKey("EXTENDED_FUNCTION", "HALVEK"), 0) != 0);
    m_front.setAbuseIncOnWeightDecInPay(flag("ABUSE_INC_ON_WEIGHT_DECREASE_IN_PAY", 0));
    m_front.setErrorIncOnWeightIncInPay(flag("ERROR_INC_ON_WEIGHT_INCREASE_IN_PAY", 0));
    m_front.setErrorAwayInPay(flag("ERROR_AWAY_IN_PAY", 0));
    m_front.setAbuseTwcOutsidePay(flag("ABUSE_TWC_OUTSIDE_PAY", 0));
    m_front.setUfoThresholdHeight(flow("UFO_THRESHOLD_HEIGHT_MM", 0));
    m_front.setUfoThresholdArea(flow("UFO_THRESHOLD_AREA_MM_SCANS", 0));
    // The eight monitoring settings are read first and handed over together in one call.
    const bool incMonitoring = flag("WEIGHT_INC_MONITORING", 1);
    const int incThreshold = flow("WEIGHT_INC_MONITORING_WEIGHT_THRESHOLD_GRAM", 4);
    const int incFilterTime = flow("WEIGHT_INC_MONITORING_FILTER_TIME_MS", 100);
    const int incCount = flow("WEIGHT_INC_MONITORING_COUNT_THRESHOLD", 2);
    const int incValidation = flow("WEIGHT_INC_MONITORING_MAX_WEIGHT_VALIDATION_THRESHOLD", 4);
    const int incBottleCount = flow("WEIGHT_INC_MONITORING_COUNT_BOTTLE_THRESHOLD", 3);
    const int incBottleLow = flow("WEIGHT_INC_MONITORING_BOTTLE_LOW_THRESHOLD_GRAM", 15);
    const int incBottleHigh = flow("WEIGHT_MONITORING_INC_BOTTLE_HIGH_THRESHOLD_GRAM", 80);
    m_front.setWeightIncMonitoringParameters(incMonitoring, incThreshold, incFilterTime, incCount, incValidation,
                                             incBottleCount, incBottleLow, incBottleHigh);
    m_front.setRemoteAcceptWeight(flag("REMOTE_ACCEPT_WEIGHT", 0));
    m_front.setZKTareOnNegativeWeightInClosed(flag("ZK_TARE_ON_NEGATIVE_WEIGHT_IN_CLOSED", 0));
    m_front.setQBTareOnNegativeWeightInClosed(flag("QB_TARE_ON_NEGATIVE_WEIGHT_IN_CLOSED", 0));
    m_front.setAllowStartSessionOnNegativeWeight(flag("ALLOW_START_SESSION_ON_NEGATIVE_WEIGHT", 1));
    m_front.setZKErrorINCInOccupied(flag("ZK_ERROR_INC_IN_OCCUPIED", 0));
    m_front.setZKAllowNonBarcodedMode(flag("ZK_ALLOW_NONBARCODED_MODE", 0));
    // The heuristic database is used only when DATABASE_IMPLEMENTATION is 0, which is also its
    // default; any other value turns it off.
    m_front.setUseHeuristicDatabase(
        config->getValue(ConfigurationKey("STORAGE", "DATABASE_IMPLEMENTATION"), 0) == 0);
    const int postAcceptMaxChange = flow("POST_WEIGHT_ACCEPT_MAX_WEIGHT_CHANGE_GRAM", 15);
    m_front.setPostWeightAcceptFunctionParams(flag("POST_WEIGHT_ACCEPT_ENABLED", 0), postAcceptMaxChange);
    // The thresholds default to 1600 and 8000 grams, and the filter lengths to 3 and 15.
    flowLogic::StopEntryBeltFilterParams filter;
    filter.lowThresholdWeight = flow("STOP_ENTRY_BELT_FILTER_LOW_THRESHOLD_WEIGHT_GRAM", 1600);
    filter.highThresholdWeight = flow("STOP_ENTRY_BELT_FILTER_HIGH_THRESHOLD_WEIGHT_GRAM", 8000);
    filter.lowThresholdFilterLength = flow("STOP_ENTRY_BELT_FILTER_LOW_THRESHOLD_FILTER_LENGTH", 3);
    filter.highThresholdFilterLength = flow("STOP_ENTRY_BELT_FILTER_HIGH_THRESHOLD_FILTER_LENGTH", 15);
    m_front.setStopEntyBeltFilterParams(filter);
    WeightDatabaseLogicCfg cfg;
    cfg.lowWeightArticleThreshold = flow("LOW_WEIGHT_ARTICLE_THRESHOLD_WEIGHT_GRAM", 10);
    cfg.deviationToToleranceFactor = flow("DEVIATION_TO_TOLERANCE_FACTOR", 3);

    FLOW_LOG(TRACE) << "Creating weightDbLogic";
    // Built with the weight database pointer already checked non-null above and the two values
    // read into cfg.
    boost::shared_ptr<WeightDatabaseLogic> weightDbLogic(new WeightDatabaseLogic(m_weightDatabaseControlInterface, cfg));
    FLOW_LOG(TRACE) << "Setting weightDbLogic";
    m_front.setWeightDatabaseLogic(weightDbLogic);
    // Drops this function's own reference once the front has been handed the logic.
    weightDbLogic.reset();
    FLOW_LOG(TRACE) << "Init statemachine impl";
    // init's result is the front's; m_initDone stays true even when the front reports failure.
    return m_front.init(systemType, config);
}

// Does nothing; all setup happens in init.
void FlowLogic::start() {}

// Later modules are stopped after this one and may still call in: the
// machine ends here, and every later request is refused at once.
void FlowLogic::stop()
{
    // init tests this flag right after its interface check, so after stop it returns false and
    // leaves the front alone.
    m_initDone = true;
    m_front.stop();
}

LightCurtainObserverInterface* FlowLogic::getLightCurtainObserverInterface()
{
    // Points at a member, so it stays valid as long as this FlowLogic lives; the same holds for
    // the other adapter getters.
    return &m_lightCurtainObserver;
}

StableWeightObserverInterface* FlowLogic::getStableWeightObserverInterface()
{
    return &m_stableWeightObserver;
}

void FlowLogic::setWeightDatabaseControlInterface(WeightDatabaseControlInterface* weightDatabase)
{
    // The front gets the pointer at once. The copy kept here is read only by init to build the
    // WeightDatabaseLogic, so a change after init leaves that logic on the old one.
    m_front.setWeightDbControllerInterface(weightDatabase);
    m_weightDatabaseControlInterface = weightDatabase;
}

void FlowLogic::setWeightLogicControlInterface(WeightLogicControlInterface* weightLogic)
{
    m_front.setWeightLogicControlInterface(weightLogic);
}

FlowLogicControlInterface* FlowLogic::getFlowLogicControlInterface()
{
    return &m_controller;
}

void FlowLogic::setExitLogicControlInterface(ExitLogicControlInterface* exitLogic)
{
    m_front.setExitLogicControlInterface(exitLogic);
}

void FlowLogic::addFlowLogicObserver(FlowLogicObserverInterface* observer)
{
    m_front.addFlowLogicObserverInterface(observer);
}

void FlowLogic::setControlBoardControlInterface(ControlBoardControlInterface* controlBoard)
{
    m_front.setControlBoardInterface(controlBoard);
}

void FlowLogic::setConfigurationInterface(ConfigurationInterface* configuration)
{
    // Only stored: init reads it, so it must be set beforehand, and a later change does not
    // re-read the settings init already pushed to the front.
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

flowLogic::StateMachineImplementation& FlowLogic::getStateMachine()
{
    // Gives direct access to the machine that all the adapters share.
    return m_front;
}

void FlowLogic::setScaleInterface(ScaleInterface* scale)
{
    m_front.setScaleInterface(scale);
}

void FlowLogic::setServiceControlInterface(ServiceControlInterface* service)
{
    m_front.setServiceControlInterface(service);
}

void FlowLogic::setLightTowerControlInterface(LightTowerControlInterface* lightTower)
{
    m_front.setLightTowerControlInterface(lightTower);
}

void FlowLogic::setScoStatisticsInterface(ScoStatisticsInterface* statistics)
{
    // A non-null value here stops init from creating its own sink; init also calls this with the
    // sink it makes.
    m_statistics = statistics;
    m_front.setScoStatisticsInterface(statistics);
}

} // namespace sco
} // namespace zarn
