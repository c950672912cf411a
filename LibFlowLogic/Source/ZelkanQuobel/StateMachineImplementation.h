#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityReportType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ErrorType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Events/StableWeightEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicEnvironment.h"
#include "LibFlowLogic/Source/ZelkanQuobel/RequestResult.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StopEntryBeltFilterParams.h"
#include "LibLightTower/Source/LightTowerControlInterface.h"

namespace boost {
namespace statechart {
class event_base;
}
} // namespace boost

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ControlBoardControlInterface;
class ExitLogicControlInterface;
class FlowLogicObserverInterface;
class IoServiceWorkClass;
class ScaleInterface;
class ScoStatisticsInterface;
class ServiceControlInterface;
class WeightDatabaseControlInterface;
class WeightDatabaseLogic;
class WeightLogicControlInterface;

namespace flowLogic {

class FlowTimer;
class FlowTimerService;

// The front of the flow state machine: turns every request and notification
// into an event of one asynchronous state machine that runs on its own
// scheduler thread, and holds the flow settings, purchase flags, timers and
// module interfaces that the states reach through the Machine.
class StateMachineImplementation : public StateMachineInterface
{
public:
    class Machine;
    typedef std::vector<FlowLogicObserverInterface*> FlowLogicObservers;

    explicit StateMachineImplementation(const FlowLogicEnvironment& environment = FlowLogicEnvironment());
    ~StateMachineImplementation() override;
    StateMachineImplementation(const StateMachineImplementation&) = delete;
    StateMachineImplementation& operator=(const StateMachineImplementation&) = delete;

    // StateMachineInterface
    bool init(const std::string& systemType, ConfigurationInterface* configuration) override;
    void setHighestAPIVersion(float version) override;
    bool setWeightSecurityLevelRequest(const SecurityLevelParametersType& parameters, bool persist) override;
    void getWeightSecurityLevelRequest(SecurityLevelParametersType& parameters) override;
    bool startSession(const std::string& receiptId) override;
    bool nonBarcoded() override;
    bool abortNonBarcoded() override;
    bool validArticle(const std::string& barcode, bool weightSuppression, bool weightPriced, int weight,
                      const std::string& articleName, StaticWeightToleranceType weightTolerance, bool age,
                      bool bypass, unsigned count, bool lowWeight, bool accept, unsigned ageLevel,
                      const std::vector<WeightRangeMinMax>& weightRanges) override;
    bool removeArticle(const std::string& barcode) override;
    void cancelValidArticle(const std::string& barcode) override;
    bool paySession() override;
    bool abortPaySession() override;
    bool endSession() override;
    bool cashierEnter() override;
    bool cashierEnd() override;
    bool resume() override;
    bool stableWeight(int weight, int difference) override;
    bool changingWeight(int difference) override;
    void unstableWeight() override;
    bool invalidWeight(bool overload) override;
    bool lightCurtainEnter() override;
    bool lightCurtainLeave() override;
    bool lightCurtainDetails(int minPos, int minArea) override;
    bool startAllBelts() override;
    bool stopAllBelts() override;
    bool controlBelt(int belt, std::string command) override;
    bool moveDividerArm() override;
    bool loadSessionRequest() override;
    bool abortLoadSessionRequest() override;
    bool unloadSessionRequest() override;
    bool abortUnloadSessionRequest() override;
    bool payFailRequest() override;
    bool resumePayFailToClosedSessionRequest() override;
    bool help(bool on) override;
    bool ageAccepted(int level) override;
    bool signedOn(bool signedOn) override;
    void occupied(bool occupied) override;
    void outOfUse(bool blocked) override;
    void notifyExitBeltFull() override;
    bool attendantWeightAccepted(const std::string& barcode) override;
    boost::shared_ptr<WeightDatabaseLogic> getWeightDbLogic() override;
    void notifyTunnelHandlerEvent(QuobelTunnelHandler::TunnelHandlerEventType type) override;
    ModeType getMode() override;
    SessionStateType getSessionStateRequest(bool stored) override;

    // Security level
    virtual bool setWeightSecurityLevel(const SecurityLevelParametersType& parameters, bool persist);
    virtual void resetSecurityLevel(const SecurityLevelType& level);

