// The POS link module over real loopback TCP: version negotiation and the
// output gate, extended error information, allowed peers and restart passes.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibFlowLogic/Test/FlowLogicHarness.h"
#include "LibLogger/Test/LogStamp.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibInterfaces/Source/NullScoStatisticsInterface.h"
#include "LibPOSInterface/Source/POS_Interface.h"
#include "LibPOSInterface/Test/POSLinkFakes.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using nettest::readMessage;

// Wraps raw parameter XML in the station's envelope, with the given interface version, id and
// type, as the POS would send it.
std::string frame(const std::string& type, const std::string& version, const std::string& parameters, int id)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>" + version +
           "</interface_version><message><id>" + std::to_string(id) + "</id><type>" + type + "</type><parameters>" +
           parameters + "</parameters></message></ZARN_SCO>";
}

std::string ack(int id)
{
    return nettest::replyFrame(true, id);
}

// Each test builds its own modules from one shared configuration. A key written by one makeModule
// call stays in place until a later call overwrites it.
class POSLinkServerTest : public ::testing::Test
{
protected:
    POSLinkServerTest() : m_scale(m_transcript), m_weightDatabase(m_transcript) {}

    // Writes the module's configuration and wires the fakes, but leaves init and start to the
    // caller. The restart signal raiser is replaced by one that does nothing, so a raised restart
    // has no effect on the test process.
    std::unique_ptr<POS_Interface> makeModule(uint16_t port, const std::string& outputBefore = "0",
                                              const std::string& allowed = "")
    {
        m_config.set("POS_INTERFACE", "POS_PORT", std::to_string(port));
        m_config.set("POS_INTERFACE", "OUTPUT_BEFORE_SET_HIGHEST_API_VERSION", outputBefore);
        m_config.set("POS_INTERFACE", "ALLOWED_PEERS", allowed);
        // A zero interval with one retry makes a failed bind end quickly.
        m_config.set("POS_INTERFACE", "SERVER_SOCKET_BIND_RETRY_INTERVAL_SECONDS", "0");
        m_config.set("POS_INTERFACE", "SERVER_SOCKET_BIND_RETRIES", "1");
        std::unique_ptr<POS_Interface> module(new POS_Interface());
        module->setConfigurationInterface(&m_config);
        module->setFlowLogicControlInterface(&m_flow);
        module->setScaleInterface(&m_scale);
        module->setWeightDatabaseControlInterface(&m_weightDatabase);
        module->setSystemMonitorControlInterface(&m_monitor);
        module->getIoController().setRestartSignalRaiser([](int) {});
        return module;
    }

    // Builds, inits and starts a module on a free port, again on another one
    // when the port was taken before the bind (the module then does not
    // listen); `port` is the port it listens on, 0 when no attempt did.
    // `chosen` sees each port before the module is built.
    std::unique_ptr<POS_Interface> startModule(uint16_t& port, const std::string& outputBefore = "0",
                                               const std::string& allowed = "", int attempts = 5,
                                               const std::function<void(uint16_t)>& chosen = {})
    {
        // Kept across attempts, so the module from a failed port can be stopped before the next
        // one is built.
        std::unique_ptr<POS_Interface> module;
        port = nettest::startOnFreePort(
            [&](uint16_t choice) {
                if (module)
                {
                    module->stop();
                }
                if (chosen)
                {
                    // Runs before the module is built, so the caller can occupy the port first.
                    chosen(choice);
                }
                module = makeModule(choice, outputBefore, allowed);
                if (!module->init("ZK"))
                {
                    return false;
                }
                module->start();
                return module->getIoController().getListeningPort() == choice;
            },
            attempts);
        return module;
    }

