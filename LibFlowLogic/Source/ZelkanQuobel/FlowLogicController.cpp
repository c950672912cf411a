/*
 * Implements the link request interface as a thin adapter over StateMachineInterface: most
 * requests pass straight to the machine and return its answer. The learning, manual-calibration,
 * infeed-belt and tunnel requests never reach the machine and always return false. invalidArticle,
 * articleSelected, weightPricedArticleConfirmed and abort always return true, and systemRestart,
 * getArticleInfo and remoteArticleCanceled do nothing. Only getCalculatedWeightRanges reaches past
 * the machine, to its weight database logic. The controller holds no state beyond the machine
 * reference.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicController.h"

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Only the reference is stored, so the machine must outlive the controller; FlowLogic keeps this
// rule by declaring its machine before its controller.
FlowLogicController::FlowLogicController(StateMachineInterface& stateMachine) : m_stateMachine(stateMachine) {}

FlowLogicController::~FlowLogicController() {}

bool FlowLogicController::startSessionRequest(const std::string& receiptId)
{
    return m_stateMachine.startSession(receiptId);
}

bool FlowLogicController::paySessionRequest()
{
    return m_stateMachine.paySession();
}

bool FlowLogicController::abortPaySessionRequest()
{
    return m_stateMachine.abortPaySession();
}

bool FlowLogicController::endSessionRequest()
{
    return m_stateMachine.endSession();
}

bool FlowLogicController::cashierEnterRequest()
{
    return m_stateMachine.cashierEnter();
}

bool FlowLogicController::cashierEndRequest()
{
    return m_stateMachine.cashierEnd();
}

// Refused without asking the machine, whatever the arguments.
bool FlowLogicController::learningEnterRequest(const std::string&, const std::string&, int)
{
    return false;
}

bool FlowLogicController::learningEndRequest()
{
    return false;
}

bool FlowLogicController::manualCalibrationEnterRequest()
{
    return false;
}

bool FlowLogicController::manualCalibrationEndRequest()
{
    return false;
}

bool FlowLogicController::resetManualCalibrationRequest()
{
    return false;
}

bool FlowLogicController::loadSessionRequest()
{
    return m_stateMachine.loadSessionRequest();
}

bool FlowLogicController::abortLoadSessionRequest()
{
    return m_stateMachine.abortLoadSessionRequest();
}

bool FlowLogicController::unloadSessionRequest()
{
    return m_stateMachine.unloadSessionRequest();
}

bool FlowLogicController::abortUnloadSessionRequest()
{
    return m_stateMachine.abortUnloadSessionRequest();
}

bool FlowLogicController::payFailRequest()
{
    return m_stateMachine.payFailRequest();
}

bool FlowLogicController::resumePayFailToClosedSessionRequest()
{
    return m_stateMachine.resumePayFailToClosedSessionRequest();
}

bool FlowLogicController::nonBarcoded()
{
    return m_stateMachine.nonBarcoded();
}

bool FlowLogicController::abortNonBarcoded()
{
    return m_stateMachine.abortNonBarcoded();
}

// The attention flag is unnamed and dropped; every other argument goes to the machine's
// validArticle in the same order.
bool FlowLogicController::validArticle(const std::string& barcode, bool weightSuppression, bool weightPriced,
                                       int weight, const std::string& articleName,
                                       StaticWeightToleranceType weightTolerance, bool age, bool bypass, unsigned count,
                                       bool lowWeight, bool accept, unsigned ageLevel, bool,
                                       const std::vector<WeightRangeMinMax>& weightRanges)
{
    return m_stateMachine.validArticle(barcode, weightSuppression, weightPriced, weight, articleName, weightTolerance,
                                       age, bypass, count, lowWeight, accept, ageLevel, weightRanges);
}

void FlowLogicController::cancelValidArticle(const std::string& barcode)
{
    m_stateMachine.cancelValidArticle(barcode);
}

bool FlowLogicController::resume()
{
    return m_stateMachine.resume();
}

// Answered true without reaching the machine, so the link sees the request as accepted.
bool FlowLogicController::invalidArticle(const std::string&)
{
    return true;
}

bool FlowLogicController::articleSelected(const std::string&, unsigned)
{
    return true;
}

bool FlowLogicController::removeArticle(const std::string& barcode)
{
    return m_stateMachine.removeArticle(barcode);
}

bool FlowLogicController::weightPricedArticleConfirmed(const std::string&, unsigned)
{
    return true;
}

bool FlowLogicController::attendantWeightAccepted(const std::string& barcode)
{
    return m_stateMachine.attendantWeightAccepted(barcode);
}

// Accepted without any effect on the machine.
bool FlowLogicController::abort()
{
    return true;
}

// The restart request does nothing here.
void FlowLogicController::systemRestart() {}

// The infeed belt cannot be paused or continued through this adapter; both requests answer false.
bool FlowLogicController::infeedBeltPause()
{
    return false;
}

bool FlowLogicController::infeedBeltContinue()
{
    return false;
}

bool FlowLogicController::startAllBelts()
{
    return m_stateMachine.startAllBelts();
}

bool FlowLogicController::stopAllBelts()
{
    return m_stateMachine.stopAllBelts();
}

bool FlowLogicController::controlBelt(int belt, std::string speed)
{
    return m_stateMachine.controlBelt(belt, speed);
}

bool FlowLogicController::moveDividerArm()
{
    return m_stateMachine.moveDividerArm();
}

bool FlowLogicController::ageAccepted(int ageLevel)
{
    return m_stateMachine.ageAccepted(ageLevel);
}

bool FlowLogicController::help(bool on)
{
    return m_stateMachine.help(on);
}

bool FlowLogicController::signedOn(bool signedOn)
{
    return m_stateMachine.signedOn(signedOn);
}

// Tunnel processing requests are refused in both forms.
bool FlowLogicController::pauseTunnelProcessing(bool)
{
    return false;
}

bool FlowLogicController::startTunnelProcessing()
{
    return false;
}

// Does nothing; the barcode is ignored.
void FlowLogicController::getArticleInfo(const std::string&) {}

void FlowLogicController::setHighestAPIVersion(float version)
{
    m_stateMachine.setHighestAPIVersion(version);
}

// On the caller's thread; before init there is no weight database logic and
// the ranges stay empty.
void FlowLogicController::getCalculatedWeightRanges(const std::string& barcode, std::vector<WeightRangeMinMax>& ranges)
{
    // Copying the shared_ptr keeps the logic alive for the whole lookup, even if the machine drops
    // its own reference meanwhile.
    boost::shared_ptr<WeightDatabaseLogic> weightDbLogic = m_stateMachine.getWeightDbLogic();
    if (weightDbLogic)
    {
        weightDbLogic->getCalculatedWeightRangesMinMax(barcode, ranges);
    }
    else
    {
        // Clearing instead of leaving the vector untouched means a reused vector never carries old
        // ranges into the answer.
        ranges.clear();
    }
}

bool FlowLogicController::setWeightSecurityLevel(const SecurityLevelParametersType& parameters, bool persist)
{
    return m_stateMachine.setWeightSecurityLevelRequest(parameters, persist);
}

void FlowLogicController::getWeightSecurityLevel(SecurityLevelParametersType& parameters)
{
    m_stateMachine.getWeightSecurityLevelRequest(parameters);
}

// Remote cancels are ignored.
void FlowLogicController::remoteArticleCanceled(const std::string&, int, const std::string&) {}

ModeType FlowLogicController::getMode()
{
    return m_stateMachine.getMode();
}

SessionStateType FlowLogicController::getSessionState(bool stored)
{
    // stored is passed unchanged to the machine's session-state request.
    return m_stateMachine.getSessionStateRequest(stored);
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
