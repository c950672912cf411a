/*
 * Declares FlowLogicController, the FlowLogicControlInterface implementation that turns link
 * requests into calls on a StateMachineInterface given at construction. It overrides every request
 * of the interface, so the class is concrete. Its source decides which requests reach the machine
 * and which give fixed answers.
 */
#pragma once

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// A forward declaration is enough because the class only holds a reference; the full type is
// needed only in the source.
class StateMachineInterface;

// The flow logic's request interface for the links: the requests that need
// the state machine go to the front, the others give their fixed answers.
class FlowLogicController : public FlowLogicControlInterface
{
public:
    // explicit stops a machine reference from converting silently into a controller.
    explicit FlowLogicController(StateMachineInterface& stateMachine);
    ~FlowLogicController() override;

    bool startSessionRequest(const std::string& receiptId) override;
    bool paySessionRequest() override;
    bool abortPaySessionRequest() override;
    bool endSessionRequest() override;
    bool cashierEnterRequest() override;
    bool cashierEndRequest() override;
    bool learningEnterRequest(const std::string& text1, const std::string& text2, int value) override;
    bool learningEndRequest() override;
    bool manualCalibrationEnterRequest() override;
    bool manualCalibrationEndRequest() override;
    bool resetManualCalibrationRequest() override;
    bool loadSessionRequest() override;
    bool abortLoadSessionRequest() override;
    bool unloadSessionRequest() override;
    bool abortUnloadSessionRequest() override;
    bool payFailRequest() override;
    bool resumePayFailToClosedSessionRequest() override;
    bool nonBarcoded() override;
    bool abortNonBarcoded() override;
    // attention is declared to match the interface but is not passed on to the machine.
    bool validArticle(const std::string& barcode, bool weightSuppression, bool weightPriced, int weight,
                      const std::string& articleName, StaticWeightToleranceType weightTolerance, bool age,
                      bool bypass, unsigned count, bool lowWeight, bool accept, unsigned ageLevel, bool attention,
                      const std::vector<WeightRangeMinMax>& weightRanges) override;
    void cancelValidArticle(const std::string& barcode) override;
    bool resume() override;
    bool invalidArticle(const std::string& barcode) override;
    bool articleSelected(const std::string& barcode, unsigned count) override;
    bool removeArticle(const std::string& barcode) override;
    bool weightPricedArticleConfirmed(const std::string& barcode, unsigned count) override;
    bool attendantWeightAccepted(const std::string& barcode) override;
    bool abort() override;
    void systemRestart() override;
    bool infeedBeltPause() override;
    bool infeedBeltContinue() override;
    bool startAllBelts() override;
    bool stopAllBelts() override;
    bool controlBelt(int belt, std::string speed) override;
    bool moveDividerArm() override;
    bool ageAccepted(int ageLevel) override;
    bool help(bool on) override;
    bool signedOn(bool signedOn) override;
    bool pauseTunnelProcessing(bool pause) override;
    bool startTunnelProcessing() override;
    void getArticleInfo(const std::string& barcode) override;
    void setHighestAPIVersion(float version) override;
    void getCalculatedWeightRanges(const std::string& barcode, std::vector<WeightRangeMinMax>& ranges) override;
    bool setWeightSecurityLevel(const SecurityLevelParametersType& parameters, bool persist) override;
    void getWeightSecurityLevel(SecurityLevelParametersType& parameters) override;
    void remoteArticleCanceled(const std::string& barcode, int count, const std::string& operatorId) override;
    ModeType getMode() override;
    SessionStateType getSessionState(bool stored) override;

private:
    // A reference member makes the class non-assignable and ties it to one machine for life; the
    // machine is not owned.
    StateMachineInterface& m_stateMachine;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
