#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibPayInterface/Source/Pay_Interface.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace {

TEST(Pay_InterfaceShellTest, Name)
{
    test::ScopedLogDirectory logs;
    Pay_Interface pay;
    EXPECT_EQ("Pay_Interface", Pay_Interface::name());
    EXPECT_EQ(&Pay_Interface::name(), &pay.getName());
}

// Wired as the application wires it; each pass is a new module.
TEST(Pay_InterfaceShellTest, LifecycleSucceedsTwice)
{
    test::ScopedLogDirectory logs;
    for (const char* systemType : {"ZK", "QB"})
    {
        std::unique_ptr<Module> module(new Pay_Interface());
        Pay_Interface& pay = static_cast<Pay_Interface&>(*module);
        pay.setConfigurationInterface(nullptr);
        pay.setFlowLogicControlInterface(nullptr);
        pay.addPayObserverInterface(nullptr);
        EXPECT_TRUE(module->init(systemType));
        module->start();
        module->stop();
    }
}

// Nothing can reach a payment server yet: a relayed message is reported as
// blocked, so the POS link answers it with a nak.
TEST(Pay_InterfaceShellTest, RelayIsBlocked)
{
    test::ScopedLogDirectory logs;
    Pay_Interface pay;
    PayControlInterface* control = pay.getPayControlInterface();
    ASSERT_NE(nullptr, control);
    pos::XmlMessage message;
    message.setType("Start cash load");
    EXPECT_FALSE(control->relayMessage(message));
    control->sendNewStatisticsSessionId("S1");
}

TEST(Pay_InterfaceShellTest, ObserverAndStatus)
{
    test::ScopedLogDirectory logs;
    Pay_Interface pay;

    FlowLogicObserverInterface* flow = pay.getFlowLogicObserverInterface();
    ASSERT_NE(nullptr, flow);
    flow->reportSessionState(SessionStateType::PAY);
    flow->reportMode(ModeType::SCO);

    HardwareStatusInterface* status = pay.getHardwareStatusInterface();
    ASSERT_NE(nullptr, status);
    EXPECT_EQ("TormelServer", status->getName());
    EXPECT_TRUE(status->getNames().empty());
    EXPECT_EQ(HardwareStatusType::OK, status->getHardwareStatus("").m_type);
    EXPECT_EQ("", status->getFirmwareVersion(""));
}

} // namespace
} // namespace sco
} // namespace zarn
