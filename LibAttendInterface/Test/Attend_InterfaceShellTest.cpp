/*
 * Runs Attend_Interface with no configuration and no server: its name, init, start and stop for
 * two system types with every collaborator set to null, control requests made while unconnected,
 * and the flow, exit and hardware-status interfaces with the values they report before any link
 * exists. Each test opens a ScopedLogDirectory before it builds the module.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibAttendInterface/Source/Attend_Interface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

TEST(Attend_InterfaceShellTest, Name)
{
    test::ScopedLogDirectory logs;
    Attend_Interface attend;
    EXPECT_EQ("Attend_Interface", Attend_Interface::name());
    // The addresses are compared, so getName() must hand back the very string that name() returns,
    // not an equal copy.
    EXPECT_EQ(&Attend_Interface::name(), &attend.getName());
}

// Wired as the application wires it; each pass is a new module.
TEST(Attend_InterfaceShellTest, LifecycleSucceedsTwice)
{
    test::ScopedLogDirectory logs;
    for (const char* systemType : {"ZK", "QB"})
    {
        // Held through the Module base, so init, start and stop go through the base as the
        // application calls them.
        std::unique_ptr<Module> module(new Attend_Interface());
        Attend_Interface& attend = static_cast<Attend_Interface&>(*module);
        attend.setConfigurationInterface(nullptr);
        attend.setFlowLogicControlInterface(nullptr);
        attend.addAttendObserverInterface(nullptr);
        // init is expected to return true even though each collaborator was set to null.
        EXPECT_TRUE(module->init(systemType));
        module->start();
        module->stop();
    }
}

// The bool requests answer true even while no server is connected.
TEST(Attend_InterfaceShellTest, ControlInterfaceDropsEveryEvent)
{
    test::ScopedLogDirectory logs;
    Attend_Interface attend;
    AttendControlInterface* c = attend.getAttendControlInterface();
    ASSERT_NE(nullptr, c);
    // The third argument is the number of ports. Nothing listens on this address, yet true is
    // still expected.
    EXPECT_TRUE(c->setAddress("127.0.0.1", 65003, 5));
    EXPECT_TRUE(c->signOn());
    EXPECT_TRUE(c->signOff());
    EXPECT_TRUE(c->help());
    EXPECT_TRUE(c->helpEnd());
    EXPECT_TRUE(c->ageAccepted());
    EXPECT_TRUE(c->removeArticle("1"));
    EXPECT_TRUE(c->validArticle("1", false, 0, "Milk", "", false, false, 1, false, false, 0, false,
                                std::vector<WeightRangeMinMax>{{100, 120}}));
    EXPECT_TRUE(c->resumeAttend());
    EXPECT_TRUE(c->attendantWeightAccepted());
    // These requests return nothing, so the test only requires that each returns without a
    // connection.
    c->startSession("R1");
    c->paySession();
    c->abortPaySession();
    c->endSession(AttendControlInterface::CARD);
    c->cashierEnter();
    c->cashierEnd();
    c->abortAttend();
    c->posStatus("printer", AttendControlInterface::WARN, "paper low");
}

TEST(Attend_InterfaceShellTest, ObserversAndStatus)
{
    test::ScopedLogDirectory logs;
    Attend_Interface attend;

    FlowLogicObserverInterface* flow = attend.getFlowLogicObserverInterface();
    ASSERT_NE(nullptr, flow);
    flow->reportMode(ModeType::CASHIER);
    flow->error(ErrorType::SCAN);

    ExitLogicObserverInterface* exit = attend.getExitLogicObserverInterface();
    ASSERT_NE(nullptr, exit);
    exit->sessionExitBelt(ExitLogicTypes::BOTTOM_RIGHT, "C1", "R1");

    HardwareStatusInterface* status = attend.getHardwareStatusInterface();
    ASSERT_NE(nullptr, status);
    // With no link, the status has no device names, an OK type for the empty name and an empty
    // firmware version.
    EXPECT_EQ("HalvekServer", status->getName());
    EXPECT_TRUE(status->getNames().empty());
    EXPECT_EQ(HardwareStatusType::OK, status->getHardwareStatus("").m_type);
    EXPECT_EQ("", status->getFirmwareVersion(""));
}

} // namespace
} // namespace sco
} // namespace zarn
