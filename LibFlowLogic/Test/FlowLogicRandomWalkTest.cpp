#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Source/ZelkanQuobel/States/CashierMode/SessionCashierState.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/MovingState.h"
#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;

// Each step of a walk starts with this marker and its number in the log.
const char* const kStepMarker = "Random walk step ";

// The log of one step of a walk, from its marker to the next.
std::string stepLog(const std::string& log, int step)
{
    const std::string marker = kStepMarker + std::to_string(step) + ";";
    const std::string::size_type begin = log.find(marker);
    if (begin == std::string::npos)
    {
        return "";
    }
    const std::string::size_type end = log.find(kStepMarker, begin + marker.size());
    return log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// What a walk met at a check of its own, logged within the step.
void walkReached(const char* what) { SCO_LOG("RandomWalk", TRACE) << "Walk reached: " << what; }

bool isStored(SessionStateType state)
{
    switch (state)
    {
    case SessionStateType::CLOSED:
    case SessionStateType::OPEN:
    case SessionStateType::PAY:
    case SessionStateType::LOAD:
    case SessionStateType::UNLOAD:
    case SessionStateType::PAYFAIL:
        return true;
    default:
        return false;
    }
}

// Fails the walk with the step whose events ran into the re-post guard: a
// station that needs it has already shown the customer a burst of errors.
// Each step is marked in the log, and the log is read at the walk's closes,
// at its end and when it fails: waiting for the log writers after every step
// was most of a walk's time on a loaded machine.
class RepostGuardWatch
{
public:
    explicit RepostGuardWatch(FlowLogicHarness& h) : m_h(h) {}
    ~RepostGuardWatch()
    {
        if (::testing::Test::HasFailure())
        {
            EXPECT_TRUE(quiet());
        }
    }
    void mark(int step) { SCO_LOG("RandomWalk", TRACE) << kStepMarker << step << ";"; }
    ::testing::AssertionResult quiet()
    {
        const std::string text = m_h.logSince(m_offset);
        const std::string::size_type at = text.find(FlowLogicHarness::kRepostGuardText);
        const std::string::size_type marker = text.rfind(kStepMarker, at);
        if (marker != std::string::npos)
        {
            m_step = std::atoi(text.c_str() + marker + std::strlen(kStepMarker));
        }
        if (at == std::string::npos)
        {
            return ::testing::AssertionSuccess();
        }
        const std::string::size_type newline = text.rfind('\n', at);
        const std::string::size_type begin = newline == std::string::npos ? 0 : newline + 1;
        return ::testing::AssertionFailure() << "step " << m_step << ": "
                                             << text.substr(begin, text.find('\n', at) - begin);
    }

private:
    FlowLogicHarness& m_h;
    std::streamoff m_offset = 0;
    int m_step = -1;
};

// Ends the test process when a step takes longer than the limit: a station
// that does not answer cannot be shut down either. One thread for the whole
// walk, which the steps never wait for.
class StepWatchdog
{
public:
    StepWatchdog(int milliseconds, const char* what)
        : m_limit(std::chrono::milliseconds(milliseconds)), m_what(what), m_thread([this] { run(); })
    {
    }
    ~StepWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    void step(int n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_step = n;
        m_since = std::chrono::steady_clock::now();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop)
        {
            m_wake.wait_for(lock, std::chrono::seconds(1));
            if (!m_stop && std::chrono::steady_clock::now() - m_since > m_limit)
            {
                ADD_FAILURE() << m_what << " " << m_step << ": no answer within " << m_limit.count()
                              << " ms, the flow logic is stuck";
                std::fflush(stdout);
                std::_Exit(1);
            }
        }
    }

    const std::chrono::milliseconds m_limit;
    const char* const m_what;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_step = 0;
    std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
    std::thread m_thread;
};

// The stored and the current session state, read in one round trip.
void readStates(FlowLogicHarness& h, SessionStateType& stored, SessionStateType& current)
{
    h.onScheduler([&](flowLogic::StateMachineImplementation::Machine& m) {
        stored = m.getSessionState(true);
        current = m.getSessionState(false);
    });
}

// A new seed on every run, printed; SCO_WALK_SEED repeats one.
unsigned changingSeed(const char* what)
{
    const char* given = std::getenv("SCO_WALK_SEED");
    const unsigned seed = given != nullptr
                              ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                              : static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::cout << what << " seed " << seed << std::endl;
    return seed;
}

