/*
 * Checks that each observer adapter and the controller pass on to the state machine front only the
 * calls the flow logic uses, trimmed to the arguments the front takes. RecordingFront turns every
 * front call into one transcript line. A table of cases then drives one adapter call, or a group
 * of them, at a time. After each case the transcript is drained and compared, so a case sees only
 * its own lines, and an expected empty list proves those calls are swallowed. A last check shows
 * the weight-range query empties its out-vector before init.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibFlowLogic/Source/ZelkanQuobel/ExitLogicObserver.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicController.h"
#include "LibFlowLogic/Source/ZelkanQuobel/LightCurtainObserver.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StableWeightObserver.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SystemStatusObserver.h"
#include "LibFlowLogic/Test/FlowLogicHarness.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

typedef std::vector<std::string> Lines;

// A front that only records what the adapters hand it.
class RecordingFront : public flowLogic::StateMachineImplementation
{
public:
    // Holds the transcript by reference, so the transcript must outlive the front; in the test
    // both are locals and the transcript is declared first.
    explicit RecordingFront(Transcript& t) : m_t(t) {}

    // Every bool override returns record's true, so an adapter that checks the front's answer
    // always sees success.
    bool lightCurtainEnter() override { return record("lightCurtainEnter"); }
    bool lightCurtainLeave() override { return record("lightCurtainLeave"); }
    // Only two values are kept; the case "object details" shows notifyObjectDetails(1, 120, 5, 6,
    // 3000, 7) arriving as "120 3000".
    bool lightCurtainDetails(int minPos, int minArea) override
    {
        return record("lightCurtainDetails " + std::to_string(minPos) + " " + std::to_string(minArea));
    }
    bool stableWeight(int weight, int diff) override
    {
        return record("stableWeight " + std::to_string(weight) + " " + std::to_string(diff));
    }
    bool changingWeight(int diff) override { return record("changingWeight " + std::to_string(diff)); }
    void unstableWeight() override { record("unstableWeight"); }
    // The expected lines show a true flag written as 1 and false as 0, e.g. notifyInvalid(true)
    // gives "invalidWeight 1".
    bool invalidWeight(bool overload) override { return record(joined("invalidWeight ", overload)); }
    void outOfUse(bool blocked) override { record(joined("outOfUse ", blocked)); }
    void occupied(bool occupied) override { record(joined("occupied ", occupied)); }
    void notifyExitBeltFull() override { record("notifyExitBeltFull"); }
    // Records only barcode, weight, count and the number of ranges and ignores the unnamed flags,
    // so two calls that differ in a flag produce identical lines.
    bool validArticle(const std::string& barcode, bool, bool, int weight, const std::string&,
                      StaticWeightToleranceType, bool, bool, unsigned count, bool, bool, unsigned,
                      const std::vector<WeightRangeMinMax>& ranges) override
    {
        return record("validArticle " + barcode + " " + std::to_string(weight) + " " + std::to_string(count) + " " +
                      std::to_string(ranges.size()));
    }
    bool controlBelt(int belt, std::string command) override
    {
        return record("controlBelt " + std::to_string(belt) + " " + command);
    }
    bool help(bool on) override { return record(joined("help ", on)); }

private:
    // Appends the line to the shared transcript and reports success to the caller.
    bool record(const std::string& line)
    {
        m_t.add(line);
        return true;
    }
    Transcript& m_t;
};

TEST(FlowLogicAdapterTest, AdaptersForwardWhatTheFlowLogicUses)
{
    ScopedLogDirectory logs;
    Transcript t;
    RecordingFront front(t);
    flowLogic::LightCurtainObserver curtain(front);
    flowLogic::StableWeightObserver weights(front);
    flowLogic::SystemStatusObserver system(front);
    flowLogic::ExitLogicObserver exit(front);
    // All five adapters feed the same front, so the transcript holds their calls in the order they
    // were made.
    flowLogic::FlowLogicController controller(front);
    struct Case
    {
        const char* name;
        std::function<void()> call;
        Lines expected;
    };
    // Two ranges, so each forwarded validArticle line ends in "2".
    const std::vector<WeightRangeMinMax> ranges{{1, 2}, {3, 4}};
    const std::vector<Case> cases = {
        {"object enter", [&] { curtain.notifyObjectEnter(2); }, {"lightCurtainEnter"}},
        {"object leave", [&] { curtain.notifyObjectLeave(2, 40); }, {"lightCurtainLeave"}},
        {"object details", [&] { curtain.notifyObjectDetails(1, 120, 5, 6, 3000, 7); }, {"lightCurtainDetails 120 3000"}},
        {"contour, height, rolling article",
         [&] {
             curtain.notifyContourStored(1, "a", "b");
             curtain.notifyArticleHeightInfo(1, 5);
             curtain.notifyRollingArticleDetected(1);
         },
         {}},
        {"stable", [&] { weights.notifyStable(500, 20, {1}, {2}); }, {"stableWeight 500 20"}},
        {"changing", [&] { weights.notifyChanging(-7); }, {"changingWeight -7"}},
        {"unstable", [&] { weights.notifyUnstable(); }, {"unstableWeight"}},
        {"invalid", [&] { weights.notifyInvalid(true); }, {"invalidWeight 1"}},
        {"system blocked then free",
         [&] {
             system.notifySystemBlocked(true);
             system.notifySystemBlocked(false);
         },
         {"outOfUse 1", "outOfUse 0"}},
        {"status and firmware reports", [&] { system.notifyFirmwareVersion("Scale", "1.0"); }, {}},
        {"exit occupied", [&] { exit.occupied(true); }, {"occupied 1"}},
        {"exit belt full, whatever the flag", [&] { exit.notifyExitBeltFull(false); }, {"notifyExitBeltFull"}},
        {"exit belt and divider reports",
         [&] {
             exit.sessionExitBelt(ExitLogicTypes::BeltType(), "c", "r");
             exit.dividerArmMoved();
         },
         {}},
        {"valid article with and without attention",
         [&] {
             // This call and the next differ only in the attention flag before ranges, and both
             // still reach the front with the same recorded fields.
             controller.validArticle("40", false, true, 250, "x", StaticWeightToleranceType::MID, false, false, 2,
                                     false, false, 0, true, ranges);
             controller.validArticle("40", false, true, 250, "x", StaticWeightToleranceType::MID, false, false, 2,
                                     false, false, 0, false, ranges);
         },
         {"validArticle 40 250 2 2", "validArticle 40 250 2 2"}},
        {"control belt", [&] { controller.controlBelt(3, "High"); }, {"controlBelt 3 High"}},
        {"help", [&] { controller.help(true); }, {"help 1"}},
        {"nothing for the flow logic",
         [&] {
             controller.getArticleInfo("1");
             controller.remoteArticleCanceled("1", 1, "op");
             controller.systemRestart();
             controller.setHighestAPIVersion(4.0f);
         },
         {}},
    };
    // take() drains the transcript after each call, so a case's lines never leak into the next
    // one; the name labels any failure.
    for (const Case& c : cases)
    {
        c.call();
        EXPECT_EQ(c.expected, t.take()) << c.name;
    }
    // Pre-filled with one range so that the empty result proves the call clears the vector rather
    // than leaving it untouched.
    std::vector<WeightRangeMinMax> none{{5, 6}};
    controller.getCalculatedWeightRanges("1", none);
    EXPECT_TRUE(none.empty()) << "before init there are no ranges";
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