    // A module started on a free port, `port`, with `pos` connected and the
    // connection seen by the module.
    void startConnected(std::unique_ptr<POS_Interface>& module, nettest::TestPeer& pos, uint16_t& port,
                        const std::string& outputBefore = "0", const std::string& allowed = "")
    {
        module = startModule(port, outputBefore, allowed);
        ASSERT_NE(0, port);
        ASSERT_TRUE(pos.connect(port));
        // Waits until the module has registered the POS, so that the first exchange is not lost.
        ASSERT_TRUE(nettest::eventually([&] { return module->getIoController().getConnectionStatus(); }));
    }

    // Declared first, so it outlives the modules and the fakes that write to the log.
    test::ScopedLogDirectory m_logs;
    nettest::NegotiatedVersion m_version{1.8f};
    test::FakeConfigurationInterface m_config;
    test::Transcript m_transcript;
    test::FakeScale m_scale;
    test::FakeWeightDatabase m_weightDatabase;
    postest::FakeFlowLogic m_flow;
    postest::FakeSystemMonitor m_monitor;
};

TEST_F(POSLinkServerTest, PortOutsideSixteenBitsFailsInit)
{
    // Port 0, a port above 65535 and a negative port each make init fail. makeModule writes port
    // 1000, and the loop overwrites it before init.
    for (const char* port : {"0", "70000", "-1"})
    {
        SCOPED_TRACE(port);
        std::unique_ptr<POS_Interface> module = makeModule(1000);
        m_config.set("POS_INTERFACE", "POS_PORT", port);
        EXPECT_FALSE(module->init("ZK"));
    }
    std::unique_ptr<POS_Interface> module = makeModule(1000);
    // An out-of-range retry count also makes init fail, even with a valid port.
    m_config.set("POS_INTERFACE", "SERVER_SOCKET_BIND_RETRIES", "70000");
    EXPECT_FALSE(module->init("ZK"));
}

TEST_F(POSLinkServerTest, DefaultVersionOutsideTheListFallsBackAndInitSucceeds)
{
    std::unique_ptr<POS_Interface> module = makeModule(nettest::freePort());
    // 3.4 is not an accepted version, so init still succeeds and the highest version reads 1.8
    // afterwards.
    m_config.set("POS_INTERFACE", "DEFAULT_API_VERSION", "3.4");
    EXPECT_TRUE(module->init("ZK"));
    EXPECT_EQ(1.8f, pos::XmlMessage::getHighestAPIVersion());
    module->stop();
}

// A socket time-out that is no wait would drop the POS after every message.
TEST_F(POSLinkServerTest, ASocketTimeOutOfZeroOrLessTakesFiveSeconds)
{
    for (const char* timeout : {"0", "-3", "250"})
    {
        SCOPED_TRACE(timeout);
        std::unique_ptr<POS_Interface> module = makeModule(nettest::freePort());
        m_config.set("POS_INTERFACE", "SOCKET_TIMEOUT_MS", timeout);
        ASSERT_TRUE(module->init("ZK"));
        // Only a positive time-out is kept, as 250 is. Zero and -3 both give 5000 ms and log the
        // line checked below.
        const bool taken = std::string(timeout) == "250";
        EXPECT_EQ(taken ? 250u : 5000u, module->getIoController().getAckNakTimeoutMs());
        EXPECT_EQ(!taken, m_logs.text().find(std::string("SOCKET_TIMEOUT_MS ") + timeout + " is not a wait, 5000 taken") !=
                              std::string::npos);
        module->stop();
    }
}

