/*
 * Tests ControlBoardContainer when no configuration and no boards are present. The tests cover its
 * name, repeated lifecycles in both modes, and commands that have no board to act on. They also
 * cover the default hardware status, the test hook that exists only in test mode, and observer
 * methods that do nothing by default. Each test captures its log output in a ScopedLogDirectory so
 * that log text can be checked.
 */
#include <map>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "LibControlBoard/Source/ControlBoardContainer.h"
#include "LibControlBoard/Source/ControlBoardMKIITestInterface.h"
#include "LibControlBoard/Source/ControlBoardObserverInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using namespace ControlBoardTypes;

TEST(ControlBoardContainerShellTest, NameIsTheClassName)
{
    test::ScopedLogDirectory logs;
    ControlBoardContainer board(false);
    EXPECT_EQ("ControlBoardContainer", ControlBoardContainer::name());
    // Comparing addresses shows that getName returns the same static string object as name(), not
    // a copy.
    EXPECT_EQ(&ControlBoardContainer::name(), &board.getName());
}

// Each pass is a new module, as after a restart of the application.
TEST(ControlBoardContainerShellTest, LifecycleSucceedsTwiceInEitherMode)
{
    test::ScopedLogDirectory logs;
    ControlBoardObserverInterface observer;
    // Alternates real and test mode so that each mode runs two full lifecycles.
    for (bool testMode : {false, true, false, true})
    {
        std::unique_ptr<Module> module(new ControlBoardContainer(testMode));
        ControlBoardContainer& board = static_cast<ControlBoardContainer&>(*module);
        // Even with no configuration interface, init is expected to succeed here.
        board.setConfigurationInterface(nullptr);
        board.addControlBoardObserver(&observer);
        EXPECT_TRUE(module->init("QB"));
        module->start();
        module->stop();
    }
    // The log proves that the destructor ran when the module was destroyed through its Module
    // pointer.
    EXPECT_NE(std::string::npos, logs.text().find("Destructor"));
}

TEST(ControlBoardContainerShellTest, CommandsFindNoBoard)
{
    test::ScopedLogDirectory logs;
    ControlBoardContainer board(false);
    ControlBoardControlInterface* control = board.getControlBoardControlInterface();
    ASSERT_NE(nullptr, control);
    // Nothing to fail on.
    EXPECT_TRUE(control->setSerialPort("/dev/ttyS1"));
    EXPECT_TRUE(control->closeCurrentSerialPort());
    // Nobody carries a command out.
    EXPECT_FALSE(control->setBeltSpeed(BI_infeed_belt, BS_high, 100));
    EXPECT_FALSE(control->setBeltSpeedAll(BS_zero, 100));
    EXPECT_FALSE(control->moveDividerArm(DA_left));
    EXPECT_FALSE(control->setLed(LI_led_1, LS_on));
    EXPECT_FALSE(control->moveReferenceArm(RA_up));
    EXPECT_FALSE(control->getLightIntensity());
    EXPECT_FALSE(control->setPowerControlStatus({{PC_output_1, true}}));
    EXPECT_FALSE(control->getPowerControlStatus());
    EXPECT_FALSE(control->getMotorOverloadStatus());
    EXPECT_FALSE(control->getTemperature());
    EXPECT_FALSE(control->getBeltMotorStatus());
    EXPECT_FALSE(control->setDigitalOutput({{DO_output_1, DS_on}}));
    EXPECT_FALSE(control->getDigitalOutputStatus());
    EXPECT_FALSE(control->getDigitalInputStatus());
    // The direction getters report unknown rather than false.
    EXPECT_EQ(DA_unknown, control->getDividerArmDirection());
    EXPECT_EQ(RA_unknown, control->getReferenceArmDirection());
}

TEST(ControlBoardContainerShellTest, HardwareStatusIsAnOkContainerWithoutBoards)
{
    test::ScopedLogDirectory logs;
    ControlBoardContainer board(false);
    HardwareStatusInterface* status = board.getHardwareStatusInterface();
    ASSERT_NE(nullptr, status);
    EXPECT_EQ("ControlBoard", status->getName());
    EXPECT_TRUE(status->getNames().empty());
    // A status query for a name that does not exist still gives OK, does not block, and returns an
    // empty firmware version.
    EXPECT_EQ(HardwareStatusType::OK, status->getHardwareStatus("1").m_type);
    EXPECT_FALSE(status->getHardwareStatus("1").m_block);
    EXPECT_EQ("", status->getFirmwareVersion("1"));
}

TEST(ControlBoardContainerShellTest, TestHookExistsOnlyInTestMode)
{
    test::ScopedLogDirectory logs;
    ControlBoardContainer real(false);
    EXPECT_EQ(nullptr, real.getControlBoardTestInterface());

    ControlBoardContainer simulated(true);
    ControlBoardMKIITestInterface* hook = simulated.getControlBoardTestInterface();
    ASSERT_NE(nullptr, hook);
    hook->setPhotoSensorState(SI_exit_bottom_1_belt_begin, SS_on);
    // The id -2, which the container tests use to bracket a pack of sensor changes, is accepted
    // without a board.
    hook->setPhotoSensorState(static_cast<SensorIdType>(-2), SS_off);
}

// Observers override only what they need; the rest does nothing.
TEST(ControlBoardContainerShellTest, ObserverDefaultsDoNothing)
{
    // The base class can be created directly because none of its notify methods is pure.
    ControlBoardObserverInterface observer;
    observer.notifySensorState(SI_infeed_belt, SS_off);
    observer.notifyControlBoardStatus(SS_on);
    observer.notifyMachineConfiguration(MachineConfiguration());
    observer.notifyLightIntensity(7);
    observer.notifyPowerControlStatus({{PC_output_2, false}});
    observer.notifyMotorOverloadStatus({{"Customer pack belt", true}});
    observer.notifyTemperature(1, 2, 3);
    observer.notifyBeltMotorStatus(std::set<BeltMotorStatus>{BeltMotorStatus()});
    observer.notifyDigitalOutputStatus({{"output 1", SS_on}});
}

} // namespace
} // namespace sco
} // namespace zarn
