/*
 * Declares the abstract request interface through which the links call into the flow logic. Every
 * method is pure virtual, so an implementation must answer all of them. Most requests return a
 * bool acceptance, the void ones give no answer, and the getters return through a value or an
 * out-parameter.
 */
#pragma once

#include <string>
#include <vector>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelParametersType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ModeType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SessionStateType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StaticWeightToleranceType.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {

// Requests of the POS, attendant and payment links into the flow logic. A bool
// request answers true when the state machine accepted it; a refusal may leave
// a pending extended error record that the link turns into its nak. Requests
// may come from any thread except the state machine's own.
class FlowLogicControlInterface
{
public:
    // Virtual, so an implementation can be deleted through this interface.
    virtual ~FlowLogicControlInterface() {}

    virtual bool startSessionRequest(const std::string& receiptId) = 0;
    virtual bool paySessionRequest() = 0;
    virtual bool abortPaySessionRequest() = 0;
    virtual bool endSessionRequest() = 0;
    virtual bool cashierEnterRequest() = 0;
    virtual bool cashierEndRequest() = 0;
    virtual bool learningEnterRequest(const std::string& text1, const std::string& text2, int value) = 0;
    virtual bool learningEndRequest() = 0;
    virtual bool manualCalibrationEnterRequest() = 0;
    virtual bool manualCalibrationEndRequest() = 0;
    virtual bool resetManualCalibrationRequest() = 0;
    virtual bool loadSessionRequest() = 0;
    virtual bool abortLoadSessionRequest() = 0;
    virtual bool unloadSessionRequest() = 0;
    virtual bool abortUnloadSessionRequest() = 0;
    virtual bool payFailRequest() = 0;
    virtual bool resumePayFailToClosedSessionRequest() = 0;
    virtual bool nonBarcoded() = 0;
    virtual bool abortNonBarcoded() = 0;
    // Carries the full article record in one call: the weight flags, tolerance, age checks, count,
    // acceptance and permitted weight ranges. An implementation may ignore some of these.
    virtual bool validArticle(const std::string& barcode, bool weightSuppression, bool weightPriced, int weight,
                              const std::string& articleName, StaticWeightToleranceType weightTolerance, bool age,
                              bool bypass, unsigned count, bool lowWeight, bool accept, unsigned ageLevel,
                              bool attention, const std::vector<WeightRangeMinMax>& weightRanges) = 0;
    // Void, so the caller learns nothing of whether the cancel took effect.
    virtual void cancelValidArticle(const std::string& barcode) = 0;
    virtual bool resume() = 0;
    virtual bool invalidArticle(const std::string& barcode) = 0;
    virtual bool articleSelected(const std::string& barcode, unsigned count) = 0;
    virtual bool removeArticle(const std::string& barcode) = 0;
    virtual bool weightPricedArticleConfirmed(const std::string& barcode, unsigned count) = 0;
    virtual bool attendantWeightAccepted(const std::string& barcode) = 0;
    virtual bool abort() = 0;
    // Void like the cancel: no answer comes back.
    virtual void systemRestart() = 0;
    virtual bool infeedBeltPause() = 0;
    virtual bool infeedBeltContinue() = 0;
    virtual bool startAllBelts() = 0;
    virtual bool stopAllBelts() = 0;
    // speed arrives as a string passed by value; which values are accepted is up to the
    // implementation.
    virtual bool controlBelt(int belt, std::string speed) = 0;
    virtual bool moveDividerArm() = 0;
    virtual bool ageAccepted(int ageLevel) = 0;
    virtual bool help(bool on) = 0;
    virtual bool signedOn(bool signedOn) = 0;
    virtual bool pauseTunnelProcessing(bool pause) = 0;
    virtual bool startTunnelProcessing() = 0;
    virtual void getArticleInfo(const std::string& barcode) = 0;
    virtual void setHighestAPIVersion(float version) = 0;
    // Fills ranges as an out-parameter instead of returning them.
    virtual void getCalculatedWeightRanges(const std::string& barcode, std::vector<WeightRangeMinMax>& ranges) = 0;
    virtual bool setWeightSecurityLevel(const SecurityLevelParametersType& parameters, bool persist) = 0;
    // Writes the current level into the caller's parameters object.
    virtual void getWeightSecurityLevel(SecurityLevelParametersType& parameters) = 0;
    virtual void remoteArticleCanceled(const std::string& barcode, int count, const std::string& operatorId) = 0;
    virtual ModeType getMode() = 0;
    // stored: the session state underneath a pending error or abuse.
    virtual SessionStateType getSessionState(bool stored) = 0;
};

} // namespace sco
} // namespace zarn