// The module hands its statistics sink (a null one of its own when none was
// given) and its POS-interface observers to the proxy.
TEST_F(POSLinkServerTest, InitHandsTheStatisticsSinkAndTheObserversOn)
{
    // Observers added before init are handed to the proxy by init.
    postest::RecordingPOSObserver observer;
    std::unique_ptr<POS_Interface> module = makeModule(nettest::freePort());
    module->addPOSInterfaceObserver(&observer);
    ASSERT_TRUE(module->init("ZK"));
    ScoStatisticsInterface* own = module->getMessageProxy().getScoStatisticsInterface();
    // No sink was given, so the proxy receives a null statistics sink owned by the module.
    EXPECT_NE(nullptr, dynamic_cast<NullScoStatisticsInterface*>(own));
    EXPECT_EQ(std::vector<POSInterfaceObserverInterface*>{&observer},
              module->getMessageProxy().getPOSInterfaceObservers());
    // A second init keeps the same sink instead of creating another.
    ASSERT_TRUE(module->init("ZK"));
    EXPECT_EQ(own, module->getMessageProxy().getScoStatisticsInterface()) << "no second sink";
    module->stop();

    postest::RecordingPOSObserver sink;
    module = makeModule(nettest::freePort());
    // A sink given before init is passed to the proxy unchanged.
    module->setScoStatisticsInterface(&sink);
    ASSERT_TRUE(module->init("ZK"));
    EXPECT_EQ(&sink, module->getMessageProxy().getScoStatisticsInterface());
    module->stop();
}

// Output held until the POS negotiates, per connection; the version stays.
TEST_F(POSLinkServerTest, OutputGateAndVersionNegotiation)
{
    uint16_t port = 0;
    std::unique_ptr<POS_Interface> module;
    nettest::TestPeer pos;
    ASSERT_NO_FATAL_FAILURE(startConnected(module, pos, port));
    SystemStatusObserverInterface* status = module->getSystemStatusObserverInterface();
    // This status change would produce a message, but no output may go out before negotiation.
    status->notifyStatusChange("Scale_ControlScale_1", HardwareStatus(), false);
    EXPECT_EQ(nullptr, readMessage(pos, 300)) << "nothing unsolicited before negotiation";

    // An unsupported version: nak with its record, readable by id.
    ASSERT_TRUE(pos.send(frame("Set highest api version", "3.3", "<api_version>3.4</api_version>", 1)));
    std::unique_ptr<pos::XmlMessage> reply = readMessage(pos);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("nak", reply->getType());
    EXPECT_EQ(1, reply->getId());

    // 5.0 is accepted. The version is set for the whole process, and output to this connection is
    // opened.
    ASSERT_TRUE(pos.send(frame("Set highest api version", "3.3", "<api_version>5.0</api_version>", 2)));
    reply = readMessage(pos);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    EXPECT_EQ(5.0f, pos::XmlMessage::getHighestAPIVersion());
    EXPECT_EQ(2u, m_monitor.log.calls().size()) << "each negotiation asks for every status";

    // Asks for the record behind the nak of message 1. The module acks first, then sends the
    // record as its own message.
    ASSERT_TRUE(pos.send(frame("Get extended error information", "5.0", "<message_id>1</message_id>", 3)));
    reply = readMessage(pos);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    std::unique_ptr<pos::XmlMessage> info = readMessage(pos);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ("Extended error information", info->getType());
    EXPECT_EQ(200, info->getIntParameter("error_code"));
    // The record gives code 200, its description, and three opt_parameter nodes: the parameter
    // name, the refused value and the request type.
    EXPECT_EQ("Nak due to non supported interface version parameter", info->getStringParameter("description"));
    EXPECT_EQ("api_version", info->getStringParameterAtNode(0, "opt_parameter", "value"));
    EXPECT_EQ("3.4", info->getStringParameterAtNode(1, "opt_parameter", "value"));
    EXPECT_EQ("Set highest api version", info->getStringParameterAtNode(2, "opt_parameter", "value"));
    // Acking the record lets the module send its next message.
    ASSERT_TRUE(pos.send(ack(info->getId())));

    status->notifyStatusChange("Scale_ControlScale_1", HardwareStatus(HardwareStatusType::COMM, "lost", true), true);
    std::unique_ptr<pos::XmlMessage> system = readMessage(pos);
    ASSERT_NE(nullptr, system);
    EXPECT_EQ("System status", system->getType());
    // The details read "name: text", built from the source name and the status text.
    EXPECT_EQ("Scale_ControlScale_1: lost", system->getStringParameter("status_details"));
    EXPECT_EQ("COMM", system->getStringParameter("status_id"));
    EXPECT_TRUE(system->getBoolParameter("system_blocked"));
    ASSERT_TRUE(pos.send(ack(system->getId())));

    // A new connection is gated again; the negotiated version stays.
    pos.close();
    nettest::TestPeer again;
    ASSERT_TRUE(again.connect(port));
    ASSERT_TRUE(nettest::eventually([&] { return module->getIoController().getConnectionStatus(); }));
    // Negotiation is tracked per connection. The flag falls back to false for the new connection,
    // even though the version stays.
    ASSERT_TRUE(nettest::eventually([&] { return !module->getIoController().isHighestAPIVersionMessageReceived(); }));
    status->notifyStatusChange("Scale_ControlScale_1", HardwareStatus(), false);
    EXPECT_EQ(nullptr, readMessage(again, 300));
    EXPECT_EQ(5.0f, pos::XmlMessage::getHighestAPIVersion());
    module->stop();
}

