/*
 * Holds the state machine's configuration values and runtime flags behind plain setters and
 * getters, most of which read or write a single field with no lock. Only the last stable weight
 * and the non-barcoded flag go through m_sharedMutex, and resetAgeLogic clears the age fields
 * under m_ageMutex. setNonBarcodedActive also passes the new mode on to the article handler once
 * the lock is released. lastRawWeight asks the attached weight logic directly instead of reading a
 * stored field.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"

#include "LibLogger/Source/Logger.h"
#include "LibWeightLogic/Source/WeightLogicControlInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The settings are written once by the flow-logic module before the machine
// runs; the flags are read and written on the scheduler thread.

void StateMachineImplementation::setCashierAutoResume(bool value)
{
    m_cashierAutoResume = value;
}

void StateMachineImplementation::setStableWeightRange(int value)
{
    m_stableWeightRange = value;
}

void StateMachineImplementation::setUCLIncInPassingState(bool value)
{
    m_uclIncInPassingState = value;
}

void StateMachineImplementation::setAbuseIncThresholdWeight(int value)
{
    m_abuseIncThresholdWeight = value;
}

void StateMachineImplementation::setArticleRegistrationThreshold(int value)
{
    m_articleRegistrationThreshold = value;
}

void StateMachineImplementation::setLowWeightMaxWeightConfig(int value)
{
    m_lowWeightMaxWeightConfig = value;
}

void StateMachineImplementation::setLowWeightMaxWeight(int value)
{
    m_lowWeightMaxWeight = value;
}

void StateMachineImplementation::setLowWeightModeMinWeight(int value)
{
    m_lowWeightModeMinWeight = value;
}

void StateMachineImplementation::setLowWeightOwnBagWeight(int value)
{
    m_lowWeightOwnBagWeight = value;
}

// Negative input is clamped before storing: -5 and 0 both store 0, while 30 stores 30.
void StateMachineImplementation::setLowWeightModeInPayTimeoutConfig(int value)
{
    // At or below 0 there is no countdown.
    m_lowWeightTimeoutInPayConfig = value > 0 ? value : 0;
}

void StateMachineImplementation::setCleanUpInPassing(bool value)
{
    m_cleanUpInPassing = value;
}

void StateMachineImplementation::setWeightBeforeCleanUpInPassing(int value)
{
    m_weightBeforeCleanUpInPassing = value;
}

void StateMachineImplementation::setUfoThresholdHeight(int value)
{
    m_ufoThresholdHeight = value;
}

void StateMachineImplementation::setUfoThresholdArea(int value)
{
    m_ufoThresholdArea = value;
}

void StateMachineImplementation::setSCOControlsLightTower(bool value)
{
    m_scoControlsLightTower = value;
}

void StateMachineImplementation::setHalvekActive(bool value)
{
    m_halvekActive = value;
}

void StateMachineImplementation::setOutOfUse(bool value)
{
    // Writes the same flag that signedOn sets to the inverse of its argument, so true here means
    // signed off; unlike signedOn it does not refresh the light tower.
    m_signedOff = value;
}

void StateMachineImplementation::setAge(bool value)
{
    // The flag is written directly, and the tower shows the age state only on a later
    // updateLightTower call.
    m_age = value;
}

void StateMachineImplementation::setCurrentAgeLevel(int value)
{
    // ageAccepted called with a level of 0 or below raises the accepted level up to this value.
    m_currentAgeLevel = value;
}

void StateMachineImplementation::setAbuseIncOnWeightDecInPay(bool value)
{
    m_abuseIncOnWeightDecInPay = value;
}

void StateMachineImplementation::setErrorIncOnWeightIncInPay(bool value)
{
    m_errorIncOnWeightIncInPay = value;
}

void StateMachineImplementation::setErrorIncBagThresholdWeight(int value)
{
    m_errorIncBagThresholdWeight = value;
}

void StateMachineImplementation::setErrorIncBagIsUsed(bool value)
{
    m_errorIncBagIsUsed = value;
}

void StateMachineImplementation::setErrorAwayInPay(bool value)
{
    m_errorAwayInPay = value;
}

void StateMachineImplementation::setAbuseTwcOutsidePay(bool value)
{
    m_abuseTwcOutsidePay = value;
}

void StateMachineImplementation::setRemoteAcceptWeight(bool value)
{
    m_remoteAcceptWeight = value;
}

void StateMachineImplementation::setZKTareOnNegativeWeightInClosed(bool value)
{
    m_zkTareOnNegativeWeightInClosed = value;
}

void StateMachineImplementation::setQBTareOnNegativeWeightInClosed(bool value)
{
    m_qbTareOnNegativeWeightInClosed = value;
}

void StateMachineImplementation::setAllowStartSessionOnNegativeWeight(bool value)
{
    m_allowStartSessionOnNegativeWeight = value;
}

void StateMachineImplementation::setZKErrorINCInOccupied(bool value)
{
    m_zkErrorIncInOccupied = value;
}

void StateMachineImplementation::setZKAllowNonBarcodedMode(bool value)
{
    m_zkAllowNonBarcodedMode = value;
}

int StateMachineImplementation::getStableWeightRange()
{
    return m_stableWeightRange;
}

bool StateMachineImplementation::getUCLIncInPassingState()
{
    return m_uclIncInPassingState;
}

int StateMachineImplementation::getAbuseIncThresholdWeight()
{
    return m_abuseIncThresholdWeight;
}

int StateMachineImplementation::getArticleRegistrationThreshold()
{
    return m_articleRegistrationThreshold;
}

bool StateMachineImplementation::getCleanUpInPassing()
{
    return m_cleanUpInPassing;
}

int StateMachineImplementation::getWeightBeforeCleanUpInPassing()
{
    return m_weightBeforeCleanUpInPassing;
}

int StateMachineImplementation::getUfoThresholdHeight()
{
    return m_ufoThresholdHeight;
}

int StateMachineImplementation::getUfoThresholdArea()
{
    return m_ufoThresholdArea;
}

bool StateMachineImplementation::getHalvekActive()
{
    return m_halvekActive;
}

bool StateMachineImplementation::getStartup()
{
    return m_startup;
}

int StateMachineImplementation::getAcceptedAgeLevel()
{
    return m_acceptedAgeLevel;
}

bool StateMachineImplementation::getAbuseIncOnWeightDecInPay()
{
    return m_abuseIncOnWeightDecInPay;
}

bool StateMachineImplementation::getErrorIncOnWeightIncInPay()
{
    return m_errorIncOnWeightIncInPay;
}

int StateMachineImplementation::getErrorIncBagThresholdWeight()
{
    return m_errorIncBagThresholdWeight;
}

bool StateMachineImplementation::getErrorIncBagIsUsed()
{
    return m_errorIncBagIsUsed;
}

bool StateMachineImplementation::getErrorAwayInPay()
{
    return m_errorAwayInPay;
}

bool StateMachineImplementation::getAbuseTwcOutsidePay()
{
    return m_abuseTwcOutsidePay;
}

void StateMachineImplementation::setPostWeightAcceptFunctionParams(bool enabled, int maxWeightChange)
{
    // Both values are always replaced together in one call.
    m_postWeightAcceptEnabled = enabled;
    m_postWeightAcceptMaxWeightChange = maxWeightChange;
}

void StateMachineImplementation::setStopEntyBeltFilterParams(const StopEntryBeltFilterParams& params)
{
    // The getter returns by value, so a caller cannot change the stored parameters through the
    // returned object.
    m_stopEntryBeltFilterParams = params;
}

StopEntryBeltFilterParams StateMachineImplementation::getStopEntyBeltFilterParams()
{
    return m_stopEntryBeltFilterParams;
}

// All eight monitoring values are replaced in one call; none of them has a setter of its own.
void StateMachineImplementation::setWeightIncMonitoringParameters(bool enabled, int weightThreshold, int filterTimeMs,
                                                                  int countThreshold,
                                                                  int maxWeightValidationThreshold,
                                                                  int countBottleThreshold, int bottleLowThreshold,
                                                                  int bottleHighThreshold)
{
    m_weightIncMonitoring = enabled;
    m_weightIncThreshold = weightThreshold;
    m_weightIncFilterTimeMs = filterTimeMs;
    m_weightIncCountThreshold = countThreshold;
    m_maxWeightChangeValidationThreshold = maxWeightValidationThreshold;
    m_weightIncCountBottleThreshold = countBottleThreshold;
    m_weightIncBottleLowThreshold = bottleLowThreshold;
    m_weightIncBottleHighThreshold = bottleHighThreshold;
}

void StateMachineImplementation::clearStartup()
{
    // Once cleared, getStartup reports false, and nothing here sets the flag back to true.
    m_startup = false;
}

StableWeightEvent StateMachineImplementation::lastStableWeight()
{
    // Holding the lock keeps weight and diff from the same update; a new StableWeightEvent is
    // built from both fields.
    boost::lock_guard<boost::mutex> lock(m_sharedMutex);
    return StableWeightEvent(m_lastStableWeight.weight, m_lastStableWeight.diff);
}

int StateMachineImplementation::lastRawWeight()
{
    // The pointer is copied once so the null check and the call use the same value; with no weight
    // logic attached the result is 0.
    WeightLogicControlInterface* weightLogic = m_weightLogic;
    return weightLogic != nullptr ? weightLogic->getLatestRecordedWeight() : 0;
}

bool StateMachineImplementation::getNonBarcodedActive()
{
    // Read under the same mutex that setNonBarcodedActive writes under.
    boost::lock_guard<boost::mutex> lock(m_sharedMutex);
    return m_nonBarcodedActive;
}

void StateMachineImplementation::setNonBarcodedActive(bool active)
{
    // The change is logged before the flag is written, so the log line also appears when the value
    // does not change.
    SCO_LOG("StateMachineImplementation", INFO) << "Non Barcoded " << (active ? "activated" : "deactivated");
    {
        boost::lock_guard<boost::mutex> lock(m_sharedMutex);
        m_nonBarcodedActive = active;
    }
    // The handler is fetched after the lock is released, so setNonBarcodedMode runs outside
    // m_sharedMutex; with no handler only the flag changes.
    boost::shared_ptr<SecurityLevelHandlerBase> handler = getArticleInterface();
    if (handler)
    {
        handler->setNonBarcodedMode(active);
    }
}

void StateMachineImplementation::resetAgeLogic()
{
    // Under m_ageMutex all four age fields return to their start: flag off, both levels 0, article
    // list empty. Afterwards ageAccepted with level 0 changes nothing until a current level above
    // 0 is set.
    boost::lock_guard<boost::mutex> lock(m_ageMutex);
    m_age = false;
    m_currentAgeLevel = 0;
    m_acceptedAgeLevel = 0;
    m_ageArticles.clear();
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