    // Wiring
    virtual void setControlBoardInterface(ControlBoardControlInterface* controlBoard);
    virtual void setScoStatisticsInterface(ScoStatisticsInterface* statistics);
    virtual void setExitLogicControlInterface(ExitLogicControlInterface* exitLogic);
    virtual ExitLogicControlInterface* getExitLogicControlInterface();
    virtual void addFlowLogicObserverInterface(FlowLogicObserverInterface* observer);
    virtual FlowLogicObservers& getFlowLogicObserverInterface();
    virtual void setLightTowerControlInterface(LightTowerControlInterface* lightTower);
    virtual LightTowerControlInterface* getLightTowerControlInterface();
    virtual void setWeightDbControllerInterface(WeightDatabaseControlInterface* weightDatabase);
    virtual void setWeightLogicControlInterface(WeightLogicControlInterface* weightLogic);
    virtual void setServiceControlInterface(ServiceControlInterface* service);
    virtual ServiceControlInterface* getServiceControlInterface();
    virtual void setScaleInterface(ScaleInterface* scale);
    virtual ScaleInterface* getScaleInterface();
    virtual boost::shared_ptr<SecurityLevelHandlerBase> getArticleInterface();
    virtual void setWeightDatabaseLogic(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic);

    // Settings and flags
    virtual void setPostWeightAcceptFunctionParams(bool enabled, int maxWeightChange);
    virtual void setCashierAutoResume(bool autoResume);
    virtual void setStableWeightRange(int range);
    virtual int getStableWeightRange();
    virtual void setUCLIncInPassingState(bool check);
    virtual bool getUCLIncInPassingState();
    virtual StableWeightEvent lastStableWeight();
    virtual int lastRawWeight();
    virtual bool getNonBarcodedActive();
    virtual void setNonBarcodedActive(bool active);
    virtual void setStopEntyBeltFilterParams(const StopEntryBeltFilterParams& params);
    virtual StopEntryBeltFilterParams getStopEntyBeltFilterParams();
    virtual int getAbuseIncThresholdWeight();
    virtual void setAbuseIncThresholdWeight(int weight);
    virtual int getArticleRegistrationThreshold();
    virtual void setArticleRegistrationThreshold(int weight);
    virtual void setLowWeightMaxWeightConfig(int weight);
    virtual void setLowWeightMaxWeight(int weight);
    virtual void setLowWeightModeMinWeight(int weight);
    virtual void setLowWeightOwnBagWeight(int weight);
    virtual void setLowWeightModeInPayTimeoutConfig(int seconds);
    virtual void setCleanUpInPassing(bool cleanUp);
    virtual bool getCleanUpInPassing();
    virtual void setWeightBeforeCleanUpInPassing(int weight);
    virtual int getWeightBeforeCleanUpInPassing();
    virtual void setUfoThresholdHeight(int height);
    virtual int getUfoThresholdHeight();
    virtual void setUfoThresholdArea(int area);
    virtual int getUfoThresholdArea();
    virtual void setSCOControlsLightTower(bool controls);
    virtual void setHalvekActive(bool active);
    virtual bool getHalvekActive();
    virtual bool getStartup();
    virtual void clearStartup();
    virtual void setOutOfUse(bool outOfUse);
    virtual void setAge(bool age);
    virtual int getAcceptedAgeLevel();
    virtual void setCurrentAgeLevel(int level);
    virtual void resetAgeLogic();
    virtual void setAbuseIncOnWeightDecInPay(bool on);
    virtual bool getAbuseIncOnWeightDecInPay();
    virtual void setErrorIncOnWeightIncInPay(bool on);
    virtual bool getErrorIncOnWeightIncInPay();
    virtual void setErrorIncBagThresholdWeight(int weight);
    virtual int getErrorIncBagThresholdWeight();
    virtual void setErrorIncBagIsUsed(bool used);
    virtual bool getErrorIncBagIsUsed();
    virtual void setErrorAwayInPay(bool on);
    virtual bool getErrorAwayInPay();
    virtual void setAbuseTwcOutsidePay(bool on);
    virtual bool getAbuseTwcOutsidePay();
    virtual void setLightTower(LightTowerControlInterface::SignallingEvent_t event);
    virtual void updateLightTower();
    virtual void setWeightIncMonitoringParameters(bool enabled, int weightThreshold, int filterTimeMs,
                                                  int countThreshold, int maxWeightValidationThreshold,
                                                  int countBottleThreshold, int bottleLowThreshold,
                                                  int bottleHighThreshold);
    virtual void setRemoteAcceptWeight(bool on);
    virtual void setZKTareOnNegativeWeightInClosed(bool on);
    virtual void setQBTareOnNegativeWeightInClosed(bool on);
    virtual void setAllowStartSessionOnNegativeWeight(bool on);
    virtual void setZKErrorINCInOccupied(bool on);
    virtual void setZKAllowNonBarcodedMode(bool on);
    virtual void setUseHeuristicDatabase(bool heuristic);