TEST_F(POSLinkServerTest, OutputFlowsWithoutNegotiationWhenConfigured)
{
    // Output is allowed before negotiation, and the default version is 1.8.
    m_config.set("POS_INTERFACE", "DEFAULT_API_VERSION", "1.8");
    uint16_t port = 0;
    std::unique_ptr<POS_Interface> module;
    nettest::TestPeer pos;
    ASSERT_NO_FATAL_FAILURE(startConnected(module, pos, port, "1"));
    module->getSystemStatusObserverInterface()->notifyStatusChange("X", HardwareStatus(7, "odd", false), false);
    std::unique_ptr<pos::XmlMessage> system = readMessage(pos);
    ASSERT_NE(nullptr, system);
    EXPECT_EQ("X: odd", system->getStringParameter("status_details"));
    EXPECT_EQ("", system->getOptionalStringParameter("status_id", ""));
    // At 1.8, status_id and system_blocked are both left out. They only appear from 3.3.
    EXPECT_EQ("", system->getOptionalStringParameter("system_blocked", "")) << "not below 3.3";
    module->stop();
}

// The payment server's response relayed to the POS: the POS has one second to
// answer it, whatever the socket time-out; unanswered, the link is closed.
TEST_F(POSLinkServerTest, ARelayedResponseUnansweredForASecondClosesThePosLink)
{
    m_config.set("POS_INTERFACE", "DEFAULT_API_VERSION", "5.0");
    // The 60 s socket time-out would keep the link open far longer than the one-second window
    // being tested.
    m_config.set("POS_INTERFACE", "SOCKET_TIMEOUT_MS", "60000");
    uint16_t port = 0;
    std::unique_ptr<POS_Interface> module;
    nettest::TestPeer pos;
    ASSERT_NO_FATAL_FAILURE(startConnected(module, pos, port, "1"));
    pos::XmlMessage response;
    response.setType("Cash inventory");
    response.setId(77);
    module->getPayObserverInterface()->notifyMessageResponse(response);
    std::unique_ptr<pos::XmlMessage> relayed = readMessage(pos);
    ASSERT_NE(nullptr, relayed);
    EXPECT_EQ("Cash inventory", relayed->getType());
    EXPECT_EQ(77, relayed->getId());
    // Not acking the relayed message makes the module close the link well within 10 s, despite the
    // 60 s socket time-out.
    EXPECT_TRUE(pos.waitClosed(10000));
    // Timed on the server's own lines: from the send, logged before the
    // wait is armed, to the time-out.
    const long long waited = test::logSpanMs(m_logs.lines(), "Async send called: Cash inventory:77", "Ack/Nak timeout");
    // The bounds allow scheduling slack around the one-second wait, but stay far below the socket
    // time-out.
    EXPECT_GE(waited, 1000) << m_logs.text();
    EXPECT_LT(waited, 2500) << m_logs.text();
    module->stop();
}