// Random requests, weights and ticks: after each settled step one answer per
// request, at most one record, a sound stored state and the current state
// equal to the last report.
void walk(const std::string& model, unsigned seed, int steps)
{
    SCOPED_TRACE("model " + model + " seed " + std::to_string(seed));
    HarnessOptions options;
    options.systemType = model;
    FlowLogicHarness h(options);
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    FlowLogicControlInterface& c = *h.controller;
    StableWeightObserverInterface& scale = *h.flow->getStableWeightObserverInterface();
    int scaleWeight = 0;
    std::string lastReport = "CLOSED";
    RepostGuardWatch guard(h);
    for (int step = 0; step < steps; ++step)
    {
        guard.mark(step);
        ScriptedHandler& handler = h.handler();
        handler.unhandled = pick(3);
        // The scripted match does not hand the articles it matches, which no real
        // handler does: in the Zelkan model the error scan state would hand every
        // weight back to ready. The Zelkan walk with the real handler matches.
        handler.matches = model == "QB" && pick(2) == 0;
        handler.verdict = pick(6) == 0 ? 1 + pick(7) : SecurityReport::NoReport;
        if (pick(2) == 0)
        {
            SecurityLevelHandlerBase::ArticleInfo info;
            info.barcode = "40" + std::to_string(pick(3));
            handler.toHandle = {info};
        }
        const int action = pick(24);
        switch (action)
        {
        case 0: c.startSessionRequest("R" + std::to_string(step)); break;
        case 1:
        case 2:
            c.validArticle("40" + std::to_string(pick(3)), pick(4) == 0, false, 0, "a",
                           StaticWeightToleranceType::NONE, false, pick(8) == 0, 1 + pick(2), pick(4) == 0, false, 0,
                           false, {{100, 200}});
            break;
        case 3: c.paySessionRequest(); break;
        case 4: c.abortPaySessionRequest(); break;
        case 5: c.endSessionRequest(); break;
        case 6: c.nonBarcoded(); break;
        case 7: c.cancelValidArticle("40" + std::to_string(pick(3))); break;
        case 8: c.loadSessionRequest(); break;
        case 9: c.abortLoadSessionRequest(); break;
        case 10: c.unloadSessionRequest(); break;
        case 11: c.abortUnloadSessionRequest(); break;
        case 12: c.payFailRequest(); break;
        case 13: c.resumePayFailToClosedSessionRequest(); break;
        case 14:
        case 15: c.resume(); break;
        case 16:
        case 17:
        case 18:
        {
            const int next = pick(5) == 0 ? 0 : pick(1500) - 100;
            scale.notifyStable(next, next - scaleWeight, {}, {});
            scaleWeight = next;
            break;
        }
        case 19: scale.notifyChanging(pick(200) - 100); break;
        case 20: scale.notifyUnstable(); break;
        case 21: scale.notifyInvalid(pick(2) == 0); break;
        case 22: h.front().notifyTunnelHandlerEvent(static_cast<QuobelTunnelHandler::TunnelHandlerEventType>(pick(3)));
            break;
        default: h.advance(1000); break;
        }
        h.sync();
        const Lines records = takeRecords();
        ASSERT_LE(records.size(), 1u) << "step " << step << " action " << action;
        for (const std::string& line : h.transcript.take("observer reportSessionState "))
        {
            lastReport = line.substr(std::string("observer reportSessionState ").size());
        }
        SessionStateType stored = SessionStateType::INITIATION;
        SessionStateType current = SessionStateType::INITIATION;
        readStates(h, stored, current);
        ASSERT_TRUE(isStored(stored)) << "step " << step;
        ASSERT_EQ(lastReport, stateText(current)) << "step " << step << " action " << action;
        if (step % 200 == 199 || step == steps - 1)
        {
            ASSERT_TRUE(guard.quiet());
        }
        h.transcript.take();
    }
}

struct WalkArticle
{
    const char* barcode;
    int weight;
};

const WalkArticle kWalkArticles[] = {{"A", 500}, {"B", 300}, {"C", 800}};
// A low-weight article: its few grams are judged by the low-weight window.
const WalkArticle kLowWeightArticle = {"L", 6};
const int kLowWeightMin = 10;

// The states in which the infeed belt may run.
bool beltMayRun(FlowLogicHarness& h)
{
    bool may = false;
    h.onScheduler([&](flowLogic::StateMachineImplementation::Machine& m) {
        may = m.state_cast<const flowLogic::MovingState*>() != nullptr ||
              m.state_cast<const flowLogic::SessionCashierState*>() != nullptr;
    });
    return may;
}