    // Not virtual: the flow-logic module's stop, the states' helpers and the
    // timers.

    // Ends the machine and every thread of the front; answers whoever still
    // waits. Idempotent; after it requests answer false at once and
    // notifications are dropped.
    void stop();
    // False once init has run or the front has stopped.
    bool acceptsInit() const { return !m_initialized && !m_stopped; }
    SecurityReportType reportStableWeightToSecurity(const int& weight, const int& diff);
    void addDelayedStableWeight(const StableWeightEvent& event);
    int getNumberOfDelayedStableWeights();
    void handleDelayedStableWeights(std::string reason);
    boost::shared_ptr<QuobelTunnelHandler> getTunnelHandler() const { return m_tunnelHandler; }
    const std::string& getSystemType() const { return m_systemType; }
    int getDelayedStableWeightTimeout() const { return m_delayedStableWeightTimeout; }
    // Settings as init stored them.
    bool getSCOControlsLightTower() const { return m_scoControlsLightTower; }
    bool getPostWeightAcceptEnabled() const { return m_postWeightAcceptEnabled; }
    int getPostWeightAcceptMaxWeightChange() const { return m_postWeightAcceptMaxWeightChange; }
    // Enabled (0 or 1), weight threshold, filter time, count threshold, maximum
    // weight validation threshold, bottle count, bottle low and high threshold.
    std::vector<int> getWeightIncMonitoringParameters() const
    {
        return {m_weightIncMonitoring ? 1 : 0,        m_weightIncThreshold,
                m_weightIncFilterTimeMs,             m_weightIncCountThreshold,
                m_maxWeightChangeValidationThreshold, m_weightIncCountBottleThreshold,
                m_weightIncBottleLowThreshold,       m_weightIncBottleHighThreshold};
    }
    // Events handed to the scheduler so far (for synchronising tests).
    uint64_t getQueuedEventCount() const { return m_queuedEvents; }
    // Runs the call on the scheduler thread between two events and waits for
    // it; false when the machine no longer runs.
    bool runOnScheduler(const boost::function<void(Machine&)>& call);
    // Waits until the held-weight sender has sent everything handed to it so
    // far; false when it did not finish within the time.
    bool waitForDelayedStableWeightWorker(unsigned milliseconds);

    static const boost::posix_time::time_duration m_timer_interval;

private:
    struct Scheduler;
    struct Guard;

    bool queueEvent(const boost::intrusive_ptr<const boost::statechart::event_base>& event);
    bool request(boost::intrusive_ptr<const boost::statechart::event_base> event,
                 const boost::shared_ptr<RequestOutcome>& outcome, const char* text);
    void fileInvalidStateRecord(const boost::shared_ptr<RequestOutcome>& outcome, bool condition);
    boost::function<void(const boost::system::error_code&)>
    guardedHandler(void (StateMachineImplementation::*handler)(const boost::system::error_code&));
    void schedulerThread();
    void postTimerWork(const boost::function<void()>& work);
    void armTickTimer(const boost::posix_time::ptime& expiry);
    void timer(const boost::system::error_code& error);
    void jamTimer(const boost::system::error_code& error);
    void lowWeightBeltTimer(const boost::system::error_code& error);
    void lowWeightHandleTimer(const boost::system::error_code& error);
    void occupiedTimer(const boost::system::error_code& error);
    void logTimerError(const char* text, const boost::system::error_code& error);
    void sendDelayedStableWeights(std::vector<StableWeightEvent> weights, std::string reason);
    void setLowWeightBeltTimer(int milliseconds);
    void setLowWeightHandleTimer(int milliseconds);
    void cancelLowWeightBeltTimer();
    void cancelLowWeightHandleTimer();
    void clearInterfacesOnScheduler();
    // Runs a command of the service module; after the stop it is refused.
    bool serviceCommand(const boost::function<bool(ServiceControlInterface&)>& command, const char* description);
    RequestResult::StateSource stateSource();
    SessionStateType answeringState(const boost::shared_ptr<RequestOutcome>& outcome, ModeType* mode = nullptr);
    // A new, initialised handler of the level; null when the current one has
    // that level. Throws what building or initialising throws.
    boost::shared_ptr<SecurityLevelHandlerBase> buildSecurityHandler(int level);

