/*
 * Shell tests for WeightDatabase without a working implementation: its static name, init() failing
 * when no configuration is set, and the control and test interfaces answering safely while nothing
 * is connected. Each test opens its own ScopedLogDirectory so that log output can be checked or
 * discarded. Nothing here calls init() successfully, so every interface call reaches the wrapper
 * alone.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibWeightDatabase/Source/WeightDatabase.h"

namespace zarn {
namespace sco {
namespace {

TEST(WeightDatabaseShellTest, NameIsTheClassName)
{
    test::ScopedLogDirectory logs;
    WeightDatabase database(false);
    EXPECT_EQ("WeightDatabase", WeightDatabase::name());
    // Comparing addresses shows that getName() returns the same static string that name() returns,
    // not a copy.
    EXPECT_EQ(&WeightDatabase::name(), &database.getName());
}

// Without a configuration nothing is created, and the interfaces stay unconnected.
TEST(WeightDatabaseShellTest, InitWithoutConfigurationFails)
{
    test::ScopedLogDirectory logs;
    for (bool testMode : {false, true})
    {
        // The module is held through its Module base so that init(), start() and stop() go through
        // the base interface. The casts reach the WeightDatabase-only setters and accessors.
        std::unique_ptr<Module> module(new WeightDatabase(testMode));
        static_cast<WeightDatabase&>(*module).setConfigurationInterface(nullptr);
        EXPECT_FALSE(module->init("ZK"));
        EXPECT_EQ(nullptr, static_cast<WeightDatabase&>(*module).implementation());
        // start() and stop() after a failed init must still return normally while implementation()
        // is null.
        module->start();
        module->stop();
    }
    // The destructor log comes from the end of each loop iteration, where the unique_ptr destroys
    // the module.
    EXPECT_NE(std::string::npos, logs.text().find("Configuration interface has not been initialized"));
    EXPECT_NE(std::string::npos, logs.text().find("Destructor"));
}

TEST(WeightDatabaseShellTest, ControlInterfaceKnowsNoWeight)
{
    test::ScopedLogDirectory logs;
    WeightDatabase database(false);
    WeightDatabaseControlInterface* control = database.getWeightDatabaseControlInterface();
    ASSERT_NE(nullptr, control);

    // The caller's list is left as it was.
    std::vector<WeightDeviationType> weights(1);
    weights[0].weight = 500;
    weights[0].deviation = 20;
    // Without init, get() reports failure and leaves the caller's list unchanged rather than
    // clearing it.
    EXPECT_FALSE(control->get("7310865004703", weights));
    ASSERT_EQ(1u, weights.size());
    EXPECT_EQ(500, weights[0].weight);
    EXPECT_EQ(20, weights[0].deviation);

    // The update calls, session close and range update have no result to check; they only have to
    // return. The calls that do return something report false.
    control->update("7310865004703", 510);
    control->updateOutOfRange("7310865004703", 900);
    control->updateBulk({{"7310865004703", 505}, {"4006381333931", 12}});
    WeightRangeMinMax range;
    range.min = 480;
    range.max = 520;
    control->updatePOSWeightRanges("7310865004703", {range});
    control->closeSession();
    EXPECT_FALSE(control->remove("7310865004703"));
    EXPECT_FALSE(control->setAddress("127.0.0.1"));
    EXPECT_FALSE(control->statusIsOK());
}

TEST(WeightDatabaseShellTest, TestInterfaceIsTheSameWrapper)
{
    test::ScopedLogDirectory logs;
    WeightDatabase database(true);
    WeightDatabaseTestInterface* hook = database.getWeightDatabaseTestInterface();
    ASSERT_NE(nullptr, hook);
    // One object behind both faces.
    EXPECT_EQ(dynamic_cast<void*>(hook), dynamic_cast<void*>(database.getWeightDatabaseControlInterface()));
    hook->triggerDatabaseSynchronization("now");
    hook->triggerWeightRangeCalculator("now");
}

} // namespace
} // namespace sco
} // namespace zarn