// Resumes, ends cashier mode, empties the scale and closes the session; false
// when the flow logic does not reach a closed session in normal mode. Each
// round cancels one article of each kind: the close goes on while the articles
// waiting get fewer, gives up after 12 rounds that took none away, and looks
// once more after its last round.
bool closeEverything(FlowLogicHarness& h, int& scaleWeight)
{
    FlowLogicControlInterface& c = *h.controller;
    const int kRoundsWithoutProgress = 12;
    const int kMostRounds = 400;
    int fewestWaiting = -1;
    int sinceFewer = 0;
    for (int round = 0; round < kMostRounds && sinceFewer < kRoundsWithoutProgress; ++round)
    {
        h.sync();
        int waiting = 0;
        h.onScheduler([&](flowLogic::StateMachineImplementation::Machine& m) { waiting = m.getNbrOfUnhandledArticles(); });
        if (fewestWaiting < 0 || waiting < fewestWaiting)
        {
            fewestWaiting = waiting;
            sinceFewer = 0;
        }
        ++sinceFewer;
        if (c.getMode() == ModeType::CASHIER)
        {
            c.resume();
            h.sync();
            c.cashierEndRequest();
            continue;
        }
        switch (c.getSessionState(false))
        {
        case SessionStateType::CLOSED: return true;
        case SessionStateType::ABUSE:
        case SessionStateType::ERROR: c.resume(); break;
        case SessionStateType::OPEN:
            for (const WalkArticle& a : kWalkArticles)
            {
                c.cancelValidArticle(a.barcode);
            }
            c.cancelValidArticle(kLowWeightArticle.barcode);
            h.settle(0, -scaleWeight);
            scaleWeight = 0;
            h.sync();
            c.paySessionRequest();
            break;
        case SessionStateType::PAY: c.endSessionRequest(); break;
        case SessionStateType::LOAD: c.abortLoadSessionRequest(); break;
        case SessionStateType::UNLOAD: c.abortUnloadSessionRequest(); break;
        case SessionStateType::PAYFAIL: c.resumePayFailToClosedSessionRequest(); break;
        default: h.advance(1000); break;
        }
    }
    h.sync();
    return c.getMode() == ModeType::SCO && c.getSessionState(false) == SessionStateType::CLOSED;
}

// A station of the model at full validation with its real handlers.
HarnessOptions fullValidation(const std::string& model, const std::string& more = std::string())
{
    HarnessOptions options;
    options.systemType = model;
    options.realHandlers = true;
    options.ini = "[FLOW]\nWEIGHT_SECURITY_LEVEL=6\n" + more;
    return options;
}

// Every article's range is its weight +-20 g.
const int kRangeHalf = 20;