    // Which thread may touch which member:
    // - Wiring and init, on the main thread before the scheduler thread runs;
    //   read-only afterwards: m_environment, m_configuration, m_systemType,
    //   m_tunnelHandler, m_controlBoard, m_lightTower, m_service, m_scale,
    //   m_statistics, m_weightDbLogic, m_handlerFactory, m_timers and every
    //   setting read from the configuration (from m_delayedStableWeightTimeout
    //   and m_allowMultiScan* to m_cashierAutoResume, m_stableWeightRange, the
    //   thresholds, low-weight limits, UFO limits, the pay rules, the weight
    //   increase monitoring parameters, m_remoteAcceptWeight, the tare and
    //   start rules, m_postWeightAccept*, m_useHeuristicDatabase,
    //   m_lowWeightInfeedBeltWaitMs, m_infeedBeltRuntimeMs).
    // - Main thread only (init, stop, destruction): m_initialized, m_stopped,
    //   m_schedulerThread, m_scheduler, the timer objects (their waits and
    //   handlers run on the timer service's thread).
    // - Under m_sharedMutex, written on one thread and read on another:
    //   m_securityHandler, m_currentSessionState, m_storedSessionState, m_mode,
    //   m_nonBarcodedActive, m_lastStableWeight, m_changingWeight, m_receiptId,
    //   m_observers, m_exitLogic, m_weightDatabase and m_weightLogic (cleared
    //   on the scheduler at the stop), m_guard, and the security handler's
    //   level settings.
    // - Under m_ageMutex: m_ageArticles and every decision on the atomics
    //   m_age, m_acceptedAgeLevel and m_currentAgeLevel.
    // - Atomic, read without a lock by the tower decision and the link
    //   threads: m_stopping, m_exitOccupied, m_help, m_signedOff,
    //   m_systemBlocked, m_age, m_acceptedAgeLevel, m_currentAgeLevel,
    //   m_errorType, m_queuedEvents.
    // - Under m_queueMutex: m_queueClosed and queuing into the scheduler.
    // - Under m_delayedWeightsMutex: m_delayedStableWeights and
    //   m_delayedStableWeightWorker.
    // - Scheduler thread only (the states through the Machine): everything of
    //   the running purchase: low-weight mode and its values, the pay
    //   countdown, m_purchaseInPay, m_zelkanOccupied, m_startup,
    //   m_errorIncBagIsUsed, m_attendantAccepted, the clean-up in passing, m_weightIncreasedInPassing,
    //   the weight-increase counts and times, m_weightAcceptFunctionActive and
    //   m_postWeightAcceptInfo, m_delayedHandledArticle*, m_lastAddedArticle,
    //   m_articleHandled, the stop-entry-belt filter counts, m_machine.
    FlowLogicEnvironment m_environment;
    boost::shared_ptr<SecurityLevelHandlerBase> m_securityHandler;
    boost::shared_ptr<QuobelTunnelHandler> m_tunnelHandler;
    int m_delayedStableWeightTimeout;
    bool m_allowMultiScanUnknown;
    bool m_allowMultiScanLowWeight;
    bool m_allowMultiScanWeightSuppressed;
    SessionStateType m_currentSessionState;
    SessionStateType m_storedSessionState;
    ConfigurationInterface* m_configuration;
    std::string m_systemType;
    boost::thread m_schedulerThread;
    std::unique_ptr<Scheduler> m_scheduler;
    std::unique_ptr<FlowTimer> m_tickTimer;
    std::unique_ptr<FlowTimer> m_lowWeightHandleTimer;
    std::unique_ptr<FlowTimer> m_jamTimer;
    std::unique_ptr<FlowTimer> m_lowWeightBeltTimer;
    std::unique_ptr<FlowTimer> m_occupiedTimer;
    StableWeightEvent m_lastStableWeight;

    bool m_nonBarcodedActive;
    ModeType m_mode;
    bool m_cashierAutoResume;
    int m_stableWeightRange;
    bool m_uclIncInPassingState;
    StopEntryBeltFilterParams m_stopEntryBeltFilterParams;
    int m_changingWeight;
    bool m_weightIncreasedInPassing;
    ControlBoardControlInterface* m_controlBoard;
    std::string m_receiptId;
    ExitLogicControlInterface* m_exitLogic;
    LightTowerControlInterface* m_lightTower;
    ServiceControlInterface* m_service;
    ScaleInterface* m_scale;
    WeightDatabaseControlInterface* m_weightDatabase;
    WeightLogicControlInterface* m_weightLogic;
    FlowLogicObservers m_observers;
    ScoStatisticsInterface* m_statistics;
    std::atomic<bool> m_stopping;

