/*
 * Tests SimulatedHWScale, the timer-driven scale behind test mode, and ScaleTestInterfaceImpl,
 * which forwards calls by id. The fixture records each weight report and its arrival time under a
 * mutex, because the reports come on the scale's thread, then inits and starts the scale. mark,
 * next and after count reports by index and wait up to 5 s for enough of them. The tests drive
 * setWeight(goal, ms), setUnstable, tare and stop, and compare the reported sequences and the gaps
 * between ticks.
 */
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibScale/Test/SystemTest/ScaleTestInterfaceImpl.h"
#include "LibScale/Test/SystemTest/SimulatedHWScale.h"
#include "LibScale/Test/ScaleTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;

class SimulatedHWScaleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scale.setReportWeightFunction([this](const std::string&, int weight) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_weights.push_back(weight);
            m_stamps.push_back(std::chrono::steady_clock::now());
        });
        m_scale.setReportOverloadLimitFunction([this](const std::string& id, int limit) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_limits.push_back(id + " " + std::to_string(limit));
        });
        // An empty port is accepted, and init and start both return true.
        ASSERT_TRUE(m_scale.init("ControlScale_1", "", false));
        ASSERT_TRUE(m_scale.start(true));
    }

    std::size_t mark()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The number of reports so far, which after() uses as a start index.
        return m_weights.size();
    }

    // The reports from the next one on, count of them.
    std::vector<int> next(std::size_t count) { return after(mark(), count); }

    // Count reports from the one with the index on.
    std::vector<int> after(std::size_t from, std::size_t count)
    {
        // Waits until the window from the index contains count reports.
        EXPECT_TRUE(test::waitFor(
            [&] {
                std::lock_guard<std::mutex> lock(m_mutex);
                return m_weights.size() >= from + count;
            },
            5s));
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<int>(m_weights.begin() + from, m_weights.begin() + from + count);
    }

    // Settles the scale at the weight with a change large enough to bump nothing.
    void settleAt(int weight)
    {
        // 30 ms is one tick, so the weight jumps at once, and three reports cover the tick in
        // progress plus two settled ones.
        m_scale.setWeight(weight, 30);
        next(3);
    }

    test::ScopedLogDirectory m_logs{Logger::DEBUG};
    std::mutex m_mutex;
    std::vector<int> m_weights;
    // When each report reached the callback, on the scale's thread.
    std::vector<std::chrono::steady_clock::time_point> m_stamps;
    std::vector<std::string> m_limits;
    test::SimulatedHWScale m_scale;
};

TEST_F(SimulatedHWScaleTest, RampsOverTheRequestedTime)
{
    // Waits for one report so that the scale is known to be ticking before the goal is set.
    next(1);
    const std::size_t from = mark();
    // 300 ms is 10 ticks of 30 ms, so the steps are 1000 / 10 = 100 g.
    m_scale.setWeight(1000, 300);
    const std::vector<int> weights = after(from, 12);
    // The tick in progress may already take the first step.
    std::vector<int> ramp(weights.begin() + (weights[0] == 0 ? 1 : 0), weights.end());
    // Ten steps plus one report showing the weight holds at 1000.
    ramp.resize(11);
    EXPECT_EQ((std::vector<int>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1000}), ramp);
    // The overload limit was reported once, at start.
    EXPECT_EQ(std::vector<std::string>{"ControlScale_1 25000"}, m_limits);
}

// A report every 30 ms, the next tick armed after the last: never sooner, and
// the typical gap near the tick (a busy machine only adds to a gap the time
// the tick waits for the processor).
TEST_F(SimulatedHWScaleTest, ReportsEveryThirtyMilliseconds)
{
    const std::size_t from = mark();
    // 21 reports give 20 gaps.
    after(from, 21);
    std::vector<long long> gaps;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (std::size_t i = from + 1; i <= from + 20; ++i)
        {
            gaps.push_back(
                std::chrono::duration_cast<std::chrono::microseconds>(m_stamps[i] - m_stamps[i - 1]).count());
        }
    }
    std::string all;
    for (std::size_t i = 0; i < gaps.size(); ++i)
    {
        // 29 ms leaves 1 ms for timer rounding.
        EXPECT_GE(gaps[i], 29000) << "gap " << i;
        all += " " + std::to_string(gaps[i]);
    }
    std::sort(gaps.begin(), gaps.end());
    // The median gap must stay under 45 ms.
    EXPECT_LT(gaps[gaps.size() / 2], 45000) << "gaps in us:" << all;
}

struct StepRow
{
    const char* name;
    int from;
    int goal;
    unsigned time;
    std::vector<int> reports;
};