// The Zelkan station at full validation with its real handler: articles put
// down with their weight, a few grams off it or at and just beyond an edge of
// their range, some sent with accept set, some low-weight; small settles; the
// scale emptied down to a few grams either way, so that resumes and cashier
// ends leave small signed sums behind; cashier sessions with the same goods;
// requests of every kind. Every step is answered in bounded time and re-posts
// nothing up to the front's guard; the state is the one last reported; an
// article handed over by a weight leaves the articles sum at the scale's
// weight, one handed over without a weight moves the sum only to the scale's
// weight; the scale's raw weight is its stable weight, so that a session
// starts only from a scale a real station starts from, and no session opens
// with goods on the scale; after a resume in low-weight mode a change within
// the window raises no error; every so often and at the end the station closes.
void zelkanWalk(unsigned seed, int steps, bool postWeightAccept, std::string& log)
{
    SCOPED_TRACE("full validation walk seed " + std::to_string(seed) + " post-weight-accept " +
                 std::to_string(postWeightAccept));
    FlowLogicHarness h(fullValidation("ZK", std::string(postWeightAccept ? "POST_WEIGHT_ACCEPT_ENABLED=1\n" : "") +
                                                "LOW_WEIGHT_MODE_MAX_WEIGHT_GRAM=50\nLOW_WEIGHT_MODE_MIN_WEIGHT_GRAM=" +
                                                std::to_string(kLowWeightMin) + "\n"));
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Low-weight articles, the settles after a resume and the removals of the
    // item put down last draw from a stream of their own, so that the other
    // draws of a seed stay what they were before they came in.
    std::mt19937 otherRandom(~seed);
    auto other = [&otherRandom](int n) { return static_cast<int>(otherRandom() % static_cast<unsigned>(n)); };
    FlowLogicControlInterface& c = *h.controller;
    StableWeightObserverInterface& scale = *h.flow->getStableWeightObserverInterface();
    int scaleWeight = 0;
    // The articles sum after the last step.
    int sum = 0;
    std::vector<int> scanned;
    std::vector<int> onScale;
    std::string lastReport = "CLOSED";
    RepostGuardWatch guard(h);
    auto stable = [&](int next) {
        h.settle(next, next - scaleWeight);
        scaleWeight = next;
    };
    // After a resume of error AWAY or INC in low-weight mode, until the next
    // weight.
    bool lowWeightResume = false;
    int lastError = 0;
    // The weight an article is put down with.
    auto putDown = [&](int weight) {
        if (weight == kLowWeightArticle.weight)
        {
            return weight + other(5) - 2;
        }
        switch (pick(4))
        {
        case 0: return weight;
        case 1: return weight + pick(11) - 5;
        default: return weight + (pick(2) == 0 ? -kRangeHalf : kRangeHalf) + pick(13) - 6;
        }
    };
    // The stored session state after the last step.
    SessionStateType lastStored = SessionStateType::CLOSED;
    StepWatchdog watchdog(60000, "step of the full validation walk");
    for (int step = 0; step < steps; ++step)
    {
        guard.mark(step);
        watchdog.step(step);
        // Low-weight mode lasts for the rest of a purchase: low-weight articles
        // come in the last quarter of each stretch between two closes.
        const bool lowWeight = step % 200 >= 150 && other(4) == 0;
        const WalkArticle& article = lowWeight ? kLowWeightArticle : kWalkArticles[pick(3)];
        const int half = lowWeight ? 4 : kRangeHalf;
        // An error mostly brings the attendant soon; a resume in low-weight
        // mode is mostly followed by a settle.
        int action = lastReport == "ERROR" && pick(3) == 0 ? 60 : pick(100);
        if (lowWeightResume && other(2) == 0)
        {
            action = 50;
        }
        const int weightBefore = scaleWeight;
        const int sumBefore = sum;
        const bool inError = lastReport == "ERROR";
        if (action < 5)
        {
            c.startSessionRequest("R" + std::to_string(step));
        }
        else if (action < 23)
        {
            if (c.validArticle(article.barcode, false, false, 0, "a", StaticWeightToleranceType::NONE, false,
                               false, 1, lowWeight, pick(4) == 0 || other(3) == 0, 0, false,
                               {{article.weight - half, article.weight + half}}))
            {
                scanned.push_back(article.weight);
            }
        }
        else if (action < 41)
        {
            // Mostly the next scanned article; now and then something
            // nobody scanned.
            int w = 1 + pick(900);
            if (!scanned.empty() && pick(8) != 0)
            {
                w = putDown(scanned.front());
                scanned.erase(scanned.begin());
            }
            onScale.push_back(w);
            stable(scaleWeight + w);
        }
        else if (action < 48)
        {
            if (!onScale.empty())
            {
                // Half the time the item put down last.
                const std::size_t i = other(2) == 0
                                          ? onScale.size() - 1
                                          : static_cast<std::size_t>(pick(static_cast<int>(onScale.size())));
                const int w = onScale[i];
                onScale.erase(onScale.begin() + static_cast<std::ptrdiff_t>(i));
                stable(scaleWeight - w);
            }
        }
        else if (action < 52)
        {
            // A settle of a few grams either way.
            stable(scaleWeight + (pick(2) == 0 ? -1 : 1) * (1 + pick(6)));
        }
        else if (action < 58)
        {
            // Everything taken off; the scale shows a few grams either way,
            // within or beyond the handler's margin and the post-weight-accept change.
            onScale.clear();
            stable(pick(4) == 0 ? 0 : pick(2) == 0 ? pick(13) - 6 : pick(31) - 15);
        }
        else if (action < 89)
        {
            // The requests and notifications, each with its share of the steps.
            const std::vector<std::pair<int, std::function<void()>>> calls = {
                {67, [&] { c.resume(); }},
                {72, [&] { c.paySessionRequest(); }},
                {76, [&] { c.endSessionRequest(); }},
                {77, [&] { c.abortPaySessionRequest(); }},
                {80, [&] { c.cashierEnterRequest(); }},
                {83, [&] { c.cashierEndRequest(); }},
                {85, [&] { c.cancelValidArticle(article.barcode); }},
                {87, [&] { c.nonBarcoded(); }},
                {88, [&] { c.abortNonBarcoded(); }},
                {89, [&] { scale.notifyUnstable(); }},
            };
            for (const auto& call : calls)
            {
                if (action < call.first)
                {
                    call.second();
                    break;
                }
            }
        }
        else
        {
            h.advance(1000);
        }
        h.sync();
        takeRecords();
        const std::string reportPrefix = "observer reportSessionState ";
        const std::string errorPrefix = "observer error ";
        const std::string handedPrefix = "observer articleHandled ";
        bool handed = false;
        bool error = false;
        for (const std::string& line : h.transcript.take())
        {
            if (line.compare(0, reportPrefix.size(), reportPrefix) == 0)
            {
                lastReport = line.substr(reportPrefix.size());
            }
            else if (line.compare(0, errorPrefix.size(), errorPrefix) == 0)
            {
                error = true;
                lastError = std::atoi(line.c_str() + errorPrefix.size());
            }
            handed = handed || line.compare(0, handedPrefix.size(), handedPrefix) == 0;
        }
        SessionStateType stored = SessionStateType::INITIATION;
        SessionStateType current = SessionStateType::INITIATION;
        bool lowWeightMode = false;
        int sumOff = 0;
        int range = 0;
        h.onScheduler([&](flowLogic::StateMachineImplementation::Machine& m) {
            stored = m.getSessionState(true);
            current = m.getSessionState(false);
            range = m.getStableWeightRange();
            lowWeightMode = m.getLowWeightMode();
            sumOff = m.checkArticlesSum(scaleWeight);
            sum = m.getArticlesSum();
        });
        ASSERT_TRUE(isStored(stored)) << "step " << step;
        ASSERT_EQ(lastReport, stateText(current)) << "step " << step << " action " << action;
        // A session opens only from a scale holding no goods: one that
        // reports a raw weight of 0 whatever lies on it would open any.
        if (action < 5 && c.getMode() == ModeType::SCO && lastStored == SessionStateType::CLOSED &&
            stored == SessionStateType::OPEN)
        {
            ASSERT_LE(scaleWeight, range) << "a session started with " << scaleWeight << " g on the scale, step "
                                          << step;
        }
        lastStored = stored;
        const bool open = c.getMode() == ModeType::SCO && lastReport == "OPEN";
        // A resume that left an error: one in an open session resumes nothing
        // and leaves the window where it was.
        const bool resumed = inError && action >= 58 && action < 67;
        if (open && handed && !lowWeightMode)
        {
            if (scaleWeight != weightBefore)
            {
                // Whether matched or accepted, an article handed over by a
                // weight brings the sum to the scale.
                ASSERT_EQ(0, sumOff) << "articles sum off the scale's " << scaleWeight
                                     << " g after a hand-over, step " << step << " action " << action;
                walkReached("sum at the scale after a hand-over by a weight");
            }
            else
            {
                // Handed without a weight (a low-weight article at the next
                // scan, an error resumed): the sum stays or follows the scale.
                // It may be off the scale before: ready sets it to 0 for a
                // scale settled a few grams below 0.
                ASSERT_TRUE(sum == sumBefore || sumOff == 0)
                    << "articles sum moved from " << sumBefore << " to " << sum << " g, the scale at " << scaleWeight
                    << " g, at a hand-over without a weight, step " << step << " action " << action;
                if (sumOff != 0)
                {
                    walkReached("sum kept off the scale at a hand-over without a weight");
                }
            }
        }
        if (lowWeightResume && scaleWeight != weightBefore)
        {
            ASSERT_FALSE(error && std::abs(scaleWeight - weightBefore) <= kLowWeightMin)
                << "error " << lastError << " for a change of " << scaleWeight - weightBefore
                << " g after a resume in low-weight mode, step " << step << " action " << action;
            if (std::abs(scaleWeight - weightBefore) <= kLowWeightMin)
            {
                walkReached("small change after a resume in low-weight mode");
            }
        }
        lowWeightResume = resumed && open && lowWeightMode && (lastError == 3 || lastError == 4);
        if (step % 200 == 199 || step == steps - 1)
        {
            ASSERT_TRUE(closeEverything(h, scaleWeight)) << "stuck in " << stateText(c.getSessionState(false))
                                                         << ", step " << step;
            ASSERT_TRUE(guard.quiet()) << "closing after step " << step;
            ASSERT_EQ(ModeType::SCO, c.getMode()) << "step " << step;
            ASSERT_EQ(SessionStateType::CLOSED, c.getSessionState(true)) << "step " << step;
            h.transcript.take();
            lastReport = "CLOSED";
            lastStored = SessionStateType::CLOSED;
            lowWeightResume = false;
            scanned.clear();
            onScale.clear();
        }
    }
    log = h.log();
}

