/*
 * Runs a full TestInterface module on a free local port and talks to it through a TestPeer socket,
 * so commands and notifications are checked as framed XML on the wire. The fixture sets the port
 * and optional allowed peers, wires the recorder as the scale, light curtain and control board
 * hooks, then initialises and starts the link; TearDown stops it. Notifications pushed through the
 * control interface are read back and acked one by one. Commands sent by the peer are answered
 * with ack or nak carrying their id. Unknown types and peers outside the allowed list lose their
 * connection.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibTestInterface/Source/TestInterface.h"
#include "LibTestInterface/Test/TestHookRecorder.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

typedef std::vector<std::pair<std::string, std::string>> Params;

class TestLinkTest : public ::testing::Test
{
protected:
    // A free port is taken on each start; ALLOWED_PEERS is set only when a list is given. The link
    // is initialised as system type QB and must report a non-zero listening port once started.
    void startLink(const std::string& allowedPeers = std::string())
    {
        configuration.set("TEST_INTERFACE", "SOCKET_PORT", std::to_string(nettest::freePort()));
        if (!allowedPeers.empty())
        {
            configuration.set("TEST_INTERFACE", "ALLOWED_PEERS", allowedPeers);
        }
        link.reset(new TestInterface());
        link->setConfigurationInterface(&configuration);
        link->setScaleTestInterface(&hooks);
        link->setLightCurtainTestInterface(&hooks);
        link->setControlboardMKIITestInterface(&hooks);
        ASSERT_TRUE(link->init("QB"));
        link->start();
        ASSERT_NE(0, link->getListeningPort());
    }
    // Stops only a link that was created; a test that fails before startLink leaves it null.
    void TearDown() override
    {
        if (link)
        {
            link->stop();
        }
    }
    // Reads the next framed message and answers it with an ack frame carrying its id. A null
    // result means nothing readable came, and it is returned without a reply.
    std::unique_ptr<pos::XmlMessage> readAndAck(nettest::TestPeer& peer)
    {
        std::unique_ptr<pos::XmlMessage> message = nettest::readMessage(peer);
        if (message)
        {
            peer.send(nettest::replyFrame(true, message->getId()));
        }
        return message;
    }

    test::ScopedLogDirectory logs;
    test::FakeConfigurationInterface configuration;
    testlink::HookRecorder hooks;
    std::unique_ptr<TestInterface> link;
};

// One control-interface call, and the message type and parameters it must produce on the wire.
struct Notification
{
    std::function<void(TestInterfaceControlInterface&)> send;
    std::string type;
    Params params;
};

TEST_F(TestLinkTest, EveryNotificationOnTheWire)
{
    startLink();
    nettest::TestPeer peer;
    ASSERT_TRUE(peer.connect(link->getListeningPort()));
    // Waits until the link has logged the connection, so notifications go out on a connection it
    // has registered.
    ASSERT_TRUE(nettest::eventually([&] { return logs.text().find("Connection status: 1") != std::string::npos; }));

    typedef TestInterfaceControlInterface& C;
    // Expected values are the text form on the wire. 5.0f becomes "5.0", SS_on becomes "true", and
    // the system status joins name and text as "ControlScale_1: no answer". Rows with list
    // payloads have no flat parameters and are checked node by node below.
    const std::vector<Notification> table = {
        {[](C c) { c.sendSystemState(TestLogicControlInterface::SYSTEM_MODE_TEST); }, "System state", {{"system_mode", "1"}}},
        {[](C c) { c.sendVersion(5.0f); }, "Version", {{"interface_version", "5.0"}}},
        {[](C c) { c.sendSensorState("s1", ControlBoardTypes::SS_on); }, "Photo sensor trigger", {{"sensor_id", "s1"}, {"triggered_state", "true"}}},
        {[](C c) { c.sendNirPicturePath("n.png"); }, "Nir picture path", {{"picture_path", "n.png"}}},
        {[](C c) { c.sendVisPicturePath("v.png"); }, "Vis picture path", {{"picture_path", "v.png"}}},
        {[](C c) { c.sendSpectrometerTemperatureStatus(true); }, "Nir temperature status", {{"temp_status", "true"}}},
        {[](C c) { c.sendCameraPicturePath("cam", "c.png"); }, "Camera picture path", {{"sensor_id", "cam"}, {"picture_path", "c.png"}}},
        {[](C c) { c.sendLightCurtainTriggerStatus("lc", false); }, "Light curtain trigger", {{"sensor_id", "lc"}, {"triggered_state", "false"}}},
        {[](C c) { c.sendLightCurtainContourPicturePath("k.png"); }, "Light curtain picture path", {{"picture_path", "k.png"}}},
        {[](C c) { c.sendStableWeight("ControlScale_1", 1234); }, "Stable weight", {{"scale_id", "ControlScale_1"}, {"stable_weight", "1234"}}},
        {[](C c) { c.sendScaleOverload("CertScale_1", true); }, "Scale overload", {{"scale_id", "CertScale_1"}, {"overload", "true"}}},
        {[](C c) { c.sendLineScannerBarcode("ls", "400"); }, "Line scanner barcode", {{"sensor_id", "ls"}, {"found_tunnel_barcode", "400"}}},
        {[](C c) { c.sendLineScannerDistance("ls", 2.5f); }, "Line scanner distance", {{"sensor_id", "ls"}, {"distance_from_wall", "2.5"}}},
        {[](C c) { c.sendLineScannerPicturePath("ls", "p"); }, "Line scanner picture path", {{"sensor_id", "ls"}, {"picture_path", "p"}}},
        {[](C c) { c.sendBarcodeReaderBarcode("br", "401"); }, "Barcode reader barcode", {{"sensor_id", "br"}, {"found_tunnel_barcode", "401"}}},
        {[](C c) { c.sendSystemStatus("ControlScale_1", HardwareStatus(1, "no answer", true), true); }, "System status",
         {{"status_details", "ControlScale_1: no answer"}, {"status_id", "COMM"}, {"system_blocked", "true"}}},
        {[](C c) { c.sendTimestamp("20261212"); }, "Available timestamp", {{"timestamp", "20261212"}}},
        {[](C c) { c.sendFirmwareVersions({{"b", "2"}, {"a", "1"}}); }, "Firmware versions", {}},
        {[](C c) { c.sendCashOperationFailure(pay::PayHWObserverInterface::CASH_OPERATION_FAILURE_JAM, "stuck"); },
         "Cash operation failure notification", {{"failure_id", "1"}, {"failure_details", "stuck"}}},
        {[](C c) { c.sendCurrencyAccepted(200, PayLogicTypes::MONEY_TYPE_NOTE, "EUR", 3); }, "Currency accepted",
         {{"denomination", "200"}, {"money_type", "2"}, {"currency", "EUR"}, {"number_of_units", "3"}}},
        {[](C c) { c.sendCurrencyDispensed(50, PayLogicTypes::MONEY_TYPE_COIN, "SEK", 2, PayLogicTypes::UNLOAD_VARIANT_EMPTY); },
         "Currency dispensed", {{"denomination", "50"}, {"money_type", "1"}, {"currency", "SEK"}, {"number_of_units", "2"}, {"unload_variant", "2"}}},
        {[](C c) { c.sendCurrencyRecycled(10, PayLogicTypes::MONEY_TYPE_COIN, "NOK", 9); }, "Currency recycled",
         {{"denomination", "10"}, {"money_type", "1"}, {"currency", "NOK"}, {"number_of_units", "9"}}},
        {[](C c) {
             c.sendInternalInventoryStructure({{PayLogicTypes::MONEY_TYPE_NOTE, 100, "EUR", 4}},
                                              {{500, PayLogicTypes::MONEY_TYPE_NOTE, "EUR"}}, {"EUR", "SEK", "NOK"});
         },
         "Internal inventory structure", {}},
        {[](C c) { c.sendPayHardwareStatusChangeNotification(PayLogicTypes::PAY_HARDWARE_STATUS_ERROR); },
         "Pay hardware status change", {{"status", "1"}}},
        {[](C c) { c.sendHWButtonPressed(LightTowerObserverInterface::HW_BUTTON_2); }, "HW button pressed", {{"light_tower_io_port", "2"}}},
    };
    // Guards the row count, so a new notification needs a new row here.
    ASSERT_EQ(25u, table.size());
    for (const Notification& row : table)
    {
        SCOPED_TRACE(row.type);
        // Each row is sent, read and acked before the next, so a message cannot be matched to the
        // wrong row.
        row.send(*link->getTestInterfaceControlInterface());
        std::unique_ptr<pos::XmlMessage> message = readAndAck(peer);
        ASSERT_TRUE(message);
        EXPECT_EQ(row.type, message->getType());
        for (const auto& p : row.params)
        {
            EXPECT_EQ(p.second, message->getStringParameter(p.first)) << p.first;
        }
        // Versions given as b then a arrive sorted by name: a at node 0, b at node 1, and no third
        // hw node.
        if (row.type == "Firmware versions")
        {
            EXPECT_EQ("a", message->getStringParameterAtNode(0, "hw", "name"));
            EXPECT_EQ("1", message->getStringParameterAtNode(0, "hw", "firmware_version"));
            EXPECT_EQ("b", message->getStringParameterAtNode(1, "hw", "name"));
            EXPECT_FALSE(message->getNodeValid(2, "hw"));
        }
        // Each list becomes its own block kind; only the first currency given, EUR, is marked
        // primary.
        if (row.type == "Internal inventory structure")
        {
            EXPECT_EQ("100", message->getStringParameterAtNode(0, "cash_inventory_block", "denomination"));
            EXPECT_EQ("4", message->getStringParameterAtNode(0, "cash_inventory_block", "number_of_units"));
            EXPECT_EQ("500", message->getStringParameterAtNode(0, "dropbox_inventory_block", "denomination"));
            EXPECT_EQ("true", message->getStringParameterAtNode(0, "currency_block", "primary"));
            EXPECT_EQ("SEK", message->getStringParameterAtNode(1, "currency_block", "name"));
            EXPECT_EQ("false", message->getStringParameterAtNode(1, "currency_block", "primary"));
            EXPECT_EQ("false", message->getStringParameterAtNode(2, "currency_block", "primary"));
        }
    }

    // A status type outside the list: logged, sent without status_id.
    link->getTestInterfaceControlInterface()->sendSystemStatus("X", HardwareStatus(7, "odd", false), false);
    std::unique_ptr<pos::XmlMessage> odd = readAndAck(peer);
    ASSERT_TRUE(odd);
    // getOptionalStringParameter returns the given default, so "not there" proves status_id is
    // absent.
    EXPECT_EQ("not there", odd->getOptionalStringParameter("status_id", "not there"));
    EXPECT_NE(std::string::npos, logs.text().find("Wrong system status type: 7"));
}

TEST_F(TestLinkTest, CommandsOverTheLinkAreAnsweredAndBadOnesClose)
{
    startLink();
    nettest::TestPeer peer;
    ASSERT_TRUE(peer.connect(link->getListeningPort()));

    pos::XmlMessage setWeight;
    setWeight.setType("Set weight");
    setWeight.setId(11);
    // Numbers set as integers travel as text and reach the scale hook as
    // setWeight(ControlScale_1,1500,2000).
    setWeight.setParameter("goal_weight", 1500);
    setWeight.setParameter("transition_duration", 2000);
    ASSERT_TRUE(peer.send(nettest::frameOf(setWeight)));
    std::unique_ptr<pos::XmlMessage> reply = nettest::readMessage(peer);
    ASSERT_TRUE(reply);
    EXPECT_EQ("ack", reply->getType());
    // The reply carries the request's id, 11.
    EXPECT_EQ(11, reply->getId());
    EXPECT_EQ(std::vector<std::string>{"setWeight(ControlScale_1,1500,2000)"}, hooks.calls());
    // The test link's traffic has its own log, apart from the POS's.
    EXPECT_TRUE(nettest::eventually(
        [&] { return logs.text(Logger::SERVICE_LOG).find("<type>Set weight</type>") != std::string::npos; }));
    EXPECT_EQ(std::string::npos, logs.text(Logger::COMM_LOG).find("Set weight"));

    // With the hook failing, the same request is answered nak instead of ack.
    hooks.answer = false;
    ASSERT_TRUE(peer.send(nettest::frameOf(setWeight)));
    reply = nettest::readMessage(peer);
    ASSERT_TRUE(reply);
    EXPECT_EQ("nak", reply->getType());

    // A type of the POS protocol outside the table: no reply, closed.
    ASSERT_TRUE(peer.send(nettest::requestFrame("Start session", 12)));
    // waitClosed needs the link to drop the socket; pending() holds the bytes the peer has not
    // read, which must not contain that text.
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_EQ(std::string::npos, peer.pending().find("ZARN_SCO"));

    // The next client is served.
    nettest::TestPeer next;
    // A close ends one client only: the listener keeps accepting, and the new client's Start test
    // flow lifts the status to OK.
    ASSERT_TRUE(next.connect(link->getListeningPort()));
    ASSERT_TRUE(next.send(nettest::requestFrame("Start test flow", 13)));
    reply = nettest::readMessage(next);
    ASSERT_TRUE(reply);
    EXPECT_EQ("ack", reply->getType());
    EXPECT_EQ(HardwareStatusType::OK, link->getHardwareStatusInterface()->getHardwareStatus("").m_type);
}

TEST_F(TestLinkTest, AClientOutsideTheAllowedPeersIsRefused)
{
    startLink("127.0.0.1");
    nettest::TestPeer outsider;
    ASSERT_TRUE(outsider.connect(link->getListeningPort(), "127.0.0.1", "127.0.0.2"));
    EXPECT_TRUE(outsider.waitClosed());
    EXPECT_NE(std::string::npos, logs.text().find("not an allowed peer"));

    nettest::TestPeer insider;
    ASSERT_TRUE(insider.connect(link->getListeningPort()));
    // Toggle service mode needs no hook, so its ack shows that the allowed client is served.
    ASSERT_TRUE(insider.send(nettest::requestFrame("Toggle service mode", 3)));
    std::unique_ptr<pos::XmlMessage> reply = nettest::readMessage(insider);
    ASSERT_TRUE(reply);
    EXPECT_EQ("ack", reply->getType());
}

} // namespace
} // namespace sco
} // namespace zarn
