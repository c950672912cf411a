/*
 * Checks WeightLogic built by its default constructor: its name, a full init, start and stop cycle
 * through the Module base for both system types, scale reports that must reach no observer, and a
 * control interface that holds no sample yet.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibScale/Source/ScaleObserverInterface.h"
#include "LibWeightLogic/Source/StableWeightObserverInterface.h"
#include "LibWeightLogic/Source/WeightLogic.h"
#include "LibWeightLogic/Source/WeightLogicControlInterface.h"

namespace zarn {
namespace sco {
namespace {

// Fails the test on any report: the shell evaluates no weight.
class NoReportExpected : public StableWeightObserverInterface
{
public:
    void notifyStable(const int&, const int&, const std::vector<int>&, const std::vector<int>&) override
    {
        ADD_FAILURE() << "notifyStable";
    }
    void notifyChanging(const int&) override { ADD_FAILURE() << "notifyChanging"; }
    void notifyUnstable() override { ADD_FAILURE() << "notifyUnstable"; }
    void notifyInvalid(bool) override { ADD_FAILURE() << "notifyInvalid"; }
    void notifyWeightLogicStatus(WeightLogicStatus_t) override { ADD_FAILURE() << "notifyWeightLogicStatus"; }
};

// name() returns one static string, and getName of an instance refers to that same object, as the
// address comparison checks.
TEST(WeightLogicShellTest, Name)
{
    test::ScopedLogDirectory logs;
    WeightLogic weightLogic;
    EXPECT_EQ("WeightLogic", WeightLogic::name());
    EXPECT_EQ(&WeightLogic::name(), &weightLogic.getName());
}

// Each pass builds a new module through a Module pointer; the cast reaches the WeightLogic setter,
// and init must succeed with a null configuration interface.
TEST(WeightLogicShellTest, LifecycleSucceedsTwice)
{
    test::ScopedLogDirectory logs;
    for (const char* systemType : {"ZK", "QB"})
    {
        std::unique_ptr<Module> module(new WeightLogic());
        static_cast<WeightLogic&>(*module).setConfigurationInterface(nullptr);
        EXPECT_TRUE(module->init(systemType));
        module->start();
        module->stop();
    }
}

// Weight, weight and price from a second scale name, tare, overload and overload limit reports all
// go in after start; any observer call fails the test.
TEST(WeightLogicShellTest, ScaleReportsAreTakenWithoutReports)
{
    test::ScopedLogDirectory logs;
    WeightLogic weightLogic;
    NoReportExpected observer;
    weightLogic.addStableWeightObserver(&observer);
    ASSERT_TRUE(weightLogic.init("ZK"));
    weightLogic.start();

    ScaleObserverInterface* scale = weightLogic.getScaleObserverInterface();
    ASSERT_NE(nullptr, scale);
    scale->notifyWeight("ControlScale_1", 1000);
    scale->notifyWeightAndPrice("CertScale_1", 1000, 250);
    scale->notifyTare("ControlScale_1");
    scale->notifyOverload("ControlScale_1", true);
    scale->notifyOverloadLimit("ControlScale_1", 25000u);
    weightLogic.stop();
}

// Without init the latest weight is 0, and the history call empties both vectors although they
// held values of unequal length.
TEST(WeightLogicShellTest, ControlInterfaceHasNoSampleYet)
{
    test::ScopedLogDirectory logs;
    WeightLogic weightLogic;
    WeightLogicControlInterface* control = weightLogic.getWeightLogicControlInterface();
    ASSERT_NE(nullptr, control);
    EXPECT_EQ(0, control->getLatestRecordedWeight());
    std::vector<int> weights{1, 2};
    std::vector<int> times{3};
    control->getEmptyRawWeightIncreaseHistory(weights, times);
    EXPECT_TRUE(weights.empty());
    EXPECT_TRUE(times.empty());
    control->setStableWindowCount(15);
}

} // namespace
} // namespace sco
} // namespace zarn
