#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;
typedef flowLogic::StateMachineImplementation::Machine Machine;

enum Answer
{
    NONE,
    ACK,
    NAK
};

// One step of a purchase: what the test scripts, what it does, the answer of
// a request, the reports the observers see in order, the pending records.
struct Step
{
    const char* name;
    std::function<void(FlowLogicHarness&)> script;
    std::function<bool(FlowLogicHarness&)> act;
    Answer answer;
    Lines reports;
    Lines records;
};

bool scan(FlowLogicHarness& h, const std::string& barcode)
{
    return h.controller->validArticle(barcode, false, false, 0, "milk", StaticWeightToleranceType::NONE, false, false,
                                      1, false, false, 0, false, {{240, 260}});
}

bool weight(FlowLogicHarness& h, int w, int diff)
{
    h.flow->getStableWeightObserverInterface()->notifyStable(w, diff, {}, {});
    return true;
}

SecurityLevelHandlerBase::ArticleInfo article(const std::string& barcode)
{
    SecurityLevelHandlerBase::ArticleInfo info;
    info.barcode = barcode;
    return info;
}

void runSteps(FlowLogicHarness& h, const std::vector<Step>& steps, const std::string& prefix, const char* model)
{
    h.sync();
    h.transcript.take();
    takeRecords();
    for (const Step& step : steps)
    {
        if (step.script)
        {
            step.script(h);
        }
        const bool answer = step.act(h);
        h.sync();
        if (step.answer != NONE)
        {
            EXPECT_EQ(step.answer == ACK, answer) << model << ": " << step.name;
        }
        Lines seen;
        for (const std::string& line : h.transcript.take())
        {
            if (line.compare(0, prefix.size(), prefix) == 0 || line.compare(0, 5, "exit ") == 0 ||
                line.compare(0, 15, "weightDatabase ") == 0)
            {
                seen.push_back(line);
            }
        }
        EXPECT_EQ(step.reports, seen) << model << ": " << step.name;
        EXPECT_EQ(step.records, takeRecords()) << model << ": " << step.name;
    }
}

// A purchase at full validation: a pay while the article is unhandled is
// refused with its one record, the matching weight hands the article.
TEST(FlowLogicPurchaseTest, PurchaseAtFullValidation)
{
    for (const char* model : {"ZK", "QB"})
    {
        const bool qb = std::string(model) == "QB";
        HarnessOptions options;
        options.systemType = model;
        FlowLogicHarness h(options);
        const std::vector<Step> steps = {
            {"start", nullptr, [](FlowLogicHarness& x) { return x.controller->startSessionRequest("R1"); }, ACK,
             qb ? Lines{"exit isOkToStartSession R1", "observer reportSessionState OPEN", "exit startSession R1",
                        "observer reportSessionState OPEN"}
                : Lines{"observer reportSessionState OPEN", "observer reportSessionState OPEN"},
             {}},
            {"article", nullptr, [](FlowLogicHarness& x) { return scan(x, "4001"); }, ACK, {}, {}},
            {"pay while unhandled", [](FlowLogicHarness& x) { x.handler().unhandled = 1; },
             [](FlowLogicHarness& x) { return x.controller->paySessionRequest(); }, NAK, {},
             {"record 205 Nak due to pending articles left to handle"}},
            {"matching weight",
             [qb](FlowLogicHarness& x) {
                 x.handler().toHandle = {article("4001")};
                 if (qb)
                 {
                     x.handler().verdict = SecurityReport::ArticleHandle;
                 }
             },
             [](FlowLogicHarness& x) { return weight(x, 250, 250); }, NONE, {"observer articleHandled 4001 250"}, {}},
            {"pay", [](FlowLogicHarness& x) { x.handler().unhandled = 0; },
             [](FlowLogicHarness& x) { return x.controller->paySessionRequest(); }, ACK,
             {"observer reportSessionState PAY"}, {}},
            {"end", nullptr, [](FlowLogicHarness& x) { return x.controller->endSessionRequest(); }, ACK,
             qb ? Lines{"observer reportSessionState CLOSED", "exit endSession 0", "weightDatabase closeSession"}
                : Lines{"observer occupied 1", "observer reportSessionState CLOSED", "weightDatabase closeSession"},
             {}},
        };
        runSteps(h, steps, "observer ", model);
    }
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