// The Quobel station at full validation with its real handlers: purchases with
// scans, weights, curtain triggers, belt transport, ticks and cashier mode in
// random order. After each settled step the state is the one last reported and
// the infeed belt runs only while a transport or the cashier's session may run
// it; every so often and at the end everything closes and a new session opens.
void transportWalk(unsigned seed, int steps, std::string& log)
{
    SCOPED_TRACE("transport walk seed " + std::to_string(seed));
    FlowLogicHarness h(fullValidation("QB"));
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    FlowLogicControlInterface& c = *h.controller;
    StableWeightObserverInterface& scale = *h.flow->getStableWeightObserverInterface();
    LightCurtainObserverInterface& curtain = *h.flow->getLightCurtainObserverInterface();
    int scaleWeight = 0;
    bool blocked = false;
    std::string lastReport = "CLOSED";
    bool running = false;
    RepostGuardWatch guard(h);
    const std::string beltPrefix = "board setBeltSpeed 0 ";
    auto stable = [&](int next) {
        scale.notifyStable(next, next - scaleWeight, {}, {});
        scaleWeight = next;
    };
    // Articles scanned but not yet put on the scale, and the weights on it.
    std::vector<int> scanned;
    std::vector<int> onScale;
    auto pass = [&] {
        if (!blocked)
        {
            curtain.notifyObjectEnter(1);
        }
        else
        {
            curtain.notifyObjectLeave(1, 0);
        }
        blocked = !blocked;
    };
    // Scans an article; true when the station took it.
    auto scanNow = [&](const WalkArticle& a) {
        if (!c.validArticle(a.barcode, false, false, a.weight, "a", StaticWeightToleranceType::NONE, false, false, 1,
                            false, pick(6) == 0, 0, false, {{a.weight - 20, a.weight + 20}}))
        {
            return false;
        }
        scanned.push_back(a.weight);
        h.sync();
        return true;
    };
    auto takeOff = [&] {
        if (!onScale.empty())
        {
            const int w = onScale.front();
            onScale.erase(onScale.begin());
            stable(std::max(0, scaleWeight - w));
        }
    };
    for (int step = 0; step < steps; ++step)
    {
        guard.mark(step);
        const WalkArticle& article = kWalkArticles[pick(3)];
        const int action = pick(100);
        if (action < 4)
        {
            c.startSessionRequest("R" + std::to_string(step));
        }
        else if (action < 30)
        {
            // Scans an article and mostly puts it down at once; puts down the
            // next scanned one, and now and then something else.
            if (action < 16)
            {
                scanNow(article);
            }
            if (action >= 8 && c.getSessionState(false) != SessionStateType::OPEN)
            {
                // Goods go down only while a purchase is open.
                takeOff();
            }
            else if (action >= 8 && (!scanned.empty() || pick(5) == 0))
            {
                const int w = !scanned.empty() && pick(10) != 0 ? scanned.front() : article.weight;
                if (!scanned.empty())
                {
                    scanned.erase(scanned.begin());
                }
                onScale.push_back(w);
                stable(scaleWeight + w);
            }
        }
        else if (action < 32)
        {
            c.cancelValidArticle(article.barcode);
        }
        else if (action < 34)
        {
            takeOff();
        }
        else if (action < 36)
        {
            stable(std::max(0, scaleWeight + pick(41) - 20));
        }
        else if (action < 42)
        {
            scale.notifyChanging(pick(60) - 20);
        }
        else if (action < 45)
        {
            pass();
        }
        else if (action < 46)
        {
            // A trigger out of turn.
            if (pick(2) == 0)
            {
                curtain.notifyObjectEnter(1);
            }
            else
            {
                curtain.notifyObjectLeave(1, 0);
            }
        }
        else if (action < 47)
        {
            curtain.notifyObjectDetails(1, static_cast<uint16_t>(pick(50)), 0, 0, static_cast<uint32_t>(pick(200)),
                                        0);
        }
        else if (action < 54)
        {
            h.advance(1000);
        }
        else if (action < 55)
        {
            // The station left alone for a while, now and then after the scans
            // were cancelled: a transport with nothing left to wait for.
            if (pick(2) == 0)
            {
                for (const WalkArticle& a : kWalkArticles)
                {
                    c.cancelValidArticle(a.barcode);
                }
                scanned.clear();
            }
            for (int tick = 0; tick < 7; ++tick)
            {
                h.advance(1000);
            }
        }
        else if (action < 58)
        {
            h.advance(pick(700));
        }
        else if (action < 61)
        {
            c.paySessionRequest();
        }
        else if (action < 63)
        {
            c.endSessionRequest();
        }
        else if (action < 64)
        {
            c.abortPaySessionRequest();
        }
        else if (action < 66)
        {
            c.cashierEnterRequest();
        }
        else if (action < 69)
        {
            c.cashierEndRequest();
        }
        else if (action < 75)
        {
            c.resume();
        }
        else if (action < 76)
        {
            scale.notifyUnstable();
        }
        else if (action < 80)
        {
            // Two articles scanned, the first put down and carried into the
            // curtain; while it passes, the second goes down beside it, part of
            // the first leaves the scale (an article lying across both belts,
            // the rest following later), or the scale settles by a few grams.
            const WalkArticle& second = pick(2) == 0 ? article : kWalkArticles[pick(3)];
            const bool first = scanNow(article);
            if (first)
            {
                scanned.pop_back();
                onScale.push_back(article.weight);
                stable(scaleWeight + article.weight);
                h.sync();
            }
            const bool secondScanned = scanNow(second);
            if (blocked)
            {
                pass();
            }
            pass();
            h.sync();
            const int way = pick(3);
            if (way == 0 && secondScanned)
            {
                scanned.pop_back();
                onScale.push_back(second.weight);
                stable(scaleWeight + second.weight);
            }
            else if (way == 1 && first)
            {
                // The rest goes with the next article taken off.
                const int part = article.weight / 2 + pick(article.weight / 4);
                onScale.back() -= part;
                stable(std::max(0, scaleWeight - part));
            }
            else
            {
                stable(std::max(0, scaleWeight + pick(7) - 3));
            }
            h.sync();
            if (pick(2) == 0)
            {
                pass();
            }
            if (secondScanned && way != 0 && pick(2) == 0)
            {
                // The customer takes the second one back.
                c.cancelValidArticle(second.barcode);
                scanned.pop_back();
            }
        }
        else if (onScale.empty())
        {
            h.advance(1000);
        }
        else
        {
            // An article carried through the curtain and off the scale, its
            // weight leaving before or after the curtain is free again.
            if (blocked)
            {
                pass();
            }
            const bool weightFirst = pick(3) == 0;
            pass();
            h.sync();
            if (weightFirst)
            {
                takeOff();
                h.sync();
            }
            pass();
            h.sync();
            if (!weightFirst)
            {
                takeOff();
            }
        }
        h.sync();
        ASSERT_FALSE(::testing::Test::HasFailure()) << "step " << step << " action " << action;
        takeRecords();
        for (const std::string& line : h.transcript.take())
        {
            if (line.compare(0, beltPrefix.size(), beltPrefix) == 0)
            {
                running = line.compare(beltPrefix.size(), 1, "0") != 0;
            }
            else if (line.compare(0, 28, "observer reportSessionState ") == 0)
            {
                lastReport = line.substr(28);
            }
        }
        SessionStateType stored = SessionStateType::INITIATION;
        SessionStateType current = SessionStateType::INITIATION;
        readStates(h, stored, current);
        ASSERT_TRUE(isStored(stored)) << "step " << step;
        ASSERT_EQ(lastReport, stateText(current)) << "step " << step << " action " << action;
        ASSERT_TRUE(!running || beltMayRun(h)) << "belt left running, step " << step << " action " << action;
        if (step % 250 == 249 || step == steps - 1)
        {
            ASSERT_TRUE(guard.quiet());
            if (blocked)
            {
                curtain.notifyObjectLeave(1, 0);
                blocked = false;
            }
            ASSERT_TRUE(closeEverything(h, scaleWeight)) << "stuck in " << stateText(c.getSessionState(false))
                                                         << ", step " << step;
            ASSERT_EQ(ModeType::SCO, c.getMode());
            ASSERT_TRUE(c.startSessionRequest("N" + std::to_string(step))) << "step " << step;
            ASSERT_EQ(SessionStateType::OPEN, c.getSessionState(false));
            ASSERT_TRUE(closeEverything(h, scaleWeight)) << "step " << step;
            for (const std::string& line : h.transcript.take(beltPrefix))
            {
                running = line.compare(beltPrefix.size(), 1, "0") != 0;
            }
            lastReport = "CLOSED";
            scanned.clear();
            onScale.clear();
            ASSERT_FALSE(running) << "belt running in a closed station, step " << step;
        }
    }
    Logger::flush();
    log = h.log();
}

