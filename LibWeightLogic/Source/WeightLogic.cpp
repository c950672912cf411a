/*
 * Wraps the weight logic as a module: it owns the sample-handling implementation and a forwarder
 * for the flow logic's queries. setConfigurationInterface must come before init, which reads each
 * WEIGHT setting from the configuration, hands it to the implementation through a table of
 * member-function setters and links the forwarder; without a configuration init returns false and
 * links nothing. start and stop forward to the implementation, and stop also drops the
 * configuration, so a later init fails until it is set again.
 */
#include "LibWeightLogic/Source/WeightLogic.h"

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibConfiguration/Source/ConfigurationKey.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

// Builds the implementation with its own default constructor, which uses the process's shared
// IoService and default Timing.
WeightLogic::WeightLogic() : m_configurationInterface(nullptr) {}

WeightLogic::WeightLogic(boost::asio::io_service& ioService, const weightLogic::Timing& timing)
    : m_implementation(ioService, timing), m_configurationInterface(nullptr)
{
}

// Only logs; the member implementation's destructor then stops its timers and thread.
WeightLogic::~WeightLogic()
{
    try
    {
        SCO_LOG("WeightLogic", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& WeightLogic::name()
{
    static const std::string moduleName("WeightLogic");
    return moduleName;
}

const std::string& WeightLogic::getName() const
{
    return name();
}

bool WeightLogic::init(const std::string& systemType)
{
    if (!m_configurationInterface)
    {
        return false;
    }
    // Linked only here, so until init succeeds the forwarder answers 0 and ignores settings.
    m_weightLogicControlInterface.setWeightLogicImplementation(&m_implementation);
    typedef void (weightLogic::WeightLogicImplementation::*Setter)(int);
    struct Setting
    {
        const char* key;
        int defaultValue;
        Setter setter;
    };
    typedef weightLogic::WeightLogicImplementation Impl;
    // Each row pairs a key under the WEIGHT section with the value passed to getValue as its
    // default and the setter that receives the result.
    static const Setting settings[] = {
        {"STABLE_RANGE_GRAM", 5, &Impl::setStableRange},
        {"STABLE_WINDOW_SAMPLES", 10, &Impl::setStableWindow},
        {"STABILIZE_TIMEOUT_MS", 1500, &Impl::setStabilizeTimeoutMs},
        {"EMPTY_SCALE_MIN_GRAM", -3, &Impl::setEmptyScaleMin},
        {"EMPTY_SCALE_MAX_GRAM", 9, &Impl::setEmptyScaleMax},
        {"OVERLOAD_GRAM", 15000, &Impl::setWeightOverload},
        {"CHECK_STABLE_HISTORY_POLLING_TIME", 5, &Impl::setCheckStableHistoryPollingTime},
        {"CHECK_STABLE_HISTORY_MIN_THRESHOLD_WINDOW", 180, &Impl::setCheckStableHistoryMinThresholdWindow},
        {"CHECK_STABLE_HISTORY_MAX_THRESHOLD_WINDOW", 900, &Impl::setCheckStableHistoryMaxThresholdWindow},
        {"CHECK_STABLE_HISTORY_NON_ZERO_WINDOW", 600, &Impl::setCheckStableHistoryNonZeroWindow},
        {"CHECK_STABLE_HISTORY_NON_ZERO_MAX_WEIGHTS_LIMIT", 20, &Impl::setCheckStableHistoryNonZeroMaxWeightsLimit},
        {"CHECK_STABLE_HISTORY_NO_EMPTY_WINDOW", 600, &Impl::setCheckStableHistoryNoEmptyWindow},
        {"STABLE_SHIFT_ABOVE_THRESHOLD_TIMEOUT_S", 900, &Impl::setStableShiftAboveThresholdTimeoutS},
        {"STABLE_SHIFT_BELOW_THRESHOLD_TIMEOUT_S", 180, &Impl::setStableShiftBelowThresholdTimeoutS},
        {"STABLE_NON_ZERO_TIMEOUT_S", 600, &Impl::setStableNonZeroTimeoutS},
        {"USE_RAW_WEIGHT_HISTORY", 1, &Impl::setUseRawWeightHistory},
    };
    for (const Setting& setting : settings)
    {
        const int value = m_configurationInterface->getValue(ConfigurationKey("WEIGHT", setting.key), setting.defaultValue);
        (m_implementation.*setting.setter)(value);
    }
    // Auto tare is on only for the system type "ZK"; any other type turns it off.
    m_implementation.setAutoTare(systemType == "ZK");
    return true;
}

void WeightLogic::start()
{
    m_implementation.start();
}

// The timers and the history thread end here; samples that still arrive are
// reported as before.
void WeightLogic::stop()
{
    m_configurationInterface = nullptr;
    m_implementation.stop();
}

ScaleObserverInterface* WeightLogic::getScaleObserverInterface()
{
    return &m_implementation;
}

WeightLogicControlInterface* WeightLogic::getWeightLogicControlInterface()
{
    return &m_weightLogicControlInterface;
}

void WeightLogic::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void WeightLogic::addStableWeightObserver(StableWeightObserverInterface* observer)
{
    m_implementation.addStableWeightObserver(observer);
}

} // namespace sco
} // namespace zarn
