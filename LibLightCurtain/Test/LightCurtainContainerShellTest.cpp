/*
 * Checks the light-curtain container when no curtain is configured. It covers the module name,
 * repeated init/start/stop cycles in normal and test mode, and the control, hardware-status and
 * test interfaces, each of which must answer harmlessly when it finds no curtain. Every test sends
 * its log to a scoped directory so the log text can be examined.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LibLightCurtain/Source/LightCurtainContainer.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

TEST(LightCurtainContainerShellTest, NameIsLightCurtainNotTheClassName)
{
    test::ScopedLogDirectory logs;
    LightCurtainContainer curtains(false);
    EXPECT_EQ("LightCurtain", LightCurtainContainer::name());
    // Comparing addresses shows that getName returns the very object that the static name()
    // returns, not a copy of it.
    EXPECT_EQ(&LightCurtainContainer::name(), &curtains.getName());
}

// Each pass is a new module, as after a restart of the application; the
// application initialises it with the system type.
TEST(LightCurtainContainerShellTest, LifecycleSucceedsTwiceInEitherMode)
{
    test::ScopedLogDirectory logs;
    // Alternating the modes twice shows that a second container can be built and run after the
    // first is destroyed, in either mode.
    for (bool testMode : {false, true, false, true})
    {
        std::unique_ptr<Module> module(new LightCurtainContainer(testMode));
        LightCurtainContainer& curtains = static_cast<LightCurtainContainer&>(*module);
        // Null configuration and observer pointers are accepted before init, and the lifecycle
        // still succeeds.
        curtains.setConfigurationInterface(nullptr);
        curtains.addLightCurtainObserver(nullptr);
        EXPECT_TRUE(module->init("QB"));
        module->start();
        module->stop();
    }
    // The constructor and destructor log lines confirm that each pass built and destroyed a
    // module.
    const std::string text = logs.text();
    EXPECT_NE(std::string::npos, text.find("CONSTRUCTOR"));
    EXPECT_NE(std::string::npos, text.find("Destructor"));
}

TEST(LightCurtainContainerShellTest, ControlInterfaceFindsNoSerialCurtain)
{
    test::ScopedLogDirectory logs;
    LightCurtainContainer curtains(false);
    LightCurtainInterface* control = curtains.getLightCurtainInterface();
    ASSERT_NE(nullptr, control);
    // With no controller to act on, both serial-port calls return false. The contour-sampling and
    // timestamp calls below must simply return.
    EXPECT_FALSE(control->closeCurrentSerialPort());
    EXPECT_FALSE(control->setSerialPort("/dev/ttyS2"));
    control->setContourDataSampling(1, true);
    control->setTimestamp("20261212_120000");
}

TEST(LightCurtainContainerShellTest, HardwareStatusIsAnOkContainerWithoutCurtains)
{
    test::ScopedLogDirectory logs;
    LightCurtainContainer curtains(false);
    HardwareStatusInterface* status = curtains.getHardwareStatusInterface();
    ASSERT_NE(nullptr, status);
    EXPECT_EQ("Light Curtain", status->getName());
    EXPECT_TRUE(status->getNames().empty());
    // Asking for an unknown id still gives an OK status that does not block, with an empty
    // firmware version.
    EXPECT_EQ(HardwareStatusType::OK, status->getHardwareStatus("1").m_type);
    EXPECT_FALSE(status->getHardwareStatus("1").m_block);
    EXPECT_EQ("", status->getFirmwareVersion("1"));
}

TEST(LightCurtainContainerShellTest, TestHookKnowsNoCurtain)
{
    test::ScopedLogDirectory logs;
    for (bool testMode : {false, true})
    {
        LightCurtainContainer curtains(testMode);
        LightCurtainTestInterface* hook = curtains.getLightCurtainTestInterface();
        ASSERT_NE(nullptr, hook);
        // In both modes, simulating anything for curtain 1 returns false because no such curtain
        // exists, and the void hooks must not fail.
        EXPECT_FALSE(hook->simulateObjectEnter(1));
        EXPECT_FALSE(hook->simulateObjectLeave(1));
        EXPECT_FALSE(hook->setObjectDetails(1, 120));
        hook->setContourDataPath("/tmp/contour");
        hook->simulateConnectionStatus(1, false);
        hook->simulateSelectedLines(1, 8);
        hook->simulateInactiveLines(1, 2);
    }
}

} // namespace
} // namespace sco
} // namespace zarn
