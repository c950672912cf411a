/*
 * Exercises POS_Interface on its own, with no collaborators wired in: its name accessor, init
 * refusing when every interface is null, each observer adapter taking reports, and the customer
 * display observer's readiness reports. Each test opens a ScopedLogDirectory before building the
 * module, and the last test reads that directory's captured log text to see what the module
 * reported. Most adapter calls assert only that they return; the getters' non-null results, init,
 * remoteAcceptWeight and the log lines are what is checked.
 */
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibPOSInterface/Source/POS_Interface.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace {

TEST(POS_InterfaceShellTest, Name)
{
    test::ScopedLogDirectory logs;
    POS_Interface pos;
    EXPECT_EQ("POS_Interface", POS_Interface::name());
    // Comparing addresses rather than text shows that getName returns a reference to the same
    // string that name() returns, not a copy.
    EXPECT_EQ(&POS_Interface::name(), &pos.getName());
}

// Wired as the application wires it but without a configuration: init
// refuses and the module stays inert; each pass is a new module.
TEST(POS_InterfaceShellTest, WithoutConfigurationInitFailsTwice)
{
    test::ScopedLogDirectory logs;
    for (const char* systemType : {"ZK", "QB"})
    {
        // Held through the Module base so that init and stop are reached through it, while the
        // setters need the concrete type.
        std::unique_ptr<Module> module(new POS_Interface());
        POS_Interface& pos = static_cast<POS_Interface&>(*module);
        pos.setConfigurationInterface(nullptr);
        pos.setFlowLogicControlInterface(nullptr);
        pos.setSystemMonitorControlInterface(nullptr);
        pos.setScaleInterface(nullptr);
        pos.setWeightDatabaseControlInterface(nullptr);
        pos.setLightCurtainInterface(nullptr);
        pos.setControlBoardControlInterface(nullptr);
        pos.setLightTowerControlInterface(nullptr);
        pos.setAttendControlInterface(nullptr);
        pos.setPayControlInterface(nullptr);
        pos.setArticleDatabaseControlInterface(nullptr);
        // Both system types must be refused while every interface is null.
        EXPECT_FALSE(module->init(systemType));
        // stop runs after the refused init, so it must cope with a module that never initialized;
        // the unique_ptr then deletes it through the Module pointer.
        module->stop();
    }
}

TEST(POS_InterfaceShellTest, ObserverAdaptersTakeEveryReport)
{
    test::ScopedLogDirectory logs;
    POS_Interface pos;

    FlowLogicObserverInterface* flow = pos.getFlowLogicObserverInterface();
    ASSERT_NE(nullptr, flow);
    flow->reportSessionState(SessionStateType::OPEN);
    flow->abuse(AbuseType::MISSTB, "7310865004703");
    flow->notifyTunnelProcessingStatusChange(HWControllerObserverInterface::PAUSED);

    ScaleObserverInterface* scale = pos.getScaleObserverInterface();
    ASSERT_NE(nullptr, scale);
    scale->notifyWeight("ControlScale_1", 1000);
    scale->notifyWeightAndPrice("CertScale_1", 1000, 250);
    scale->notifyTare("ControlScale_1");
    scale->notifyOverload("ControlScale_1", true);
    scale->notifyOverloadLimit("ControlScale_1", 25000u);

    SystemStatusObserverInterface* system = pos.getSystemStatusObserverInterface();
    ASSERT_NE(nullptr, system);
    system->notifyStatusChange("Scale_ControlScale_1", HardwareStatus(), false);
    system->notifySystemBlocked(true);

    ExitLogicObserverInterface* exit = pos.getExitLogicObserverInterface();
    ASSERT_NE(nullptr, exit);
    exit->dividerArmMoved();

    AttendObserverInterface* attend = pos.getAttendObserverInterface();
    ASSERT_NE(nullptr, attend);
    attend->remoteAcceptedAge("op", 18, AttendObserverInterface::ID);
    // This is the one adapter call with a result: with nothing wired, the weight acceptance must
    // be refused.
    EXPECT_FALSE(attend->remoteAcceptWeight("op", "7310865004703", "OK"));
    attend->remoteResume("op");

    PayObserverInterface* pay = pos.getPayObserverInterface();
    ASSERT_NE(nullptr, pay);
    pay->notifyMessageResponse(pos::XmlMessage());
    pay->notifyMessageAck(pos::XmlMessage());
    pay->notifyFirmwareVersion("TormelServer", "2.1");

    LightTowerObserverInterface* tower = pos.getLightTowerObserver();
    ASSERT_NE(nullptr, tower);
    tower->notifyHWButtonPressed(LightTowerObserverInterface::HW_BUTTON_1);

    ControlBoardObserverInterface* board = pos.getControlBoardObserverInterface();
    ASSERT_NE(nullptr, board);
    board->notifySensorState(ControlBoardTypes::SI_infeed_belt, ControlBoardTypes::SS_on);
    board->notifyControlBoardStatus(ControlBoardTypes::SS_off);
}

// The customer display's link: the station is ready for it only while that
// link is up, its queue is not full and the POS is not busy.
TEST(POS_InterfaceShellTest, KvdObserverReportsReadiness)
{
    test::ScopedLogDirectory logs;
    POS_Interface pos;
    KVDObserverInterface* kvd = pos.getKVDObserverInterface();
    ASSERT_NE(nullptr, kvd);
    // The steps run in order, and each expects the readiness that holds after all events so far:
    // BUSY after READY turns it false, and the READY that follows turns it true again.
    const struct
    {
        std::function<void()> event;
        bool ready;
    } steps[] = {
        {[&] { kvd->notifyConnectionActive(); }, true},
        {[&] { kvd->notifyPosStatus(KVDPOSStatus::READY); }, true},
        {[&] { kvd->notifyPosStatus(KVDPOSStatus::BUSY); }, false},
        {[&] { kvd->notifyPosStatus(KVDPOSStatus::READY); }, true},
        {[&] { kvd->notifyQueueFull(); }, false},
        {[&] { kvd->notifyQueueNotFull(); }, true},
        {[&] { kvd->notifyConnectionInactive(); }, false},
    };
    // This is where the log search starts. Moving it past each match makes every step find a line
    // it caused rather than an earlier one; if a step logs nothing new, find returns npos and the
    // assertion stops the test.
    std::size_t from = 0;
    for (const auto& step : steps)
    {
        step.event();
        const std::string expected = step.ready ? "Received kvdReady(true)" : "Received kvdReady(false)";
        const std::string text = logs.text();
        const std::size_t at = text.find("Received kvdReady(", from);
        ASSERT_NE(std::string::npos, at);
        // Only the text from the match onward, as long as the expected line, is compared, so
        // whatever follows on that log line is ignored.
        EXPECT_EQ(expected, text.substr(at, expected.size()));
        from = at + 1;
    }
}

} // namespace
} // namespace sco
} // namespace zarn