TEST_F(SimulatedHWScaleTest, StepsClampsAndSmallChanges)
{
    // With 45 ms the step is 1000 × 30 / 45 ≈ 667; the next step would pass the goal, so it is
    // clamped to 1000. Time 0 and 10 ms both finish in one tick. A 2 g change first shows the goal
    // plus 5 g; a 4 g change does not.
    const std::vector<StepRow> rows = {
        {"time 0 counts as one tick", 0, 1000, 0, {1000, 1000}},
        {"time 10 counts as one tick", 0, 1000, 10, {1000, 1000}},
        {"45 ms: one step, then clamped", 0, 1000, 45, {667, 1000, 1000}},
        {"small change bumps 5 g once", 500, 502, 30, {507, 502, 502}},
        {"a change of 4 g bumps nothing", 500, 504, 30, {504, 504}},
    };
    for (const StepRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        settleAt(row.from + 100);
        // Settling at from + 100 and then at from makes the change before each row a large one,
        // since a small change that follows a small change gets no bump.
        settleAt(row.from);
        const std::size_t from = mark();
        m_scale.setWeight(row.goal, row.time);
        std::vector<int> weights = after(from, row.reports.size() + 1);
        // Drops a report at the start weight left by the tick in progress.
        if (weights[0] == row.from)
        {
            weights.erase(weights.begin());
        }
        weights.resize(row.reports.size());
        EXPECT_EQ(row.reports, weights);
    }
    // A small change right after a small change: no bump.
    settleAt(600);
    m_scale.setWeight(601, 30);
    next(3);
    m_scale.setWeight(602, 30);
    std::vector<int> weights = next(3);
    // Index 0 may still come from the tick in progress, so only the next two reports are checked.
    EXPECT_EQ(602, weights[1]);
    EXPECT_EQ(602, weights[2]);
}

TEST_F(SimulatedHWScaleTest, TareEndsTheRamp)
{
    // 10000 g over 3000 ms is 100 ticks, so the ramp is still running when tare is called.
    m_scale.setWeight(10000, 3000);
    next(3);
    EXPECT_TRUE(m_scale.tare());
    const std::vector<int> weights = next(4);
    EXPECT_EQ(std::vector<int>(4, 0), weights);
}

TEST_F(SimulatedHWScaleTest, UnstableSwingsUntilToldOtherwise)
{
    settleAt(1000);
    // 0 keeps the swing going until setUnstable is called with -1.
    m_scale.setUnstable(20, 0);
    std::vector<int> weights = next(20);
    int lowest = 100000;
    int highest = -100000;
    for (int w : weights)
    {
        lowest = std::min(lowest, w);
        highest = std::max(highest, w);
    }
    EXPECT_GE(lowest, 980);
    EXPECT_LE(highest, 1020);
    // Proves that the weight moves at all, by more than 10 g, within the ±20 g band.
    EXPECT_GT(highest - lowest, 10);
    m_scale.setUnstable(20, -1);
    // Skips one report that may still swing.
    next(1);
    weights = next(5);
    EXPECT_EQ(std::vector<int>(5, 1000), weights);
}

TEST_F(SimulatedHWScaleTest, UnstablePeriodEnds)
{
    settleAt(500);
    // 1 makes the swing end by itself, which is logged as "Unstable timeout".
    m_scale.setUnstable(20, 1);
    ASSERT_TRUE(test::waitFor([&] { return m_logs.text().find("Unstable timeout") != std::string::npos; }, 3s));
    next(1);
    EXPECT_EQ(std::vector<int>(3, 500), next(3));
}

TEST_F(SimulatedHWScaleTest, StoppedScaleReportsNoMore)
{
    next(2);
    EXPECT_TRUE(m_scale.stop());
    const std::size_t count = mark();
    // start returns true after stop, yet no report arrives in the next 100 ms.
    EXPECT_TRUE(m_scale.start(true));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count, mark());
    // The fixed answers of the simulated scale: status 0, firmware "1.0", not certified, and
    // certified weight requests refused.
    EXPECT_EQ(0, m_scale.getScaleStatus());
    EXPECT_EQ("1.0", m_scale.getFirmwareVersion());
    EXPECT_FALSE(m_scale.isCertified());
    EXPECT_FALSE(m_scale.requestCertifiedWeight());
}

TEST(ScaleTestInterfaceTest, ForwardsToTheScaleWithTheId)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    test::SimulatedHWScale first;
    test::SimulatedHWScale second;
    test::FakeDriver other;
    first.init("ControlScale_1", "", false);
    second.init("CertScale_1", "", false);
    other.init("ControlScale_2", "", false);
    test::ScaleTestInterfaceImpl hook;
    hook.addSimulatedScale(&first);
    hook.addSimulatedScale(&second);
    hook.addSimulatedScale(&other);
    // Only the two SimulatedHWScale objects are listed; the FakeDriver added as a third is left
    // out.
    EXPECT_EQ((std::list<std::string>{"ControlScale_1", "CertScale_1"}), hook.listScales());
    EXPECT_TRUE(hook.setWeight("ControlScale_1", 100, 30));
    EXPECT_TRUE(hook.setUnstable("CertScale_1", 10, 0));
    // The FakeDriver's id is not forwarded to, and an id that was never added is refused as well.
    EXPECT_FALSE(hook.setWeight("ControlScale_2", 100, 30));
    EXPECT_FALSE(hook.setUnstable("ControlScale_3", 10, 0));
}

} // namespace
} // namespace sco
} // namespace zarn
