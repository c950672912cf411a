#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicController.h"

namespace zarn {
namespace sco {
namespace flowLogic {

FlowLogicController::~FlowLogicController() {}

bool FlowLogicController::startSessionRequest(const std::string&)
{
    return false;
}

bool FlowLogicController::paySessionRequest()
{
    return false;
}

bool FlowLogicController::abortPaySessionRequest()
{
    return false;
}

bool FlowLogicController::endSessionRequest()
{
    return false;
}

bool FlowLogicController::cashierEnterRequest()
{
    return false;
}

bool FlowLogicController::cashierEndRequest()
{
    return false;
}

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
    return false;
}

bool FlowLogicController::abortLoadSessionRequest()
{
    return false;
}

bool FlowLogicController::unloadSessionRequest()
{
    return false;
}

bool FlowLogicController::abortUnloadSessionRequest()
{
    return false;
}

bool FlowLogicController::payFailRequest()
{
    return false;
}

bool FlowLogicController::resumePayFailToClosedSessionRequest()
{
    return false;
}

bool FlowLogicController::nonBarcoded()
{
    return false;
}

bool FlowLogicController::abortNonBarcoded()
{
    return true;
}

bool FlowLogicController::validArticle(const std::string&, bool, bool, int, const std::string&,
                                       StaticWeightToleranceType, bool, bool, unsigned, bool, bool, unsigned, bool,
                                       const std::vector<WeightRangeMinMax>&)
{
    return false;
}

void FlowLogicController::cancelValidArticle(const std::string&) {}

bool FlowLogicController::resume()
{
    return true;
}

bool FlowLogicController::invalidArticle(const std::string&)
{
    return true;
}

bool FlowLogicController::articleSelected(const std::string&, unsigned)
{
    return true;
}

bool FlowLogicController::removeArticle(const std::string&)
{
    return true;
}

bool FlowLogicController::weightPricedArticleConfirmed(const std::string&, unsigned)
{
    return true;
}

bool FlowLogicController::attendantWeightAccepted(const std::string&)
{
    return false;
}

bool FlowLogicController::abort()
{
    return true;
}

void FlowLogicController::systemRestart() {}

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
    return false;
}

bool FlowLogicController::stopAllBelts()
{
    return false;
}

bool FlowLogicController::controlBelt(int, std::string)
{
    return false;
}

bool FlowLogicController::moveDividerArm()
{
    return false;
}

bool FlowLogicController::ageAccepted(int)
{
    return true;
}

bool FlowLogicController::help(bool)
{
    return true;
}

bool FlowLogicController::signedOn(bool)
{
    return true;
}

bool FlowLogicController::pauseTunnelProcessing(bool)
{
    return false;
}

bool FlowLogicController::startTunnelProcessing()
{
    return false;
}

void FlowLogicController::getArticleInfo(const std::string&) {}

void FlowLogicController::setHighestAPIVersion(float) {}

void FlowLogicController::getCalculatedWeightRanges(const std::string&, std::vector<WeightRangeMinMax>&) {}

bool FlowLogicController::setWeightSecurityLevel(const SecurityLevelParametersType&, bool)
{
    return false;
}

void FlowLogicController::getWeightSecurityLevel(SecurityLevelParametersType& parameters)
{
    parameters = SecurityLevelParametersType();
}

void FlowLogicController::remoteArticleCanceled(const std::string&, int, const std::string&) {}

ModeType FlowLogicController::getMode()
{
    return ModeType::SCO;
}

SessionStateType FlowLogicController::getSessionState(bool)
{
    return SessionStateType::CLOSED;
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
