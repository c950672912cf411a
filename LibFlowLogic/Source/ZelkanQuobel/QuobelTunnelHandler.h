#pragma once

#include "LibFlowLogic/Source/ZelkanQuobel/WeightSecurityObserverInterface.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ControlBoardControlInterface;
class ExitLogicControlInterface;
class WeightLogicControlInterface;

namespace flowLogic {
class StateMachineInterface;
}

// Drives the infeed belt in front of the scanner tunnel (Quobel model) and
// gates the settled weights. Until the belt transport is filled in it keeps
// the belt still, stays idle and lets every weight pass.
class QuobelTunnelHandler : public WeightSecurityObserverInterface
{
public:
    enum TunnelState
    {
        IDLE = 0,
        AWAITING = 1,
        PASSING = 2,
        PASSED = 3,
        STABILIZING = 4
    };

    // What the handler reports to the front.
    enum TunnelHandlerEventType
    {
        TUNNEL_EVENT_JAM = 0,
        TUNNEL_EVENT_UFO = 1,
        TUNNEL_EVENT_UCL = 2,
        TUNNEL_EVENT_INFEED_TIMED_OUT = 5
    };

    QuobelTunnelHandler(ControlBoardControlInterface* controlBoard, ExitLogicControlInterface* exitLogic,
                        WeightLogicControlInterface* weightLogic);
    ~QuobelTunnelHandler() override;
    QuobelTunnelHandler(const QuobelTunnelHandler&) = delete;
    QuobelTunnelHandler& operator=(const QuobelTunnelHandler&) = delete;

    // False, reading nothing, when either pointer is null.
    bool init(ConfigurationInterface* configuration, flowLogic::StateMachineInterface* stateMachine);
    // Ends the handler's own work; nothing reaches the front afterwards.
    void stop();

    void notifyHandleArticle(int articles, int weight) override;
    void runEntry() override;
    void stopEntry() override;
    void runExit() override;

    bool requestInfeedStart(int articles);
    // False: the caller discards the weight. May set countDiffFromZero.
    bool checkStableWeight(int weight, bool& countDiffFromZero);
    void notifyChangingWeight(int diff);
    void lightCurtainEnter();
    void lightCurtainLeave();
    void lightCurtainDetails(int minPos, int minArea);
    void notifyArticleScanned();
    bool isIdle();
    int getArticlesToPushCounter();

private:
    ControlBoardControlInterface* m_controlBoard;
    ExitLogicControlInterface* m_exitLogic;
    WeightLogicControlInterface* m_weightLogic;
    flowLogic::StateMachineInterface* m_stateMachine;
    int m_ufoThresholdHeight;
    int m_ufoThresholdArea;
    int m_stableWindowSamples;
    TunnelState m_state;
};

} // namespace sco
} // namespace zarn
