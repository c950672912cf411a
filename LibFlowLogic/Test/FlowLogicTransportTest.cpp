// Belt transport of the Quobel model through the moving, waiting, passing and
// passed states.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/MovingArithmetic.h"
#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;

struct ShareCase
{
    int64_t durationMs;
    int64_t increaseMs;
    bool flagged;
};

// Around both bounds, which are filtered out themselves; no finite share flags.
TEST(FlowLogicTransportTest, PassingIncreaseShare)
{
    const std::vector<ShareCase> cases = {
        {1000, 50, true},  {1000, 99, true},  {1000, 100, false}, {1000, 150, false}, {1000, 300, false},
        {1000, 301, true}, {1000, 400, true}, {3, 1, true},       {10, 1, false},     {10, 3, false},
        {0, 0, true},      {0, 5, true},      {-4, 2, true},
    };
    for (const ShareCase& c : cases)
    {
        const double percentage = flowLogic::moving::increasePercentage(c.durationMs, c.increaseMs);
        EXPECT_EQ(c.flagged, !flowLogic::moving::increaseFilteredOut(percentage))
            << c.increaseMs << " of " << c.durationMs << " ms";
    }
}

TEST(FlowLogicTransportTest, SumsOutsideTheIntRangeMatchNothing)
{
    EXPECT_TRUE(flowLogic::moving::fitsInt(2147483647LL));
    EXPECT_FALSE(flowLogic::moving::fitsInt(2147483648LL));
    EXPECT_TRUE(flowLogic::moving::fitsInt(-2147483648LL));
    EXPECT_FALSE(flowLogic::moving::fitsInt(-2147483649LL));
    EXPECT_EQ(2147483648LL, flowLogic::moving::magnitude(-2147483648LL));
}

// The transport needs the ready state of the open session (it starts the
// belt on a matching weight) and the full-validation handler's counts; these
// tests are switched on once both are there.

// The states of the transport and its ends entered since the log offset, in
// order; the offset moves past them.
Lines entered(FlowLogicHarness& h, size_t& offset)
{
    Logger::flush();
    const std::string log = h.log();
    Lines states;
    const std::string head = "Enter ";
    for (size_t at = log.find(head, offset); at != std::string::npos; at = log.find(head, at + 1))
    {
        const size_t end = log.find(" state", at);
        const size_t eol = log.find('\n', at);
        if (end == std::string::npos || end > eol)
        {
            continue;
        }
        const std::string name = log.substr(at + head.size(), end - at - head.size());
        for (const char* known : {"Ready", "Waiting", "Passing", "Passed", "AbuseUcl", "ErrorScan", "ErrorInc"})
        {
            if (name == known)
            {
                states.push_back(name);
            }
        }
    }
    offset = log.size();
    return states;
}

struct TransportStep
{
    std::string action; // "scan B W", "cancel B", "weight W D", "enter", "leave", "tick"
    Lines states;       // entered by this step
    Lines board;        // belt commands this step sent
    Lines reports;      // articles handled or dropped and abuses reported to the observers
};

struct Transport
{
    const char* name;
    std::vector<TransportStep> steps;
};

void runStep(FlowLogicHarness& h, const std::string& action)
{
    std::istringstream words(action);
    std::string verb;
    words >> verb;
    if (verb == "scan")
    {
        std::string barcode;
        int w = 0;
        words >> barcode >> w;
        EXPECT_TRUE(h.controller->validArticle(barcode, false, false, w, "item", StaticWeightToleranceType::NONE,
                                               false, false, 1, false, false, 0, false,
                                               {{w - 20, w + 20}}));
    }
    else if (verb == "cancel")
    {
        std::string barcode;
        words >> barcode;
        h.controller->cancelValidArticle(barcode);
    }
    else if (verb == "weight")
    {
        int w = 0;
        int d = 0;
        words >> w >> d;
        h.flow->getStableWeightObserverInterface()->notifyStable(w, d, {}, {});
    }
    else if (verb == "enter")
    {
        h.flow->getLightCurtainObserverInterface()->notifyObjectEnter(1);
    }
    else if (verb == "leave")
    {
        h.flow->getLightCurtainObserverInterface()->notifyObjectLeave(1, 0);
    }
    else if (verb == "tick")
    {
        h.advance(1000);
    }
    h.sync();
}

// The belt commands, and what the observers heard of articles and abuses
// (abuses by their type only), since the last call.
void heard(FlowLogicHarness& h, Lines& board, Lines& reports)
{
    for (const std::string& line : h.transcript.take())
    {
        if (line.compare(0, 6, "board ") == 0)
        {
            board.push_back(line);
        }
        else if (line.compare(0, 15, "observer abuse ") == 0)
        {
            reports.push_back(line.substr(0, 16));
        }
        else if (line.compare(0, 16, "observer article") == 0)
        {
            reports.push_back(line);
        }
    }
}

