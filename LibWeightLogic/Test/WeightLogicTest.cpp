/*
 * Drives the full WeightLogic with a test event loop, a manual clock, shortened timing and a fake
 * configuration, and records every observer report as text. Most tests build the module through
 * create, settle it at zero with one sample, then feed samples or move the clock and compare the
 * reports, the log text and the control interface. Table tests rebuild the module and empty the
 * recorder for each row, so earlier rows leave no state behind. Further tests cover timer and
 * history reports, window clamping, ring median and range, lock order with an observer, and
 * teardown with pending work.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibScale/Source/ScaleObserverInterface.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "LibWeightLogic/Source/WeightLogicControlInterface.h"
#include "LibWeightLogic/Test/WeightLogicTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;
using test::RecordingObserver;

const char* const Scale = "ControlScale_1";

class WeightLogicTest : public ::testing::Test
{
protected:
    // A 600 s stabilize timeout keeps unstable reports out of most tests, and a history polling
    // time of 0 keeps history status reports out; tests that want either set other values before
    // create.
    void SetUp() override
    {
        m_config.set("WEIGHT", "STABILIZE_TIMEOUT_MS", "600000");
        m_config.set("WEIGHT", "CHECK_STABLE_HISTORY_POLLING_TIME", "0");
    }

    // Builds, configures and starts the module; the scale reports go to scale().
    void create(const std::string& systemType = "ZK")
    {
        // The module gets the test loop and timing shortened around m_clock; the configuration is
        // set before init, which fails without one on this constructor.
        m_weightLogic.reset(new WeightLogic(m_loop.ioService(), test::shortTiming(m_clock)));
        m_weightLogic->setConfigurationInterface(&m_config);
        m_weightLogic->addStableWeightObserver(&m_observer);
        ASSERT_TRUE(m_weightLogic->init(systemType));
        m_weightLogic->start();
    }

    // Both return references into the module, so they are valid only while m_weightLogic holds it.
    ScaleObserverInterface& scale() { return *m_weightLogic->getScaleObserverInterface(); }
    WeightLogicControlInterface& control() { return *m_weightLogic->getWeightLogicControlInterface(); }

    void feed(const std::vector<int>& samples)
    {
        for (int sample : samples)
        {
            scale().notifyWeight(Scale, sample);
        }
    }

    // History checks every (short) second; drift timers far away, so that only
    // the history thread reports.
    void historyChecksOnly()
    {
        // 100000 s keeps both drift timers from running out during a test.
        m_config.set("WEIGHT", "CHECK_STABLE_HISTORY_POLLING_TIME", "1");
        m_config.set("WEIGHT", "STABLE_SHIFT_ABOVE_THRESHOLD_TIMEOUT_S", "100000");
        m_config.set("WEIGHT", "STABLE_NON_ZERO_TIMEOUT_S", "100000");
    }

    // One sample of 0 on the zeroed ring: the first change and a stable 0.
    void settleAtZero()
    {
        feed({0});
        ASSERT_EQ((std::vector<std::string>{"changing 0", "stable 0 0 raw 30x0"}), m_observer.take());
    }

    test::ScopedLogDirectory m_logs;
    test::EventLoop m_loop;
    std::shared_ptr<test::ManualClock> m_clock = std::make_shared<test::ManualClock>();
    test::FakeConfigurationInterface m_config;
    RecordingObserver m_observer;
    // Declared last, so the module is destroyed before the observer, configuration, clock and loop
    // it was given.
    std::unique_ptr<WeightLogic> m_weightLogic;
};

// One scripted action: a sample of value, an overload report on or off with value unused, or a
// move of the manual clock by value seconds.
struct Step
{
    enum Kind
    {
        SAMPLE,
        OVERLOAD_ON,
        OVERLOAD_OFF,
        WAIT_SECONDS
    } kind;
    int value;
};

// The steps run after settleAtZero, the exact reports they must give in order, and the latest
// recorded weight expected afterwards.
struct SequenceRow
{
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> reports;
    int latestRecordedWeight;
};

// Appends the last value repeatLast more times; for example samples({6}, 9) gives ten samples of
// 6.
std::vector<Step> samples(std::initializer_list<int> values, int repeatLast = 0)
{
    std::vector<Step> steps;
    for (int v : values)
    {
        steps.push_back({Step::SAMPLE, v});
    }
    for (int i = 0; i < repeatLast; ++i)
    {
        steps.push_back({Step::SAMPLE, *(values.end() - 1)});
    }
    return steps;
}

std::vector<Step> join(std::vector<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (const auto& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// For example repeated(" 121", 28) builds the 28 trailing entries of a raw history text.
std::string repeated(const std::string& text, int count)
{
    std::string result;
    for (int i = 0; i < count; ++i)
    {
        result += text;
    }
    return result;
}

TEST_F(WeightLogicTest, SampleSequencesGiveTheirReports)
{
    const std::string thirtyZeros = " raw 30x0";
    // Overload rows first wait 4 s, because a sample above the limit within the first 3 s is
    // dropped without a report. After a stable 6 reported as 0, the change is 494, taken from 6,
    // while the stable 500 has difference 500, taken from the reported 0.
    const std::vector<SequenceRow> rows = {
        {"rise to 250",
         samples({120, 240, 251, 249, 250}, 8),
         {"changing 120", "changing 240", "stable 250 250" + thirtyZeros},
         250},
        {"3 g starts no change, 4 g does", samples({3, 3, 4}), {"changing 4"}, 4},
        {"stable 6 is reported as 0, then 500 with difference 500",
         join({samples({6}, 9), samples({500}, 9)}),
         {"changing 6", "stable 0 0" + thirtyZeros, "changing 494", "stable 500 500" + thirtyZeros},
         500},
        {"steps of a rising change",
         samples({20, 25, 29, 30, 44, 45, 44, -10}),
         {"changing 20", "changing 30", "changing 45", "changing -10"},
         -10},
        {"raw history of 80, 120, 121",
         samples({40, 80, 120, 120, 121}, 9),
         {"changing 40", "changing 80", "changing 120", "stable 121 121 raw 80 120" + repeated(" 121", 28)},
         121},
        {"no overload in the first 3 s; sample dropped",
         samples({15001}),
         {},
         0},
        {"overload from samples and its end",
         join({{{Step::WAIT_SECONDS, 4}}, samples({15001, 20000}), samples({15000})}),
         {"invalid 1", "invalid 0", "changing 15000"},
         15000},
        {"overload of the scale ends with its report, not one from samples",
         join({{{Step::WAIT_SECONDS, 4}, {Step::OVERLOAD_ON, 0}}, samples({16000}), {{Step::OVERLOAD_OFF, 0}}}),
         {"invalid 1", "invalid 0"},
         0},
        {"an overload from samples does not end with the scale's report",
         join({{{Step::WAIT_SECONDS, 4}}, samples({16000}), {{Step::OVERLOAD_OFF, 0}}, samples({17000})}),
         {"invalid 1"},
         0},
        {"samples at minus the limit are not recorded as latest",
         samples({-15000}),
         {"changing -15000"},
         0},
    };
    for (const SequenceRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The module goes first, while it still holds the old clock; then the clock is replaced,
        // so the 3 s overload grace starts again for each row.
        m_weightLogic.reset();
        m_clock = std::make_shared<test::ManualClock>();
        m_observer.take();
        create();
        settleAtZero();
        for (const Step& step : row.steps)
        {
            switch (step.kind)
            {
            case Step::SAMPLE:
                scale().notifyWeight(Scale, step.value);
                break;
            case Step::OVERLOAD_ON:
                scale().notifyOverload(Scale, true);
                break;
            case Step::OVERLOAD_OFF:
                scale().notifyOverload(Scale, false);
                break;
            case Step::WAIT_SECONDS:
                m_clock->advance(boost::posix_time::seconds(step.value));
                break;
            }
        }
        EXPECT_EQ(row.reports, m_observer.take());
        EXPECT_EQ(row.latestRecordedWeight, control().getLatestRecordedWeight());
    }
}

TEST_F(WeightLogicTest, StableReportComesOnTheSampleThatFillsTheWindow)
{
    struct Row
    {
        const char* name;
        std::vector<int> lead; // fed first, reports not looked at
        std::vector<int> samples;
        std::string stable; // the report of the last sample, none before it
    };
    const std::vector<int> ten500(10, 500);
    // The first row is stable on the twelfth sample: 251 is the third, and the third through the
    // twelfth make ten. The lead of 500 makes the second number of the negative rows their
    // difference to 500, for example -4 gives -504.
    const std::vector<Row> rows = {
        {"rise to 250: the tenth sample from 251",
         {},
         {120, 240, 251, 249, 250, 250, 250, 250, 250, 250, 250, 250},
         "stable 250 250"},
        {"ten samples of 500", {}, ten500, "stable 500 500"},
        // A window of equal negative samples has their value as its median.
        {"ten samples of -4 are -4, outside the empty band", ten500, std::vector<int>(10, -4), "stable -4 -504"},
        {"ten samples of -10", ten500, std::vector<int>(10, -10), "stable -10 -510"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_weightLogic.reset();
        m_observer.take();
        create();
        settleAtZero();
        feed(row.lead);
        m_observer.take();
        // None of the samples before the last may give a stable report.
        feed(std::vector<int>(row.samples.begin(), row.samples.end() - 1));
        for (const std::string& report : m_observer.take())
        {
            EXPECT_EQ(std::string::npos, report.find("stable")) << report;
        }
        feed({row.samples.back()});
        const std::vector<std::string> last = m_observer.take();
        ASSERT_FALSE(last.empty());
        // Only the stable text plus " raw" is compared, so the raw history may be anything.
        EXPECT_EQ(row.stable + " raw", last.back().substr(0, row.stable.size() + 4));
    }
}

// With a 1 s below-threshold timeout, a stable -4 after 500 must give status 1,
// WEIGHT_BELOW_MIN_THRESHOLD.
TEST_F(WeightLogicTest, AStableWeightJustBelowTheEmptyBandStartsTheDriftTimer)
{
    m_config.set("WEIGHT", "STABLE_SHIFT_BELOW_THRESHOLD_TIMEOUT_S", "1");
    create();
    settleAtZero();
    feed(std::vector<int>(10, 500));
    feed(std::vector<int>(10, -4));
    ASSERT_TRUE(m_observer.waitFor("status 1"));
}

// With a 30 ms stabilize timeout, 100 then 300 never settles and must report unstable at least
// three times; ten samples of 300 then settle it, and no unstable report may follow in the next
// 100 ms.
TEST_F(WeightLogicTest, UnstableRepeatsUntilStable)
{
    m_config.set("WEIGHT", "STABILIZE_TIMEOUT_MS", "30");
    create();
    settleAtZero();
    feed({100, 300});
    ASSERT_TRUE(test::waitFor([&] { return m_observer.count("unstable") >= 3; }, 5s));
    feed(std::vector<int>(10, 300));
    // Drops the unstable reports from before the samples settled, so the count below sees only
    // later ones.
    m_observer.take();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(0, m_observer.count("unstable"));
}

// ZK tares 5 in software, so the next 5 is recorded as 0, while QB logs that auto tare is disabled
// and keeps 5; after a tare from the scale, a 5 is recorded as 5 for both system types.
TEST_F(WeightLogicTest, SoftwareTareBySystemTypeAndHardwareTare)
{
    struct Row
    {
        const char* systemType;
        int latestAfterTare;
    };
    for (const Row& row : {Row{"ZK", 0}, Row{"QB", 5}})
    {
        SCOPED_TRACE(row.systemType);
        m_weightLogic.reset();
        m_observer.take();
        create(row.systemType);
        settleAtZero();
        feed(std::vector<int>(10, 5));
        // Auto-tare period, then the static weight delay, then the tare.
        if (std::string(row.systemType) == "ZK")
        {
            ASSERT_TRUE(test::waitFor([&] {
                return m_logs.text().find("Performed SW tare with 5 (5)") != std::string::npos;
            }));
        }
        else
        {
            ASSERT_TRUE(test::waitFor(
                [&] { return m_logs.text().find("Auto tare disabled; weight: 5") != std::string::npos; }));
        }
        feed({5});
        EXPECT_EQ(row.latestAfterTare, control().getLatestRecordedWeight());
        scale().notifyTare(Scale);
        feed({5});
        EXPECT_EQ(5, control().getLatestRecordedWeight());
    }
}

// The clock moves past the first 3 s, so a sample above a limit would give "invalid 1" instead of
// being dropped; 20000 is an ordinary change here because the scale's 25000 replaced the
// configured limit.
TEST_F(WeightLogicTest, OverloadLimitOfTheScaleReplacesTheConfiguredOne)
{
    create();
    scale().notifyOverloadLimit(Scale, 25000u);
    settleAtZero();
    m_clock->advance(boost::posix_time::seconds(4));
    feed({20000});
    EXPECT_EQ((std::vector<std::string>{"changing 20000"}), m_observer.take());
    EXPECT_NE(std::string::npos, m_logs.text().find("Weighing overload limit set to 25000"));
}

// Status 3 is WEIGHT_NO_EMPTY, 2 is WEIGHT_ABOVE_MAX_THRESHOLD and 0 is WEIGHT_OK.
TEST_F(WeightLogicTest, DriftTimersReportOnceAndOkInTheEmptyBand)
{
    m_config.set("WEIGHT", "STABLE_SHIFT_ABOVE_THRESHOLD_TIMEOUT_S", "6");
    m_config.set("WEIGHT", "STABLE_NON_ZERO_TIMEOUT_S", "3");
    create();
    settleAtZero();
    feed(std::vector<int>(10, 500));
    // Non-zero timer (60 ms) first; the drift timer (120 ms) stays silent.
    ASSERT_TRUE(m_observer.waitFor("status 3"));
    // Waits past both timers, so a repeated status 3 or a status 2 would have arrived.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(1, m_observer.count("status 3"));
    EXPECT_EQ(0, m_observer.count("status 2"));
    feed(std::vector<int>(10, 0));
    // Counted right after the samples, so the stable 0 reports status 0 on the sample path itself.
    EXPECT_EQ(1, m_observer.count("status 0"));
    // A return before the time-out cancels both timers.
    feed(std::vector<int>(10, 500));
    feed(std::vector<int>(10, 0));
    m_observer.take();
    std::this_thread::sleep_for(200ms);
    for (const std::string& report : m_observer.take())
    {
        EXPECT_EQ(std::string::npos, report.find("status")) << report;
    }
}

TEST_F(WeightLogicTest, HistoryThreadReportsEachChangeOnce)
{
    historyChecksOnly();
    create();
    feed(std::vector<int>(10, 500));
    // A first stable 500 g fails the maximum and no-empty checks: status 3 once.
    ASSERT_TRUE(m_observer.waitFor("status 3"));
    // Leaves time for more history checks, which must not repeat a status that has not changed.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(1, m_observer.count("status 3"));
    EXPECT_EQ(0, m_observer.count("status 2"));
    const std::string log = m_logs.text();
    EXPECT_NE(std::string::npos, log.find("All weights in the last 900 seconds are above the maximum threshold. "
                                          "Please tare the scale!"));
    EXPECT_NE(std::string::npos, log.find("WeightHistory[0] = 500 (10:00:00)"));
    // A stable 0 a second later: the history begins inside every window and passes.
    m_clock->advance(boost::posix_time::seconds(1));
    feed(std::vector<int>(10, 0));
    ASSERT_TRUE(m_observer.waitFor("status 0"));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(1, m_observer.count("status 0"));
}

// A 60 s window with a limit of 3: the stable weights 0, 6 and 0 all lie in the empty band, since
// a stable 6 is reported as 0.
TEST_F(WeightLogicTest, HistoryOfOnlyNearEmptyWeightsReportsNonZeroWeights)
{
    historyChecksOnly();
    m_config.set("WEIGHT", "CHECK_STABLE_HISTORY_NON_ZERO_WINDOW", "60");
    m_config.set("WEIGHT", "CHECK_STABLE_HISTORY_NON_ZERO_MAX_WEIGHTS_LIMIT", "3");
    create();
    // Three stable weights in the empty band, a second apart.
    feed(std::vector<int>(10, 0));
    ASSERT_TRUE(m_observer.waitFor("status 0"));
    m_clock->advance(boost::posix_time::seconds(1));
    feed(std::vector<int>(10, 6));
    m_clock->advance(boost::posix_time::seconds(1));
    feed(std::vector<int>(10, 0));
    // Judged once the oldest reaches back to the start of the window (60 s less
    // the polling time and one second).
    m_clock->advance(boost::posix_time::seconds(57));
    ASSERT_TRUE(m_observer.waitFor("status 4"));
    EXPECT_NE(std::string::npos, m_logs.text().find("Too many stable weights in the last 60 seconds (3/3) are below "
                                                    "the maximum empty scale threshold. Please tare the scale!"));
    // Status 0 is still counted once, so it has not been repeated while the history was judged.
    EXPECT_EQ(1, m_observer.count("status 0"));
    // A stable weight above the band ends the run: the check passes again.
    feed(std::vector<int>(10, 10));
    ASSERT_TRUE(test::waitFor([&] { return m_observer.count("status 0") == 2; }, 5s));
    // Status 4 is not repeated on later checks.
    EXPECT_EQ(1, m_observer.count("status 4"));
}

// The hook runs stop() where the sample path would start the history thread; the stable report
// must still come once, and the thread count must not grow.
TEST_F(WeightLogicTest, NoHistoryThreadStartsAfterStop)
{
    m_config.set("WEIGHT", "CHECK_STABLE_HISTORY_POLLING_TIME", "1");
    weightLogic::Timing timing = test::shortTiming(m_clock);
    // stop() comes in after the sample path found the module running.
    timing.historyThreadStarting = [this] { m_weightLogic->stop(); };
    timing.autoTareInterval = std::chrono::hours(1); // no timer handler waits for the sample path
    m_weightLogic.reset(new WeightLogic(m_loop.ioService(), timing));
    m_weightLogic->setConfigurationInterface(&m_config);
    m_weightLogic->addStableWeightObserver(&m_observer);
    ASSERT_TRUE(m_weightLogic->init("ZK"));
    m_weightLogic->start();
    // Counted after start, so only threads started by the samples would change it.
    const int threads = nettest::threadCount();
    feed(std::vector<int>(10, 500));
    EXPECT_EQ(1, m_observer.count("stable 500 500 raw 30x0"));
    EXPECT_EQ(threads, nettest::threadCount());
}

// Before any sample the history holds 30 zero weights and 30 zero times; a 40-entry input must
// come back with 30 entries, the last one 2900, its own 30th value.
TEST_F(WeightLogicTest, RawHistoryOfTheControlInterface)
{
    create();
    std::vector<int> weights;
    std::vector<int> times;
    control().getEmptyRawWeightIncreaseHistory(weights, times);
    EXPECT_EQ(std::vector<int>(30, 0), weights);
    EXPECT_EQ(std::vector<int>(30, 0), times);
    std::vector<int> forty(40, 0);
    for (int i = 0; i < 40; ++i)
    {
        forty[i] = i * 100;
    }
    std::vector<int> fortyTimes(forty);
    control().getEmptyRawWeightIncreaseHistory(forty, fortyTimes);
    ASSERT_EQ(30u, forty.size());
    EXPECT_EQ(2900, forty.back());
}

// With USE_RAW_WEIGHT_HISTORY set to 0, the stable report carries an empty raw history, and the
// control call leaves the given vector as it was.
TEST_F(WeightLogicTest, RawHistoryOffSendsEmptyVectors)
{
    m_config.set("WEIGHT", "USE_RAW_WEIGHT_HISTORY", "0");
    create();
    feed({0});
    EXPECT_EQ((std::vector<std::string>{"changing 0", "stable 0 0 raw 0x0"}), m_observer.take());
    std::vector<int> weights{7};
    std::vector<int> times;
    control().getEmptyRawWeightIncreaseHistory(weights, times);
    EXPECT_EQ(std::vector<int>{7}, weights);
}

// The count is clamped to 1 through 127, as the logs for 0 and 500 show; with 2, the second of two
// equal samples already gives the stable report.
TEST_F(WeightLogicTest, WindowCountIsClampedAndActsFromTheNextSample)
{
    create();
    settleAtZero();
    control().setStableWindowCount(0);
    EXPECT_NE(std::string::npos, m_logs.text().find("Setting stable weight window count=1"));
    control().setStableWindowCount(500);
    EXPECT_NE(std::string::npos, m_logs.text().find("Setting stable weight window count=127"));
    control().setStableWindowCount(2);
    feed({100, 100});
    EXPECT_EQ((std::vector<std::string>{"changing 100", "stable 100 100 raw 30x0"}), m_observer.take());
}

TEST(WeightLogicRingTest, MedianAndRangeOverTheRing)
{
    using Impl = weightLogic::WeightLogicImplementation;
    struct Row
    {
        std::vector<int> window;
        int median;
        int range;
    };
    // Even windows round half up, below zero as well.
    for (const Row& row : {Row{{2, 3}, 3, 1}, Row{{-3, -2}, -2, 1}, Row{{4, 7}, 6, 3}, Row{{5, 1, 9}, 5, 8}, Row{{}, 0, 0},
                           Row{{-4, -4}, -4, 0}, Row{{-10, -10}, -10, 0}, Row{{-5, -4}, -4, 1}, Row{{-1, -1}, -1, 0}})
    {
        // The window wraps around the end of the ring.
        std::vector<int> ring(8, 1000);
        // The window starts at slot 6 and wraps modulo 8, so three values fill slots 6, 7 and 0
        // and to is 1; the other slots hold 1000, so reading past the window would change the
        // result, and an empty window has from equal to to.
        const int from = 6;
        for (std::size_t i = 0; i < row.window.size(); ++i)
        {
            ring[(from + i) % 8] = row.window[i];
        }
        const int to = static_cast<int>((from + row.window.size()) % 8);
        // For example 4 and 7 give 6, with 5.5 rounded up, and -5 and -4 give -4, with -4.5
        // rounded up; an empty window gives median 0 and range 0.
        EXPECT_EQ(row.median, Impl::getMedian(ring, 8, from, to));
        EXPECT_EQ(row.range, Impl::getRange(ring, 8, from, to));
    }
}

// name() and getName work even though init failed.
TEST_F(WeightLogicTest, InitWithoutConfigurationFails)
{
    WeightLogic weightLogic(m_loop.ioService(), test::shortTiming(m_clock));
    EXPECT_FALSE(weightLogic.init("ZK"));
    EXPECT_EQ("WeightLogic", WeightLogic::name());
    EXPECT_EQ(&WeightLogic::name(), &weightLogic.getName());
}

// An observer that takes a lock which a caller of setStableWindowCount holds.
class LockingObserver : public StableWeightObserverInterface
{
public:
    explicit LockingObserver(std::mutex& mutex) : m_mutex(mutex) {}
    // Blocks while the other thread holds the mutex around its control calls.
    void notifyChanging(const int&) override { std::lock_guard<std::mutex> lock(m_mutex); }

private:
    std::mutex& m_mutex;
};

// One thread holds the observer's mutex around control calls while the main thread feeds
// alternating 0 and 1000, whose change reports take that mutex; the test ends only if neither path
// holds a module lock while it waits for the other.
TEST_F(WeightLogicTest, SettingTheWindowUnderAnObserversLockDoesNotDeadlock)
{
    std::mutex tunnelMutex;
    LockingObserver observer(tunnelMutex);
    create();
    m_weightLogic->addStableWeightObserver(&observer);
    std::atomic<bool> done(false);
    std::thread tunnel([&] {
        while (!done)
        {
            std::lock_guard<std::mutex> lock(tunnelMutex);
            control().setStableWindowCount(15);
            control().getLatestRecordedWeight();
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        scale().notifyWeight(Scale, (i % 2) * 1000);
    }
    done = true;
    tunnel.join();
}

// Twenty passes build and destroy the module with short timers, history checks and pending
// unstable timers, alternating system types, stopping every third pass before more samples and
// waiting 0 to 15 ms before destruction; the test passes by ending without a crash or hang.
TEST_F(WeightLogicTest, CreateToDestroyWithPendingTimersAndHistoryThread)
{
    m_config.set("WEIGHT", "STABILIZE_TIMEOUT_MS", "5");
    m_config.set("WEIGHT", "CHECK_STABLE_HISTORY_POLLING_TIME", "1");
    m_config.set("WEIGHT", "STABLE_NON_ZERO_TIMEOUT_S", "1");
    for (int pass = 0; pass < 20; ++pass)
    {
        create(pass % 2 ? "QB" : "ZK");
        feed(std::vector<int>(10, 500));
        feed({900, 1200});
        if (pass % 3 == 0)
        {
            m_weightLogic->stop();
            // Samples that arrive after stop must be accepted.
            feed(std::vector<int>(12, 40));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pass % 4 * 5));
        m_weightLogic.reset();
    }
}

} // namespace
} // namespace sco
} // namespace zarn
