#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/asio/io_service.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "LibFlowLogic/Source/ZelkanQuobel/WeightSecurityObserverInterface.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ControlBoardControlInterface;
class ExitLogicControlInterface;
class WeightLogicControlInterface;

namespace flowLogic {
class StateMachineInterface;
class FlowTimer;
class FlowTimerService;
} // namespace flowLogic

// Drives the infeed belt in front of the scanner tunnel (Quobel model): runs it
// until the handled articles have passed the light curtain, follows them by
// the curtain's triggers, and gates the settled weights meanwhile.
//
// Timers are armed and cancelled only on the handler's worker; every arming
// carries a generation, so an expiry that was already queued when its timer
// was cancelled from another thread counts as cancelled. Changing weights and
// curtain triggers are posted to the worker, and the weight logic's window is
// set there with m_mutex released, so the weight logic's lock and m_mutex are
// never held in both orders.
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

    // Without a timer service the handler runs its own I/O service and worker
    // thread; with one (tests: a manual clock) that service's thread is the worker.
    QuobelTunnelHandler(ControlBoardControlInterface* controlBoard, ExitLogicControlInterface* exitLogic,
                        WeightLogicControlInterface* weightLogic,
                        const boost::shared_ptr<flowLogic::FlowTimerService>& timers =
                            boost::shared_ptr<flowLogic::FlowTimerService>());
    ~QuobelTunnelHandler() override;
    QuobelTunnelHandler(const QuobelTunnelHandler&) = delete;
    QuobelTunnelHandler& operator=(const QuobelTunnelHandler&) = delete;

    // False, reading nothing, when either pointer is null.
    bool init(ConfigurationInterface* configuration, flowLogic::StateMachineInterface* stateMachine);
    // Cancels the timers and ends the worker; later calls are ignored. No belt
    // command: the board halts the belts at its own stop.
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

    // Test view.
    TunnelState getState();
    // Returns when everything posted to the worker so far has run.
    void drain();

private:
    enum TimerId
    {
        AWAIT_TIMER = 0,
        PASSING_TIMER,
        PASSING_BAG_TIMER,
        PASSED_TIMER,
        STABILIZING_TIMER,
        TIMER_COUNT
    };

    void setState(TunnelState state);
    void checkInfeedRestart(int weight);
    void processLightCurtainEnter();
    void processLightCurtainLeave();
    void processChangingWeight(int diff);
    void report(TunnelHandlerEventType type);
    void setStableWindowCount(int samples);

    void armTimer(TimerId id, int milliseconds);
    void cancelTimer(TimerId id);
    void timerExpired(TimerId id, uint64_t generation, const boost::system::error_code& error);
    void articleAwaitTimeout();
    void articlePassingTimeout();
    void articlePassingBagTimeout();
    void articlePassedTimeout();
    void articleStabilizingTimeout();

    void post(const std::function<void()>& work);
    bool onWorker() const;
    void workerThread();

    ControlBoardControlInterface* m_controlBoard;
    ExitLogicControlInterface* m_exitLogic;
    WeightLogicControlInterface* m_weightLogic;
    flowLogic::StateMachineInterface* m_stateMachine;
    int m_ufoThresholdHeight;
    int m_ufoThresholdArea;
    boost::recursive_mutex m_mutex;
    TunnelState m_previousState;
    TunnelState m_state;
    bool m_weightChanging;
    int m_lastStableWeight;
    bool m_lightCurtainBlocked;
    int m_articlesToPush;
    bool m_articleScanned;
    int m_stableWindowSamples;
    int m_handledWeight;
    const int m_infeedRestartTolerance;
    std::atomic<bool> m_stopped;
    uint64_t m_generation[TIMER_COUNT];

    boost::shared_ptr<flowLogic::FlowTimerService> m_timers;
    std::unique_ptr<boost::asio::io_service> m_ownIoService;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    boost::asio::io_service* m_ioService;
    boost::thread::id m_workerId;
    boost::thread m_workerThread;
    std::unique_ptr<flowLogic::FlowTimer> m_timer[TIMER_COUNT];
};

} // namespace sco
} // namespace zarn