// What the transport walk exists to reach: the article awaited, passing and
// passed, a clean-up run for an article lying across both belts, a weight kept
// until the curtain is left, and the return to ready after quiet ticks.
const char* const kTransportMilestones[] = {"Enter Waiting state",
                                             "Enter Passing state",
                                             "Enter Passed state",
                                             "Enable Clean Up in Passing",
                                             "Delay handling of stable weight",
                                             "No article in pool for 5 seconds"};

const int kSteps = 2000;

TEST(FlowLogicRandomWalkTest, ScriptedZelkan)
{
    walk("ZK", changingSeed("scripted Zelkan walk"), kSteps);
}

TEST(FlowLogicRandomWalkTest, ScriptedQuobel)
{
    walk("QB", changingSeed("scripted Quobel walk"), kSteps);
}

const int kFullValidationSteps = 1200;

// Post-weight-accept is on for odd seeds.
TEST(FlowLogicRandomWalkTest, ZelkanFullValidation)
{
    const unsigned seed = changingSeed("full validation walk");
    std::string log;
    zelkanWalk(seed, kFullValidationSteps, seed % 2 == 1, log);
}

// What the Zelkan walk exists to reach: weights outside and inside a range,
// error AWAY, sums set by resumes and cashier ends, articles handed over as
// accepted, resumes in low-weight mode, and in the cashier's session learning,
// removals of the waiting weight and of others, and settles while an article
// waits; with post-weight-accept on, its window judged.
const char* const kZelkanMilestones[] = {"Enter ErrorScan state",
                                         "Enter ErrorAway state",
                                         "Setting articles sum to ",
                                         "Accept article: ",
                                         "is a removal, clear newWeight",
                                         "is a removal of another item, pairing kept",
                                         "article keeps waiting",
                                         "Accept article(s) found",
                                         "Low Weight Mode restarted at "};

