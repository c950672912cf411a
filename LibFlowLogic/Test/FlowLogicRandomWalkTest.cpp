#include <cstdlib>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;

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
    for (int step = 0; step < steps; ++step)
    {
        ScriptedHandler& handler = h.handler();
        handler.unhandled = pick(3);
        // The scripted match does not hand the articles it matches: in the Zelkan
        // model the error scan and ready states would pass the weight back and forth.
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
        ASSERT_TRUE(isStored(c.getSessionState(true))) << "step " << step;
        ASSERT_EQ(lastReport, stateText(c.getSessionState(false))) << "step " << step << " action " << action;
        h.transcript.take();
    }
}

const int kSteps = 2000;

TEST(FlowLogicRandomWalkTest, BothModels)
{
    // SCO_WALK_SEED repeats a printed walk.
    const char* given = std::getenv("SCO_WALK_SEED");
    const unsigned seed = given != nullptr
                              ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                              : static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::cout << "random walk seed " << seed << std::endl;
    for (const char* model : {"ZK", "QB"})
    {
        walk(model, seed, kSteps);
    }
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
