/*
 * Tests FlowLogic on its own, without the test harness and without ever calling init where a state
 * machine would be needed. The tests cover four things: its name, a full init/start/stop lifecycle
 * under two system types with every neighbour interface null, the answers its control interface
 * gives with no state machine behind it, and that every observer adapter takes each kind of
 * report. Each test builds its own ScopedLogDirectory and FlowLogic, so no state passes between
 * tests, and the log text is read back to check what the module did.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibExitLogic/Source/ExitLogicObserverInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"
#include "LibLightCurtain/Source/LightCurtainObserverInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibWeightLogic/Source/StableWeightObserverInterface.h"

namespace zarn {
namespace sco {
namespace {

TEST(FlowLogicShellTest, Name)
{
    // Declared before the module so that, by reverse destruction order, it outlives it and still
    // captures whatever the module logs while being destroyed.
    test::ScopedLogDirectory logs;
    FlowLogic flowLogic;
    EXPECT_EQ("FlowLogic", FlowLogic::name());
    // Comparing addresses checks that getName hands back the very object name() returns, not an
    // equal copy.
    EXPECT_EQ(&FlowLogic::name(), &flowLogic.getName());
}

// Wired as the application wires it; each pass is a new module.
TEST(FlowLogicShellTest, LifecycleSucceedsTwice)
{
    test::ScopedLogDirectory logs;
    // Declared outside the loop so it outlives both modules that register it.
    FlowLogicObserverInterface observer;
    for (const char* systemType : {"ZK", "QB"})
    {
        // Held through the Module base so init, start and stop go through the base interface; the
        // cast is only there to reach the FlowLogic setters.
        std::unique_ptr<Module> module(new FlowLogic());
        FlowLogic& flowLogic = static_cast<FlowLogic&>(*module);
        // Every neighbour is left unwired, so the lifecycle must succeed with null interfaces
        // throughout.
        flowLogic.setConfigurationInterface(nullptr);
        flowLogic.setWeightDatabaseControlInterface(nullptr);
        flowLogic.setWeightLogicControlInterface(nullptr);
        flowLogic.setScaleInterface(nullptr);
        flowLogic.setControlBoardControlInterface(nullptr);
        flowLogic.setExitLogicControlInterface(nullptr);
        flowLogic.setServiceControlInterface(nullptr);
        flowLogic.setLightTowerControlInterface(nullptr);
        flowLogic.addFlowLogicObserver(&observer);
        EXPECT_TRUE(module->init(systemType));
        module->start();
        // Stop runs before the unique_ptr destroys the module at the end of the pass; the next
        // pass builds a fresh module for the other system type.
        module->stop();
    }
    // The destructor's log line shows the modules were torn down while the log directory was still
    // capturing.
    EXPECT_NE(std::string::npos, logs.text().find("Destructor"));
}

// Without a state machine the requests that need one are refused; the others
// give the answers every caller relies on.
TEST(FlowLogicShellTest, ControllerRefusesWhatNeedsTheStateMachine)
{
    test::ScopedLogDirectory logs;
    FlowLogic flowLogic;
    FlowLogicControlInterface* c = flowLogic.getFlowLogicControlInterface();
    ASSERT_NE(nullptr, c);
    const std::vector<WeightRangeMinMax> ranges{{100, 120}};
    // The name is streamed into each failure message, so a wrong answer identifies the request
    // that gave it.
    struct Case
    {
        const char* name;
        std::function<bool()> call;
        bool expected;
    };
    // The expected column records which requests are refused without a state machine (false) and
    // which are answered true regardless, such as abortNonBarcoded, resume and abort, while
    // nonBarcoded and validArticle are refused.
    const std::vector<Case> cases = {
        {"startSessionRequest", [&] { return c->startSessionRequest("R1"); }, false},
        {"paySessionRequest", [&] { return c->paySessionRequest(); }, false},
        {"abortPaySessionRequest", [&] { return c->abortPaySessionRequest(); }, false},
        {"endSessionRequest", [&] { return c->endSessionRequest(); }, false},
        {"cashierEnterRequest", [&] { return c->cashierEnterRequest(); }, false},
        {"cashierEndRequest", [&] { return c->cashierEndRequest(); }, false},
        {"learningEnterRequest", [&] { return c->learningEnterRequest("a", "b", 1); }, false},
        {"learningEndRequest", [&] { return c->learningEndRequest(); }, false},
        {"manualCalibrationEnterRequest", [&] { return c->manualCalibrationEnterRequest(); }, false},
        {"manualCalibrationEndRequest", [&] { return c->manualCalibrationEndRequest(); }, false},
        {"resetManualCalibrationRequest", [&] { return c->resetManualCalibrationRequest(); }, false},
        {"loadSessionRequest", [&] { return c->loadSessionRequest(); }, false},
        {"abortLoadSessionRequest", [&] { return c->abortLoadSessionRequest(); }, false},
        {"unloadSessionRequest", [&] { return c->unloadSessionRequest(); }, false},
        {"abortUnloadSessionRequest", [&] { return c->abortUnloadSessionRequest(); }, false},
        {"payFailRequest", [&] { return c->payFailRequest(); }, false},
        {"resumePayFailToClosedSessionRequest", [&] { return c->resumePayFailToClosedSessionRequest(); }, false},
        {"nonBarcoded", [&] { return c->nonBarcoded(); }, false},
        {"abortNonBarcoded", [&] { return c->abortNonBarcoded(); }, true},
        {"validArticle",
         [&] {
             return c->validArticle("7310865004703", false, false, 0, "Milk", StaticWeightToleranceType::NONE, false,
                                    false, 1, false, false, 0, false, ranges);
         },
         false},
        {"resume", [&] { return c->resume(); }, true},
        {"invalidArticle", [&] { return c->invalidArticle("1"); }, true},
        {"articleSelected", [&] { return c->articleSelected("1", 1); }, true},
        {"removeArticle", [&] { return c->removeArticle("1"); }, true},
        {"weightPricedArticleConfirmed", [&] { return c->weightPricedArticleConfirmed("1", 1); }, true},
        {"attendantWeightAccepted", [&] { return c->attendantWeightAccepted("1"); }, false},
        {"abort", [&] { return c->abort(); }, true},
        {"infeedBeltPause", [&] { return c->infeedBeltPause(); }, false},
        {"infeedBeltContinue", [&] { return c->infeedBeltContinue(); }, false},
        {"startAllBelts", [&] { return c->startAllBelts(); }, false},
        {"stopAllBelts", [&] { return c->stopAllBelts(); }, false},
        {"controlBelt", [&] { return c->controlBelt(0, "High"); }, false},
        {"moveDividerArm", [&] { return c->moveDividerArm(); }, false},
        {"ageAccepted", [&] { return c->ageAccepted(18); }, true},
        {"help", [&] { return c->help(true); }, true},
        {"signedOn", [&] { return c->signedOn(true); }, true},
        {"pauseTunnelProcessing", [&] { return c->pauseTunnelProcessing(true); }, false},
        {"startTunnelProcessing", [&] { return c->startTunnelProcessing(); }, false},
        {"setWeightSecurityLevel", [&] { return c->setWeightSecurityLevel(SecurityLevelParametersType(), false); },
         false},
    };
    for (const Case& each : cases)
    {
        EXPECT_EQ(each.expected, each.call()) << each.name;
    }

    // These calls return nothing; the test only requires that they come back without throwing or
    // crashing.
    c->cancelValidArticle("1");
    c->systemRestart();
    c->getArticleInfo("1");
    c->setHighestAPIVersion(5.0f);
    c->remoteArticleCanceled("1", 1, "op");
    std::vector<WeightRangeMinMax> calculated;
    c->getCalculatedWeightRanges("1", calculated);
    // With no state machine nothing is calculated, so the output vector stays empty.
    EXPECT_TRUE(calculated.empty());

    // Starts from values the getter is not expected to give, so the checks below show it
    // overwrites what the caller passed in rather than leaving it.
    SecurityLevelParametersType setting{0, true, 50, 1};
    c->getWeightSecurityLevel(setting);
    EXPECT_EQ(6, setting.level);
    EXPECT_FALSE(setting.totalWeightCheck);
    EXPECT_EQ(0, setting.randomCheckPercentage);
    EXPECT_EQ(6, setting.randomCheckLevel);
    EXPECT_EQ(ModeType::SCO, c->getMode());
    // Both values of the flag give CLOSED, so the answer does not depend on it here.
    EXPECT_EQ(SessionStateType::CLOSED, c->getSessionState(true));
    EXPECT_EQ(SessionStateType::CLOSED, c->getSessionState(false));
}

// Sends each adapter every notification it offers while no state machine exists; any throw or
// crash fails the test, and the log shows the blocked reports arrive in the order sent.
TEST(FlowLogicShellTest, ObserverAdaptersTakeEveryReport)
{
    test::ScopedLogDirectory logs;
    FlowLogic flowLogic;

    // Each adapter getter must return non-null even though init was never called.
    StableWeightObserverInterface* weights = flowLogic.getStableWeightObserverInterface();
    ASSERT_NE(nullptr, weights);
    weights->notifyStable(1000, 1000, {1000}, {30});
    weights->notifyChanging(5);
    weights->notifyUnstable();
    weights->notifyInvalid(true);
    weights->notifyWeightLogicStatus(WEIGHT_NO_EMPTY);

    LightCurtainObserverInterface* curtains = flowLogic.getLightCurtainObserverInterface();
    ASSERT_NE(nullptr, curtains);
    curtains->notifyObjectEnter(1);
    curtains->notifyObjectLeave(1, 200);
    curtains->notifyObjectDetails(1, 120, 5, 6, 3000, 7);
    curtains->notifyContourStored(1, "contour.txt", "contour.png");
    curtains->notifyArticleHeightInfo(1, 80);
    curtains->notifyRollingArticleDetected(1);

    ExitLogicObserverInterface* exit = flowLogic.getExitLogicObserverInterface();
    ASSERT_NE(nullptr, exit);
    exit->occupied(true);
    exit->sessionExitBelt(ExitLogicTypes::BOTTOM_LEFT, "C1", "R1");
    exit->dividerArmMoved();
    exit->notifyExitBeltFull(false);

    SystemStatusObserverInterface* system = flowLogic.getSystemStatusObserverInterface();
    ASSERT_NE(nullptr, system);
    system->notifyStatusChange("Scale_ControlScale_1", HardwareStatus(1, "Communication failure", true), true);
    system->repeatStatusNotOk("Scale_ControlScale_1", HardwareStatus(1, "Communication failure", true), true);
    system->notifyFirmwareVersion("Scale_ControlScale_1", "1.0");
    system->notifySystemBlocked(true);
    system->notifySystemBlocked(false);

    const std::string text = logs.text();
    // The search for the unblocked report starts at the blocked one, so a log showing 0 before 1
    // fails the check.
    const size_t blocked = text.find("In FlowLogic notifySystemBlocked: 1");
    ASSERT_NE(std::string::npos, blocked);
    EXPECT_NE(std::string::npos, text.find("In FlowLogic notifySystemBlocked: 0", blocked));
}

} // namespace
} // namespace sco
} // namespace zarn