const char* const kRun = "board setBeltSpeed 0 2 100";
const char* const kStop = "board setBeltSpeed 0 0 100";
const char* const kHandled = "observer articleHandled A 500";
const char* const kUcl = "observer abuse 2";

TEST(FlowLogicTransportTest, TransportAtFullValidation)
{
    const TransportStep scan = {"scan A 500", {}, {}, {}};
    const TransportStep start = {"weight 500 500", {"Waiting"}, {kRun}, {}};
    const TransportStep enter = {"enter", {"Passing"}, {}, {}};
    const TransportStep leave = {"leave", {"Passed"}, {}, {}};
    const TransportStep tick = {"tick", {}, {}, {}};
    const std::vector<Transport> transports = {
        {"OneArticle", {scan, start, enter, leave, {"weight 0 -500", {"Ready"}, {kStop}, {kHandled}}}},
        {"WeightLeavesBeforeTheCurtain",
         {scan, start, enter, {"weight 0 -500", {"Ready"}, {kStop}, {kHandled}}, {"leave", {}, {}, {}}}},
        {"SecondEnterAfterTheLeaveIsUcl",
         {scan, start, enter, leave, {"enter", {"Passing", "AbuseUcl"}, {kStop}, {kUcl}}}},
        {"SecondEnterWhilePassingIsUcl", {scan, start, enter, {"enter", {"AbuseUcl"}, {kStop}, {kUcl}}}},
        {"EnterInReadyWithoutArticleIsUcl", {{"enter", {"AbuseUcl"}, {}, {kUcl}}}},
        // The fifth tick without a scanned article ends the transport; the ready
        // state judges the weight left on the scale again, here one that nothing
        // scanned accounts for any more.
        {"QuietTicksReturnToReady",
         {scan,
          start,
          {"cancel A", {}, {}, {"observer articleNotHandledTimeout A"}},
          tick,
          tick,
          tick,
          tick,
          {"tick", {"Ready", "ErrorInc"}, {kStop, kStop}, {}}}},
        {"QuietTicksCountOnlyWithoutArticles", {scan, start, tick, tick, tick, tick, tick, tick}},
    };
    for (const Transport& t : transports)
    {
        SCOPED_TRACE(t.name);
        HarnessOptions options;
        options.systemType = "QB";
        options.realHandlers = true;
        options.ini = "[FLOW]\nWEIGHT_SECURITY_LEVEL=6\n";
        FlowLogicHarness h(options);
        ASSERT_TRUE(h.controller->startSessionRequest("R1"));
        h.sync();
        h.transcript.take();
        size_t offset = 0;
        entered(h, offset);
        for (const TransportStep& step : t.steps)
        {
            SCOPED_TRACE(step.action);
            runStep(h, step.action);
            EXPECT_EQ(step.states, entered(h, offset));
            Lines board;
            Lines reports;
            heard(h, board, reports);
            EXPECT_EQ(step.board, board);
            EXPECT_EQ(step.reports, reports);
        }
    }
}

struct TimingCase
{
    int increaseMs;
    int passingMs;
    bool flagged;
};

// The passing state's clock is the manual one: an increase at 10 % or 30 % of
// the passing is filtered out, outside the bounds it flags, and the empty
// scale that follows then raises the UCL abuse.
TEST(FlowLogicTransportTest, PassingTimingSetsTheIncreaseFlag)
{
    const std::vector<TimingCase> cases = {
        {50, 1000, true}, {100, 1000, false}, {150, 1000, false}, {300, 1000, false}, {301, 1000, true},
        {400, 1000, true},
    };
    for (const TimingCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.increaseMs) + " of " + std::to_string(c.passingMs));
        HarnessOptions options;
        options.systemType = "QB";
        options.realHandlers = true;
        options.ini = "[FLOW]\nWEIGHT_SECURITY_LEVEL=6\nUCL_CHECK_IN_PASSING=1\n";
        FlowLogicHarness h(options);
        ASSERT_TRUE(h.controller->startSessionRequest("R1"));
        runStep(h, "scan A 500");
        runStep(h, "weight 500 500");
        runStep(h, "enter");
        h.clock().advance(boost::posix_time::milliseconds(c.increaseMs));
        h.flow->getStableWeightObserverInterface()->notifyChanging(20);
        h.sync();
        h.clock().advance(boost::posix_time::milliseconds(c.passingMs - c.increaseMs));
        runStep(h, "leave");
        bool flagged = false;
        h.onScheduler([&](flowLogic::StateMachineImplementation::Machine& m) {
            flagged = m.getWeightHasIncreasedInPassingState();
        });
        EXPECT_EQ(c.flagged, flagged);
    }
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
