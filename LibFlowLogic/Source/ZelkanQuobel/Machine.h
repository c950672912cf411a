#pragma once

#include <list>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/statechart/asynchronous_state_machine.hpp>
#include <boost/statechart/fifo_scheduler.hpp>
#include <boost/statechart/null_exception_translator.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"
#include "LibFlowLogic/Source/ZelkanQuobel/AbuseType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ErrorType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Events/ChangingWeightEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Events/StableWeightEvent.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ModeType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SessionStateType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ValidArticleType.h"
#include "LibWeightDatabase/Source/WeightDeviationType.h"

namespace zarn {
namespace sco {
namespace flowLogic {

struct OuterState;

typedef boost::statechart::fifo_scheduler<> FlowScheduler;

// The flow state machine, the context of every flow state. Everything here
// runs on the scheduler thread; the operations reach the front.
class StateMachineImplementation::Machine
    : public boost::statechart::asynchronous_state_machine<Machine, OuterState, FlowScheduler,
                                                           std::allocator<boost::statechart::none>,
                                                           boost::statechart::null_exception_translator>
{
public:
    enum MovingSubState
    {
        SUB_STATE_WAITING = 0,
        SUB_STATE_PASSING = 1,
        SUB_STATE_PASSED = 2
    };

    Machine(my_context ctx, StateMachineImplementation* front);
    ~Machine() override;

    virtual bool getZelkanOccupied() const;

    // Events nobody took; the front's scheduler calls arrive here.
    void unconsumed_event(const boost::statechart::event_base& event);
    // Enters the initial states again after the machine was terminated.
    bool initiateAgain();

    // Queues an event to be processed right after the one in hand, before any
    // outside event. Past maxRepostsPerOutsideEvent since the last outside
    // event the post is dropped with one ERROR, so that two states handing an
    // event back and forth cannot starve the requests waiting in the queue.
    template <class State>
    void repost(const State&, const boost::statechart::event_base& event)
    {
        repost(typeid(State), event);
    }
    void repost(const std::type_info& state, const boost::statechart::event_base& event);
    static const unsigned maxRepostsPerOutsideEvent = 16;

    StateMachineImplementation& front() { return *m_front; }

    // Settings
    bool getCashierAutoResume();
    int getStableWeightRange();
    void setStableWeightRange(int range);
    bool getUCLIncInPassingState();
    int getAbuseIncThresholdWeight();
    int getErrorIncBagThresholdWeight();
    int getArticleRegistrationThreshold();
    int getLowWeightMaxWeightConfig();
    int getLowWeightModeMinWeight();
    int getLowWeightOwnBagWeightConfig();
    int getLowWeightTimeoutInPayConfig();
    bool getHalvekActive();
    bool getAbuseIncOnWeightDecInPay();
    bool getErrorIncOnWeightIncInPay();
    bool getErrorAwayInPay();
    int getUfoThresholdHeight();
    int getUfoThresholdArea();
    bool getRemoteAcceptWeigth();
    bool getZKTareOnNegativeWeightInClosed();
    bool getQBTareOnNegativeWeightInClosed();
    bool getAllowStartSessionOnNegativeWeight();
    bool getZKErrorINCInOccupied();
    bool getZKAllowNonBarcodedMode();
    StopEntryBeltFilterParams getStopEntyBeltFilterParams();
    void setStopEntyBeltFilterParams(const StopEntryBeltFilterParams& params);
    bool getAllowMultiScanWithUnknownArticlesEnabled();
    bool getAllowMultiScanWithLowWeightArticlesEnabled();
    bool getAllowMultiScanWithWeightSuppressedArticlesEnabled();
    int getLowWeightInfeedBeltWaitMs();
    int getInfeedBeltRuntimeMs();

    // Flags of the running purchase
    SessionStateType getSessionState(bool stored);
    bool reportSessionState(SessionStateType state);
    bool reportMode(ModeType mode);
    void setErrorType(ErrorType type);
    bool getNonBarcodedActive();
    void setNonBarcodedActive(bool active);
    void abortNonBarcoded();
    bool getLowWeightMode();
    void setLowWeightMode(bool on);
    bool getPendingLowWeightMode();
    void setPendingLowWeightMode(bool on);
    bool getLowWeightArticleInAction();
    void setLowWeightArticleInAction(bool on);
    int getLowWeightMaxWeight();
    void setLowWeightMaxWeight(int weight);
    int getLowWeightModeStartWeight();
    void setLowWeightModeStartWeight(int weight);
    int getLowWeightTimeoutInPay();
    void setLowWeightTimeoutInPay(int seconds);
    bool getCleanUpInPassing();
    void setCleanUpInPassing(bool cleanUp);
    int getWeightBeforeCleanUpInPassing();
    void setWeightBeforeCleanUpInPassing(int weight);
    void weightHasIncreasedInPassingState(bool increased);
    bool getWeightHasIncreasedInPassingState();
    bool getStartup();
    void clearStartup();
    void setOutOfUse(bool outOfUse);
    void setAge(bool age);
    bool getErrorIncBagIsUsed();
    void setErrorIncBagIsUsed(bool used);
    void setAttendantAccepted();
    // True once after the attendant's acceptance: only the weight it re-posts
    // counts the accepted article whichever way the scale moved.
    bool takeAttendantAccepted();
    bool getDelayedHandledArticle(int& number);
    void setWeightAcceptFunctionActive(bool active);
    std::string getReceiptId();
    int isChangingWeight();
    StableWeightEvent lastStableWeight();
    int lastRawWeight();
    bool isZelkan();
    void resetAgeLogic();
    // True while the heuristic weight database learns (only accepted articles).
    bool getUseHeuristicDatabase();
    // The flow timers' clock for durations (manual in tests).
    boost::posix_time::ptime monotonicNow();

    // Ends the purchase once it has reached pay, whichever way it reaches
    // CLOSED (end session, pay-fail resumed to closed, load or unload after a
    // pay-fail, the cashier's pay states): pay countdown and belt timer,
    // low-weight mode, age logic, bag allowance, the handler's reset and the
    // level of the next session. Nothing when no purchase reached pay.
    void endPurchase();

    // Reports and commands
    bool runExit();
    bool stopExit();
    bool runEntry();
    bool stopEntry();
    bool sendError(ErrorType type);
    bool sendAutoResume();
    bool sendOccupied(bool occupied);
    bool attendantWeigthVerification(const std::string& barcode, int weight, int storedWeight);
    bool sendAbuse(AbuseType type);
    void requestScaleTare();
    void updateLightTower();

    // Articles
    bool addArticle(ValidArticleType& article);
    bool checkArticles(int weight);
    int checkArticlesSum(int weight);
    bool checkEqualWeightArticles();
    bool checkWeightOfScannedArticles(int weight);
    int getArticlesSum();
    bool setArticlesSum(int weight);
    // A resume of error AWAY or INC: the weight on the scale becomes the
    // articles sum and, in low-weight mode, the start of its window.
    void resumeAtWeight(int weight);
    int getNbrOfUnhandledArticles();
    int getNbrOfUnvalidatedArticles();
    std::list<SecurityLevelHandlerBase::ArticleInfo> getUnhandledArticles();
    void forceAcceptFlagToAllUnhandledArticles();
    void forceAcceptFlagToArticle(std::string barcode);
    int getNbrOfAcceptedArticles();
    void updateNbrOfAcceptedArticles(int n);
    void resetNbrOfAcceptedArticles();
    int getNbrOfLCEnterArticles();
    void updateNbrOfLCEnterArticles(int n);
    int getNbrOfLCLeaveArticles();
    void updateNbrOfLCLeaveArticles(int n);
    bool isAcceptable(bool force);
    void getNearestArticleAndWeightRangeDifference(int weight, std::string& barcode, int& difference);
    bool reloadArticlesTimeout();
    void updateWeigthInDataBase(std::string barcode, int weight, unsigned count, bool weightPriced, int posWeight,
                                const std::vector<WeightRangeMinMax>& posWeightRanges);
    bool isLowWeightArticle(std::string barcode, int additional);
    void getStoredWeight(std::string barcode, std::vector<WeightDeviationType>& weights);
    bool hasStoredWeight(std::string barcode);
    std::string getLastAddedArticle();
    void setDelayedHandledArticle(bool flag, int number);
    bool articlesHandled(int weight, int diff);
    bool forcedArticleHandledZeroDiff(const int& weight);
    bool articlesHandledZeroDiff(const int& weight);
    bool articleHandleAllLowWeight();
    void articleHandledSimple(std::string barcode, unsigned count, bool age, int ageLevel, const int& weight);
    void ageLogicAdd(const SecurityLevelHandlerBase::ArticleInfo& article);
    void ageLogicRemove(const std::string& barcode);
    bool remindArticles();
    bool purgeArticles();
    bool purgeAllArticles();
    void purgeSelectedArticle(const std::string& barcode);

    // Weight filters and the start-session check
    bool postWeightAcceptFunction(int diff);
    // A weight off the articles sum that post-weight-accept takes for a
    // settling of the last handled article. Ready and error AWAY judge it by
    // this one rule, so a weight error AWAY hands back is not sent back to it.
    bool settledOffSum(int weight);
    // The weights the flow state lets stand outside an open session (pay,
    // load, unload, pay-fail) while it judges by the articles sum: an error
    // left by a wider window would be raised again by the same weight.
    bool withinPayWindow(int weight);
    bool changingWeightFilter(MovingSubState subState, const ChangingWeightEvent& event, bool reset);
    void startWeightIncTrackingTimer();
    void updateWeightIncCount(int change, bool reset);
    void stopWeightIncTrackingTimer();
    bool getWeightIncViolation();
    bool isOkToStartSession(const std::string& receiptId);

    // Timers
    void setLowWeightBeltTimer(int milliseconds);
    void setLowWeightHandleTimer(int milliseconds);
    void cancelLowWeightBeltTimer();
    void cancelLowWeightHandleTimer();

private:
    // One event: an exception is logged, the request in hand refused and the
    // machine, terminated by it, entered again.
    void process_event_impl(const boost::statechart::event_base& event) override;

    enum HandledReport
    {
        REPORT_PIECES,
        REPORT_WITH_COUNT
    };
    void reportHandled(const std::list<SecurityLevelHandlerBase::ArticleInfo>& handled, int reportedWeight,
                       HandledReport style, bool ageLogic);
    boost::shared_ptr<SecurityLevelHandlerBase> handler();
    void setStoredSessionState(SessionStateType state);

    StateMachineImplementation* m_front;
    // Re-posts since the last outside event, and whether the drop was logged.
    unsigned m_reposts;
    bool m_repostDropLogged;
};

// A call the front runs on the scheduler thread between two events; no state
// takes it, so it reaches the machine's unconsumed_event.
struct SchedulerCallEvent : boost::statechart::event<SchedulerCallEvent>, RequestEvent
{
    SchedulerCallEvent(const boost::function<void(StateMachineImplementation::Machine&)>& call,
                       const RequestResultPtr& result)
        : RequestEvent(result), call(call)
    {
    }

    boost::function<void(StateMachineImplementation::Machine&)> call;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