TEST_F(POSLinkServerTest, StrangerIsClosedWhileThePOSKeepsItsLink)
{
    uint16_t port = 0;
    std::unique_ptr<POS_Interface> module;
    nettest::TestPeer pos;
    ASSERT_NO_FATAL_FAILURE(startConnected(module, pos, port, "1", "127.0.0.1"));
    nettest::TestPeer stranger;
    ASSERT_TRUE(stranger.connect(port, "127.0.0.1", "127.0.0.2"));
    EXPECT_TRUE(stranger.waitClosed());
    ASSERT_TRUE(pos.send(frame("Get session state", "1.8", "", 5)));
    std::unique_ptr<pos::XmlMessage> reply = readMessage(pos);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    std::unique_ptr<pos::XmlMessage> state = readMessage(pos);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ("Session state", state->getType());
    // The fake flow logic's state is not set in this test, and it is reported as CLOSED.
    EXPECT_EQ("CLOSED", state->getStringParameter("state"));
    module->stop();
}

// The process restarts in place: each pass builds, starts, stops and destroys
// the module; the port is free at once and no thread is left.
TEST_F(POSLinkServerTest, RestartPasses)
{
    uint16_t port = 0;
    // Taken before any module exists, so threads left behind by any pass would change the count.
    const int threadsBefore = nettest::threadCount();
    for (int pass = 0; pass < 3; ++pass)
    {
        SCOPED_TRACE(pass);
        std::unique_ptr<POS_Interface> module;
        // The first pass finds a free port. Later passes bind the same port right away, so each
        // stop must have released it.
        if (pass == 0)
        {
            module = startModule(port, "1");
            ASSERT_NE(0, port);
        }
        else
        {
            module = makeModule(port, "1");
            ASSERT_TRUE(module->init("ZK"));
            module->start();
        }
        nettest::TestPeer pos;
        ASSERT_TRUE(pos.connect(port));
        ASSERT_TRUE(pos.send(frame("Get weight security level", "5.0", "", 9)));
        std::unique_ptr<pos::XmlMessage> reply = readMessage(pos);
        ASSERT_NE(nullptr, reply);
        EXPECT_EQ("ack", reply->getType());
        std::unique_ptr<pos::XmlMessage> level = readMessage(pos);
        ASSERT_NE(nullptr, level);
        EXPECT_EQ("Weight security level", level->getType());
        EXPECT_EQ(6, level->getIntParameter("security_level"));
        module->stop();
        // The module is destroyed before counting, so its threads must be gone by the time the
        // destructor returns.
        module.reset();
        EXPECT_EQ(threadsBefore, nettest::threadCount());
    }
}

// A free port can still be taken between its choice and the module's bind
// (here by a listener put on it first): the module starts again on another
// port, and the POS reaches the module, not the other listener.
TEST_F(POSLinkServerTest, APortTakenBeforeTheBindIsLeftForAnother)
{
    std::unique_ptr<nettest::TestListener> other;
    uint16_t port = 0;
    // The listener is placed only on the first port chosen. The module's bind there fails, with
    // its single retry, and startOnFreePort moves on to another port.
    std::unique_ptr<POS_Interface> module = startModule(port, "1", "", 5, [&](uint16_t chosen) {
        if (!other)
        {
            other.reset(new nettest::TestListener(chosen));
        }
    });
    ASSERT_NE(nullptr, other);
    ASSERT_NE(0, port);
    // The module listens on a port other than the listener's, so the POS below reaches the module.
    EXPECT_NE(other->port(), port);
    nettest::TestPeer pos;
    ASSERT_TRUE(pos.connect(port));
    ASSERT_TRUE(pos.send(frame("Get weight security level", "5.0", "", 4)));
    std::unique_ptr<pos::XmlMessage> reply = readMessage(pos);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    module->stop();
}

} // namespace
} // namespace sco
} // namespace zarn
