/*
 * Tests the Pay_Interface module shell while no payment server is connected. The tests cover its
 * name, init with and without a configuration interface, and how its control and hardware status
 * interfaces behave while unconnected. Each test creates a ScopedLogDirectory first, so the log
 * text can be searched afterwards.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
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
    // The instance accessor returns the same string object as the static one, so the two addresses
    // are equal.
    EXPECT_EQ(&Pay_Interface::name(), &pay.getName());
}

TEST(Pay_InterfaceShellTest, InitNeedsTheConfigurationAndLogsThePortAnyway)
{
    test::ScopedLogDirectory logs;
    Pay_Interface pay;
    // Without a configuration interface init returns false, but it has already logged that the
    // module is starting.
    EXPECT_FALSE(pay.init("ZK"));
    EXPECT_NE(std::string::npos, logs.text().find("Starting Pay_Interface module"));
    test::FakeConfigurationInterface configuration;
    pay.setConfigurationInterface(&configuration);
    EXPECT_TRUE(pay.init("ZK"));
    // The connection port is logged only once a configuration interface has been set and init
    // succeeds.
    EXPECT_NE(std::string::npos, logs.text().find("Started Pay_Interface module, connecting to port 65010"));
}

// Without a connection a relayed message is blocked (the POS gets a nak); the
// status is COMM with the configured block flag.
TEST(Pay_InterfaceShellTest, WithoutAServerRelaysAreBlockedAndTheStatusIsComm)
{
    test::ScopedLogDirectory logs;
    test::FakeConfigurationInterface configuration;
    configuration.set("PAY_INTERFACE", "BLOCK_AT_FAILURE", "1");
    Pay_Interface pay;
    pay.setConfigurationInterface(&configuration);
    ASSERT_TRUE(pay.init("QB"));
    PayControlInterface* control = pay.getPayControlInterface();
    pos::XmlMessage message;
    message.setType("Get cash inventory");
    // With no server connection the relay is refused and returns false.
    EXPECT_FALSE(control->relayMessage(message));
    // The test only runs these calls without a connection and does not check their results.
    control->sendNewStatisticsSessionId("S1");

    pay.getFlowLogicObserverInterface()->reportSessionState(SessionStateType::PAY);
    pay.getFlowLogicObserverInterface()->reportMode(ModeType::SCO);

    HardwareStatusInterface* status = pay.getHardwareStatusInterface();
    EXPECT_EQ("TormelServer", status->getName());
    EXPECT_TRUE(status->getNames().empty());
    // Any name, even "x", reports COMM, and the block flag follows BLOCK_AT_FAILURE set to "1"
    // above.
    EXPECT_EQ(HardwareStatusType::COMM, status->getHardwareStatus("x").m_type);
    EXPECT_EQ("No connection with Tormel Server", status->getHardwareStatus("").m_text);
    EXPECT_TRUE(status->getHardwareStatus("").m_block);
    EXPECT_EQ("", status->getFirmwareVersion("x"));
    // A non-empty name only adds this log line; the returned status is the same.
    EXPECT_NE(std::string::npos, logs.text().find("Hardware status should not be called with name"));
}

} // namespace
} // namespace sco
} // namespace zarn
