/*
 * Exercises the ExitLogic module at its simplest. It checks the module's name, a full init, start
 * and stop cycle run twice, and that a never-initialised module's control and control-board
 * observer interfaces take every call. Each test only needs to finish without crashing, except
 * where it checks a result or the log.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LibExitLogic/Source/ExitLogic.h"
#include "LibExitLogic/Source/ExitLogicObserverInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

TEST(ExitLogicShellTest, NameIsTheClassName)
{
    test::ScopedLogDirectory logs;
    ExitLogic exitLogic;
    EXPECT_EQ("ExitLogic", ExitLogic::name());
    EXPECT_EQ(&ExitLogic::name(), &exitLogic.getName());
}

// Each pass is a new module, as after a restart of the application; the
// application initialises it with the system type.
TEST(ExitLogicShellTest, LifecycleSucceedsTwice)
{
    test::ScopedLogDirectory logs;
    ExitLogicObserverInterface observer;
    for (int pass = 0; pass < 2; ++pass)
    {
        // Held as a Module pointer, the way the application holds it, and cast back to ExitLogic
        // only to set the interfaces.
        std::unique_ptr<Module> module(new ExitLogic());
        ExitLogic& exitLogic = static_cast<ExitLogic&>(*module);
        exitLogic.setConfigurationInterface(nullptr);
        exitLogic.setControlBoardControlInterface(nullptr);
        exitLogic.setScoStatisticsInterface(nullptr);
        exitLogic.addExitLogicObserver(&observer);
        // init succeeds with every interface explicitly set to nullptr and one default observer
        // added.
        EXPECT_TRUE(module->init("QB"));
        module->start();
        module->stop();
    }
    // Each pass destroys its module when the unique_ptr leaves scope, so the log must contain the
    // destructor's message.
    EXPECT_NE(std::string::npos, logs.text().find("Destructor"));
}

// A module that was never initialised has no line, so both queries answer false and every command
// is accepted without effect.
TEST(ExitLogicShellTest, ControllerDropsCommandsAndRefusesSessions)
{
    test::ScopedLogDirectory logs;
    ExitLogic exitLogic;
    ExitLogicControlInterface* control = exitLogic.getExitLogicControlInterface();
    ASSERT_NE(nullptr, control);
    EXPECT_FALSE(control->isOkToStartSession("R-1"));
    EXPECT_FALSE(control->switchExitBelt());
    control->run();
    control->stop();
    control->startSession("R-1");
    control->endSession(true);
    control->setErrorFlag(true);
    control->setErrorFlag(false);
}

// Every board report is accepted without init, including a default-constructed machine
// configuration.
TEST(ExitLogicShellTest, ControlBoardObserverAcceptsEveryReport)
{
    test::ScopedLogDirectory logs;
    ExitLogic exitLogic;
    ControlBoardObserverInterface* observer = exitLogic.getControlBoardObserverInterface();
    ASSERT_NE(nullptr, observer);
    observer->notifySensorState(ControlBoardTypes::SI_exit_bottom_1_belt_end, ControlBoardTypes::SS_on);
    observer->notifyControlBoardStatus(ControlBoardTypes::SS_off);
    observer->notifyMachineConfiguration(ControlBoardTypes::MachineConfiguration());
    observer->notifyTemperature(20, 21, 30);
}

// The base observer's defaults are no-ops that can be called on a plain instance.
TEST(ExitLogicShellTest, ObserverDefaultsDoNothing)
{
    ExitLogicObserverInterface observer;
    observer.occupied(true);
    observer.sessionExitBelt(ExitLogicTypes::BOTTOM_RIGHT, "C-1", "R-1");
    observer.dividerArmMoved();
    observer.notifyExitBeltFull(false);
}

} // namespace
} // namespace sco
} // namespace zarn
