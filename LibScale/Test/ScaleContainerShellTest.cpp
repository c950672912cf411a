/*
 * Tests a ScaleContainer that has no configuration and so no scales. They check its name, repeated
 * init, start and stop in both modes, commands, hardware status and the test hook. Each test opens
 * a ScopedLogDirectory first, so the log text can be read back, as the lifecycle test does.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibScale/Source/ScaleContainer.h"
#include "LibScale/Source/ScaleInterface.h"
#include "LibScale/Source/ScaleTestInterface.h"

namespace zarn {
namespace sco {
namespace {

TEST(ScaleContainerShellTest, NameIsScaleNotTheClassName)
{
    test::ScopedLogDirectory logs;
    ScaleContainer scale(false);
    EXPECT_EQ("Scale", ScaleContainer::name());
    // Comparing addresses shows that getName returns a reference to the same object the static
    // name() returns, not a separate string.
    EXPECT_EQ(&ScaleContainer::name(), &scale.getName());
}

// Each pass is a new module, as after a restart of the application.
TEST(ScaleContainerShellTest, LifecycleSucceedsTwiceInEitherMode)
{
    test::ScopedLogDirectory logs;
    for (bool testMode : {false, true, false, true})
    {
        // The container is held through the Module base, so init, start and stop are called as a
        // generic module; the cast is only needed for the container's own setters.
        std::unique_ptr<Module> module(new ScaleContainer(testMode));
        ScaleContainer& scale = static_cast<ScaleContainer&>(*module);
        // A null configuration interface and a null observer are both accepted, and init still
        // returns true.
        scale.setConfigurationInterface(nullptr);
        scale.addScaleObserver(nullptr);
        EXPECT_TRUE(module->init("ZK"));
        module->start();
        module->stop();
    }
    // The log text covers all four passes: the test-mode line comes from the passes with true, and
    // the destructor line comes from each module freed at the end of a pass.
    const std::string text = logs.text();
    EXPECT_NE(std::string::npos, text.find("Scale is put in Test mode"));
    EXPECT_NE(std::string::npos, text.find("Destructor"));
}

TEST(ScaleContainerShellTest, CommandsFindNoScale)
{
    test::ScopedLogDirectory logs;
    ScaleContainer scale(false);
    ScaleInterface* commands = scale.getScaleInterface();
    ASSERT_NE(nullptr, commands);
    // With nothing configured no scale of either name exists, so every command returns false
    // instead of acting, and listScales is empty.
    EXPECT_FALSE(commands->setSerialPort("ControlScale_1", "/dev/ttyS0"));
    EXPECT_FALSE(commands->closeCurrentSerialPort("ControlScale_1"));
    EXPECT_FALSE(commands->tare("ControlScale_1"));
    EXPECT_FALSE(commands->secureTare("ControlScale_1"));
    EXPECT_FALSE(commands->setUnitPrice("ControlScale_1", 199));
    EXPECT_FALSE(commands->setWeightLogicStatus("ControlScale_1", WEIGHT_NOT_EMPTY));
    EXPECT_FALSE(commands->sendAutomaticWeighingCommand("ControlScale_1", ScaleInterface::ITEM_ON_SCALE));
    EXPECT_FALSE(commands->requestCertifiedWeight("CertScale_1"));
    EXPECT_TRUE(commands->listScales().empty());
}

TEST(ScaleContainerShellTest, HardwareStatusIsAnOkContainerWithoutParts)
{
    test::ScopedLogDirectory logs;
    ScaleContainer scale(false);
    HardwareStatusInterface* status = scale.getHardwareStatusInterface();
    ASSERT_NE(nullptr, status);
    EXPECT_EQ("Scale", status->getName());
    EXPECT_TRUE(status->getNames().empty());
    // A name the container does not know, even the empty one, still yields an OK status that does
    // not block.
    EXPECT_EQ(HardwareStatusType::OK, status->getHardwareStatus("ControlScale_1").m_type);
    EXPECT_FALSE(status->getHardwareStatus("").m_block);
    EXPECT_EQ("", status->getFirmwareVersion("ControlScale_1"));
}

TEST(ScaleContainerShellTest, TestHookExistsOnlyInTestModeAndKnowsNoScale)
{
    test::ScopedLogDirectory logs;
    ScaleContainer real(false);
    // Outside test mode the hook is null; only a container built with true returns one.
    EXPECT_EQ(nullptr, real.getScaleTestInterface());

    ScaleContainer simulated(true);
    ScaleTestInterface* hook = simulated.getScaleTestInterface();
    ASSERT_NE(nullptr, hook);
    EXPECT_FALSE(hook->setWeight("ControlScale_1", 1000, 300));
    EXPECT_FALSE(hook->setUnstable("ControlScale_1", 20, 2));
    EXPECT_TRUE(hook->listScales().empty());
}

} // namespace
} // namespace sco
} // namespace zarn
