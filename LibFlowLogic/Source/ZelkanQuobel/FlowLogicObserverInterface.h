#pragma once

#include <string>
#include <vector>

#include "LibArticleDatabase/Source/ArticleInfo_t.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelParametersType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/AbuseType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ErrorType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicTypes.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ModeType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SessionStateType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/URLType.h"
#include "LibInterfaces/Source/HWControllerObserverInterface.h"

namespace zarn {
namespace sco {

// Reports of the flow logic, made synchronously on the raising thread (the
// state machine's for everything the states report), to every observer in
// registration order. An observer returns promptly and never issues a blocking
// flow-logic request from inside a report. Every report does nothing by default.
class FlowLogicObserverInterface
{
public:
    virtual ~FlowLogicObserverInterface() {}

    virtual void articleIdentified(const std::string& /*barcode*/, unsigned /*count*/) {}
    virtual void articleHandled(const std::string& /*barcode*/, const std::string& /*modifierBarcode*/,
                                const int& /*weight*/)
    {
    }
    virtual void articleReminderTimeout(const std::string& /*barcode*/) {}
    virtual void articleNotHandledTimeout(const std::string& /*barcode*/) {}
    virtual void abuse(AbuseType /*type*/, const std::string& /*text*/) {}
    virtual void error(ErrorType /*type*/) {}
    virtual void autoResume() {}
    virtual void occupied(bool /*occupied*/) {}
    virtual void reportSessionState(SessionStateType /*state*/) {}
    virtual void reportMode(ModeType /*mode*/) {}
    virtual void manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>& /*options*/,
                                       bool /*attendant*/, const std::string& /*url*/, URLType /*urlType*/,
                                       const std::string& /*videoStreamUrl*/)
    {
    }
    virtual void manualWeightPriceConfirmation(const std::string& /*barcode*/, const std::string& /*thumbnail*/,
                                               const std::string& /*url*/, URLType /*urlType*/,
                                               const std::string& /*videoStreamUrl*/)
    {
    }
    virtual void attendantWeightVerification(const std::string& /*barcode*/, int /*weight*/, int /*storedWeight*/)
    {
    }
    virtual void learned(bool /*result*/, const std::string& /*articleBarcode*/, int /*count*/, bool /*nir*/,
                         bool /*vis*/, bool /*lightCurtain*/, int /*weight*/, const std::string& /*picture*/,
                         const std::string& /*tunnelBarcode*/)
    {
    }
    virtual void calibrated(bool /*result*/, const std::string& /*picture*/,
                            const std::string& /*calibrationPicture*/, int /*mandatoryScansRemaining*/,
                            float /*angle*/, float /*redLow*/, float /*redHigh*/, float /*greenLow*/,
                            float /*greenHigh*/, float /*blueLow*/, float /*blueHigh*/)
    {
    }
    virtual void autoCalibrating() {}
    virtual void autoCalibratingDone() {}
    virtual void initiationStart() {}
    virtual void initiationEnd() {}
    virtual void notifyTunnelProcessingStatusChange(HWControllerObserverInterface::TunnelProcessingType /*type*/) {}
    virtual void notifyArticleInfo(const ArticleInfo_t& /*info*/) {}
    virtual void notifyArticleCanceled() {}
    virtual void notifySecurityLevelChanged(const SecurityLevelParametersType& /*parameters*/) {}
};

} // namespace sco
} // namespace zarn