    bool m_zelkanOccupied;
    int m_abuseIncThresholdWeight;
    int m_articleRegistrationThreshold;
    bool m_lowWeightMode;
    bool m_pendingLowWeightMode;
    bool m_lowWeightArticleInAction;
    int m_lowWeightMaxWeightConfig;
    int m_lowWeightMaxWeight;
    int m_lowWeightModeMinWeight;
    int m_lowWeightOwnBagWeight;
    int m_lowWeightTimeoutInPayConfig;
    int m_lowWeightTimeoutInPay;
    int m_lowWeightModeStartWeight;
    bool m_cleanUpInPassing;
    int m_weightBeforeCleanUpInPassing;
    int m_ufoThresholdHeight;
    int m_ufoThresholdArea;
    bool m_articleHandled;
    bool m_scoControlsLightTower;
    std::atomic<bool> m_exitOccupied;
    bool m_halvekActive;
    bool m_startup;
    std::atomic<bool> m_help;
    std::atomic<bool> m_signedOff;
    std::atomic<bool> m_systemBlocked;
    std::atomic<bool> m_age;
    std::atomic<int> m_acceptedAgeLevel;
    std::atomic<int> m_currentAgeLevel;
    std::list<SecurityLevelHandlerBase::ArticleInfo> m_ageArticles;
    // The age decisions of the link thread and of the scheduler, one at a time.
    boost::mutex m_ageMutex;
    bool m_abuseIncOnWeightDecInPay;
    bool m_errorIncOnWeightIncInPay;
    bool m_errorAwayInPay;
    bool m_abuseTwcOutsidePay;
    int m_errorIncBagThresholdWeight;
    bool m_errorIncBagIsUsed;
    // The attendant accepted the last scanned article's weight; the next
    // stable weight the ready state judges takes it.
    bool m_attendantAccepted;
    // Set when the purchase reaches pay, cleared when it is ended.
    bool m_purchaseInPay;
    boost::posix_time::ptime m_weightIncStartTime;
    boost::posix_time::ptime m_weightIncStopTime;
    boost::posix_time::ptime m_weightIncMaxTime;
    int m_weightIncCount;
    int m_maxWeightChange;
    int m_lastWeightIncChange;
    bool m_weightIncMonitoring;
    int m_weightIncThreshold;
    int m_weightIncFilterTimeMs;
    int m_weightIncCountThreshold;
    int m_maxWeightChangeValidationThreshold;
    int m_weightIncCountBottleThreshold;
    int m_weightIncBottleLowThreshold;
    int m_weightIncBottleHighThreshold;
    int m_lowWeightInfeedBeltWaitMs;
    int m_infeedBeltRuntimeMs;
    std::string m_lastAddedArticle;
    bool m_remoteAcceptWeight;
    bool m_delayedHandledArticle;
    int m_delayedHandledArticleNumber;
    bool m_zkTareOnNegativeWeightInClosed;
    bool m_qbTareOnNegativeWeightInClosed;
    bool m_allowStartSessionOnNegativeWeight;
    bool m_zkErrorIncInOccupied;
    bool m_postWeightAcceptEnabled;
    int m_postWeightAcceptMaxWeightChange;
    bool m_zkAllowNonBarcodedMode;
    bool m_useHeuristicDatabase;
    bool m_weightAcceptFunctionActive;
    SecurityLevelHandlerBase::ArticlesHandledWeightInfo m_postWeightAcceptInfo;
    std::atomic<ErrorType> m_errorType;
    // One tower decision and its lamp and bell commands at a time.
    boost::mutex m_towerMutex;
    // Stop-entry-belt filter counts; cleared with every new front.
    int m_prevSubState;
    unsigned m_totalChangingCnt;
    unsigned m_posChangingCnt;
    unsigned m_negChangingCnt;

    boost::shared_ptr<WeightDatabaseLogic> m_weightDbLogic;
    boost::shared_ptr<SecurityLevelHandlerFactory> m_handlerFactory;
    boost::shared_ptr<FlowTimerService> m_timers;
    // Values written on one thread and read on another.
    mutable boost::mutex m_sharedMutex;
    // Queuing and the end of queuing are one step under this lock.
    boost::mutex m_queueMutex;
    bool m_queueClosed;
    std::atomic<uint64_t> m_queuedEvents;
    bool m_initialized;
    bool m_stopped;
    Machine* m_machine;
    // Timer handlers and posted timer work run only while this exists.
    boost::shared_ptr<Guard> m_guard;
    boost::posix_time::ptime m_lastTickErrorLog;
    boost::mutex m_delayedWeightsMutex;
    std::vector<StableWeightEvent> m_delayedStableWeights;
    std::unique_ptr<IoServiceWorkClass> m_delayedStableWeightWorker;

    friend class Machine;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