// A place a fixed seed was chosen for: a step and what the walk logs there.
// The walk is the same for a seed on every run, so a seed that no longer logs
// it has been moved off the path where it catches its fault.
struct SeedPath
{
    int step;
    std::vector<std::string> reached;
};

// An accepted article handed over by a weight, the sum then checked at the scale.
const std::vector<std::string> kAcceptedByAWeight = {"Accept article(s) found",
                                                      "Walk reached: sum at the scale after a hand-over by a weight"};
// A change within the window judged after a resume in low-weight mode.
const std::vector<std::string> kJudgedAfterALowWeightResume = {
    "Walk reached: small change after a resume in low-weight mode"};
// A resume in low-weight mode that restarts the window.
const std::vector<std::string> kLowWeightRestart = {"Low Weight Mode restarted at "};
// A settle below the sum that ready keeps, with post-weight-accept.
const std::vector<std::string> kSettleKeptByReady = {
    "Guarded transition (weight < articlesSum, settled), staying in Ready state"};
// An article handed over without a weight while the sum was off the scale.
const std::vector<std::string> kSumOffAtAHandOverWithoutAWeight = {
    "Walk reached: sum kept off the scale at a hand-over without a weight"};
// A start refused while goods lie on the scale.
const std::vector<std::string> kStartRefusedWithGoods = {
    "Start session, guarded transition (weight > 0), stay in Idle state"};

