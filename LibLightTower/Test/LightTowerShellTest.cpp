/*
 * Tests LightTower when it runs with no configuration and no control board. Its name is the static
 * class name, init/start/stop succeed on two fresh modules in a row, and every control request is
 * dropped while event lookups return neutral values. The hardware-status interface reports one
 * device that is OK and not blocking, and a plain LightTowerObserverInterface accepts a button
 * press without doing anything.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LibLightTower/Source/LightTower.h"
#include "LibLightTower/Source/LightTowerObserverInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

typedef LightTowerControlInterface Tower;

TEST(LightTowerShellTest, NameIsTheClassName)
{
    test::ScopedLogDirectory logs;
    LightTower tower;
    // name() hands out one static string, and getName on an instance returns that same object,
    // which the address comparison checks.
    EXPECT_EQ("LightTower", LightTower::name());
    EXPECT_EQ(&LightTower::name(), &tower.getName());
}

// Each pass is a new module, as after a restart of the application; the
// application initialises it with the system type.
TEST(LightTowerShellTest, LifecycleSucceedsTwice)
{
    test::ScopedLogDirectory logs;
    LightTowerObserverInterface observer;
    for (int pass = 0; pass < 2; ++pass)
    {
        // Held through the Module base, so init, start, stop and destruction all go through the
        // base interface.
        std::unique_ptr<Module> module(new LightTower());
        LightTower& tower = static_cast<LightTower&>(*module);
        // Null interfaces are set explicitly; the lifecycle must still succeed.
        tower.setConfigurationInterface(nullptr);
        tower.setControlBoardControlInterface(nullptr);
        tower.addLightTowerObserver(&observer);
        EXPECT_TRUE(module->init("ZK"));
        module->start();
        module->stop();
    }
    // Destroying each module logs its destructor.
    EXPECT_NE(std::string::npos, logs.text().find("Destructor"));
}

TEST(LightTowerShellTest, ControlInterfaceDropsRequestsAndKnowsNoPattern)
{
    test::ScopedLogDirectory logs;
    LightTower tower;
    LightTowerControlInterface* control = tower.getLightTowerControlInterface();
    ASSERT_NE(nullptr, control);
    // None of these requests may fail or throw; they are dropped.
    control->lightOn(Tower::LIGHT_COLOR_RED_FLASH, Tower::LIGHT_TOWER_OPERATOR_POS);
    control->lightOff(Tower::LIGHT_TOWER_OPERATOR_SCO);
    control->setOptionalOutput(true, Tower::LIGHT_TOWER_OPERATOR_POS);
    control->setBell(true, Tower::LIGHT_TOWER_OPERATOR_SCO, 2);
    EXPECT_FALSE(control->setSerialPort("/dev/ttyS3"));
    Tower::SignallingEvent_t closed = static_cast<Tower::SignallingEvent_t>(3);
    // With no configuration the event maps to no colour change and to optional signal 0.
    EXPECT_EQ(Tower::LIGHT_COLOR_NOT_AFFECTED, control->getConfiguredColor(closed));
    EXPECT_EQ(0, control->getConfiguredOptionalSignal(closed));
}

TEST(LightTowerShellTest, HardwareStatusIsASingleOkDevice)
{
    test::ScopedLogDirectory logs;
    LightTower tower;
    HardwareStatusInterface* status = tower.getHardwareStatusInterface();
    ASSERT_NE(nullptr, status);
    EXPECT_EQ("LightTower", status->getName());
    // No device names are listed, yet a query with an empty name still returns a status.
    EXPECT_TRUE(status->getNames().empty());
    EXPECT_EQ(HardwareStatusType::OK, status->getHardwareStatus("").m_type);
    EXPECT_FALSE(status->getHardwareStatus("").m_block);
    // The firmware version is the fixed text "1.0.0".
    EXPECT_EQ("1.0.0", status->getFirmwareVersion(""));
}

TEST(LightTowerShellTest, ObserverDefaultDoesNothing)
{
    LightTowerObserverInterface observer;
    // Passes if the call returns; the default handler has no effect.
    observer.notifyHWButtonPressed(LightTowerObserverInterface::HW_BUTTON_2);
}

} // namespace
} // namespace sco
} // namespace zarn