// Walks a fixed seed and checks that it still reaches each of its paths; with
// the milestones, also every milestone of the walk.
void zelkanSeed(unsigned seed, bool postWeightAccept, const std::vector<SeedPath>& paths, bool milestones)
{
    std::string log;
    zelkanWalk(seed, kFullValidationSteps, postWeightAccept, log);
    if (::testing::Test::HasFatalFailure())
    {
        return;
    }
    for (const SeedPath& path : paths)
    {
        const std::string text = stepLog(log, path.step);
        for (const std::string& line : path.reached)
        {
            EXPECT_NE(std::string::npos, text.find(line))
                << "seed " << seed << " moved off its path: step " << path.step << " no longer logs \"" << line
                << "\"";
        }
    }
    if (!milestones)
    {
        return;
    }
    std::vector<std::string> expected(std::begin(kZelkanMilestones), std::end(kZelkanMilestones));
    if (postWeightAccept)
    {
        expected.push_back("results in article weight (");
    }
    for (const std::string& milestone : expected)
    {
        EXPECT_NE(std::string::npos, log.find(milestone)) << "never reached: " << milestone;
    }
}

// Fixed seeds, two of three with post-weight-accept, so that every run reaches
// every milestone and the places where faults lived: an accepted article's
// weight left out of the sum, a resume in low-weight mode judged from the old
// start, and an empty scale handed back and forth between ready and error
// AWAY by post-weight-accept. Each seed names the step at which it fails on
// each, and checks that it still gets there.

// An accepted article's weight left out of the sum (step 177), a resume in
// low-weight mode judged from the old start (step 784).
TEST(FlowLogicRandomWalkTest, ZelkanFullValidationSeed4)
{
    zelkanSeed(4u, false, {{177, kAcceptedByAWeight}, {784, kJudgedAfterALowWeightResume}}, true);
}

// An accepted article's weight left out of the sum (step 769), a resume in
// low-weight mode judged from the old start (step 167), an empty scale handed
// back and forth between ready and error AWAY (step 502).
TEST(FlowLogicRandomWalkTest, ZelkanFullValidationSeed41)
{
    zelkanSeed(41u, true,
               {{769, kAcceptedByAWeight}, {167, kJudgedAfterALowWeightResume}, {502, kSettleKeptByReady}}, true);
}

// The same three faults at steps 481, 199 (the close resumes in low-weight
// mode and then finds the station stuck in error) and 743.
TEST(FlowLogicRandomWalkTest, ZelkanFullValidationSeed139)
{
    zelkanSeed(139u, true, {{481, kAcceptedByAWeight}, {199, kLowWeightRestart}, {743, kSettleKeptByReady}},
               true);
}

// A sum left inside the handler's margin (5 g), judged as 0 by error SCAN
// while ready subtracts it: the weight goes back and forth between the two
// until the re-post guard (step 576 with that judgment put back).
TEST(FlowLogicRandomWalkTest, ZelkanFullValidationSeed1046)
{
    zelkanSeed(1046u, true, {{576, {"Enter ErrorScan state", "Valid scale weight before ErrorScanState is 5\n"}}},
               false);
}

// A walk check that compares more than a hand-over proves: an article handed
// over without a weight while the sum was off the scale, which ready had set
// to 0 for a scale settled a few grams below 0 (117, step 1159; 26, step 966).
// Such a check fails a correct station there.
TEST(FlowLogicRandomWalkTest, ZelkanFullValidationSeeds117And26SumOffTheScaleAtAHandOverWithoutAWeight)
{
    zelkanSeed(117u, true, {{1159, kSumOffAtAHandOverWithoutAWeight}}, false);
    zelkanSeed(26u, false, {{966, kSumOffAtAHandOverWithoutAWeight}}, false);
}

// A scale that lets a session start with goods on it, as one whose raw weight
// stays 0 does: the start refused here opens a session with goods on the
// scale (213, step 17; 230, step 207).
TEST(FlowLogicRandomWalkTest, ZelkanFullValidationSeeds213And230NoStartWithGoodsOnTheScale)
{
    zelkanSeed(213u, true, {{17, kStartRefusedWithGoods}}, false);
    zelkanSeed(230u, false, {{207, kStartRefusedWithGoods}}, false);
}

TEST(FlowLogicRandomWalkTest, QuobelTransport)
{
    std::string log;
    transportWalk(changingSeed("transport walk"), 1500, log);
}

// Fixed seeds, so that every milestone is reached on every run.
void transportMilestones(unsigned seed, const std::vector<std::string>& milestones)
{
    std::string log;
    transportWalk(seed, 1500, log);
    if (::testing::Test::HasFatalFailure())
    {
        return;
    }
    for (const std::string& milestone : milestones)
    {
        EXPECT_NE(std::string::npos, log.find(milestone)) << "never reached: " << milestone;
    }
}

TEST(FlowLogicRandomWalkTest, QuobelTransportSeed20261213)
{
    transportMilestones(20261213u, {std::begin(kTransportMilestones), std::end(kTransportMilestones)});
}

// All but the quiet ticks.
TEST(FlowLogicRandomWalkTest, QuobelTransportSeed7)
{
    transportMilestones(7u, {std::begin(kTransportMilestones), std::end(kTransportMilestones) - 1});
}

// A walk that once bounced a small weight between ready and error increase for
// ever: the settled error re-posted a weight whose difference still raised it.
TEST(FlowLogicRandomWalkTest, SettledIncreaseErrorDoesNotJudgeItsWeightAgain)
{
    walk("QB", 2404566008u, kSteps);
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
