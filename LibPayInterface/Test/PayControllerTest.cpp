/*
 * Tests how the pay controller filters messages by session state and tracks cash operations. A
 * fixture wires a recording sender, a message proxy, the controller, a flow-logic observer adapter
 * and a fake flow logic. Messages to the server go in through `handleMessageToPAY`. Messages from
 * the server go in through the proxy's receiver. The sender records what would be written, the
 * observer records what reaches the POS as strings, and the fake flow records the state calls made
 * on it. The tests cover the two gate tables in every state, acks that record or drop an
 * operation, the state a failure's resume returns to, and the handshake sent on each connect.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibPayInterface/Source/FlowLogicObserver.h"
#include "LibPayInterface/Source/PayController.h"
#include "LibPayInterface/Source/PayMessageProxy.h"
#include "LibPayInterface/Source/PayObserverInterface.h"
#include "LibPayInterface/Source/PaySender.h"
#include "LibPayInterface/Test/FakePayFlowLogic.h"

namespace zarn {
namespace sco {
namespace {

// Short alias so the gate tables below stay readable.
typedef SessionStateType S;

// Keeps each outgoing channel's messages in its own vector under one mutex; `writeOk` is what both
// relay calls report, so a test can make a relay count as unwritten.
class RecordingSender : public pay::PaySender
{
public:
    void send(pos::XmlMessage& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sent.push_back(message);
    }
    bool sendRelayOnly(pos::XmlMessage& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        relayed.push_back(message);
        return writeOk;
    }
    bool sendTestRelay(pos::XmlMessage& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Test relays are renumbered from 1000 up, the first being 1000 and the second 1001, so
        // they never share an id with the POS ids these tests use.
        message.setId(1000 + static_cast<int>(testRelayed.size()));
        testRelayed.push_back(message);
        return writeOk;
    }
    std::vector<pos::XmlMessage> sent;
    std::vector<pos::XmlMessage> relayed;
    std::vector<pos::XmlMessage> testRelayed;
    bool writeOk = true;

private:
    std::mutex m_mutex;
};

// Turns every notification into a string so a whole sequence can be compared in order: responses
// become "response <type>", acks "<type> <id>" such as "ack 40", and firmware "firmware
// <name>=<version>".
class RecordingObserver : public PayObserverInterface
{
public:
    void notifyMessageResponse(pos::XmlMessage message) override { events.push_back("response " + message.getType()); }
    void notifyMessageAck(pos::XmlMessage message) override
    {
        events.push_back(message.getType() + " " + std::to_string(message.getId()));
    }
    void notifyFirmwareVersion(const std::string& name, const std::string& version) override
    {
        events.push_back("firmware " + name + "=" + version);
    }
    std::vector<std::string> events;
};

// Builds a bare message with only a type and an id; the id defaults to 0.
pos::XmlMessage message(const std::string& type, int id = 0)
{
    pos::XmlMessage m;
    m.setType(type);
    m.setId(id);
    return m;
}

class PayFilterTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the proxy receives the controller's address
    // before the controller itself is constructed; the adapter then wraps the controller, and the
    // fake flow reports through the adapter.
    PayFilterTest() : proxy(sender, &controller), controller(proxy), adapter(controller), flow(adapter)
    {
        // The flow logic and the observer can only be attached once every member exists.
        controller.setFlowLogicControlInterface(&flow);
        controller.addPayObserver(&observer);
    }
    // The socket is marked connected first, because without that the controller refuses everything
    // (see `NothingPassesWithoutTheConnection`).
    void connectIn(S state)
    {
        controller.handleSocketConnection(true);
        flow.enter(state);
    }
    // Feeds a message as if it came from the payment server and returns the receiver's result;
    // these tests read 0 as accepted and 1 as blocked or naked back to the server. The default id
    // 900 stays clear of the POS ids used here.
    int server(const std::string& type, int id = 900) { return (*proxy.getReceiver())(message(type, id)); }

    test::ScopedLogDirectory logs;
    RecordingSender sender;
    pay::PayMessageProxy proxy;
    pay::PayController controller;
    pay::FlowLogicObserver adapter;
    paytest::FakePayFlowLogic flow;
    RecordingObserver observer;
};

struct GateCase
{
    const char* type;
    std::vector<S> passIn;  // empty: every state
};

// All ten session states, so each gate entry is checked against every state and not only the ones
// it passes in.
const std::vector<S> kAllStates = {S::INITIATION, S::CLOSED, S::OPEN,  S::PAY,    S::ERROR,
                                   S::ABUSE,      S::AUTO_CALIBRATING, S::LOAD, S::UNLOAD, S::PAYFAIL};

// Linear search; the lists hold at most four states.
bool contains(const std::vector<S>& list, S state)
{
    for (S s : list)
        if (s == state)
            return true;
    return false;
}

// For each state, the controller is told the state directly and then asked about both directions;
// a table row passes when its list is empty or holds that state. Example: "Start cash load" passes
// in `CLOSED` but fails in `PAY`.
TEST_F(PayFilterTest, BothGatesOverTypeAndState)
{
    const std::vector<GateCase> toServer = {
        {"Get cash inventory", {}}, {"Get cash handler status", {}}, {"Get currencies", {}},
        {"Cash failure resume", {}}, {"Set highest api version", {}}, {"Delete databases and restart", {}},
        {"Get event log", {}}, {"Get pay system info", {}}, {"Administrator control", {}}, {"Configure", {}},
        {"Get transaction amounts", {}}, {"Get transaction details", {S::CLOSED}}, {"Drop box unloaded", {S::CLOSED}},
        {"Start cash load", {S::CLOSED}}, {"Start cash unload", {S::CLOSED}}, {"Manual load", {S::CLOSED}},
        {"Manual unload", {S::CLOSED}}, {"Start cash payment", {S::PAY}}, {"Start cash dispense", {S::PAY}},
        {"Set transaction amount total", {S::PAY}}, {"Stop cash operation", {S::PAY}},
        {"Cancel cash operation", {S::PAY, S::LOAD, S::UNLOAD}}, {"Get pay state", {S::PAYFAIL}} /* never */};
    const std::vector<GateCase> toPos = {
        {"Cash inventory", {}}, {"Cash handler status", {}}, {"Currencies", {}}, {"Cash operation failure", {}},
        {"System status", {}}, {"Event log", {}}, {"Pay system info", {}}, {"Transaction amounts", {}},
        {"Transaction details", {S::CLOSED}}, {"Full payment received", {S::PAY, S::ABUSE}},
        {"Payment handled", {S::PAY, S::ABUSE}}, {"Cash operation canceled", {S::PAY, S::ABUSE, S::LOAD, S::UNLOAD}},
        {"Unloading done", {S::UNLOAD}}, {"Firmware versions", {S::PAYFAIL}}, {"Pay state", {S::PAYFAIL}}};
    for (S state : kAllStates)
    {
        controller.reportSessionState(state);
        for (const GateCase& c : toServer)
        {
            // "Get pay state" is listed with `PAYFAIL` but is expected to fail in every state,
            // `PAYFAIL` included.
            const bool never = std::string(c.type) == "Get pay state";
            const bool expected = !never && (c.passIn.empty() || contains(c.passIn, state));
            EXPECT_EQ(expected, controller.checkStateForMessageToPAY(message(c.type)))
                << c.type << " in " << static_cast<int>(state);
        }
        for (const GateCase& c : toPos)
        {
            // These two types never pass the response gate; the receiver test below shows "Pay
            // state" answered with 1 and firmware versions reported separately.
            const bool never = std::string(c.type) == "Firmware versions" || std::string(c.type) == "Pay state";
            const bool expected = !never && (c.passIn.empty() || contains(c.passIn, state));
            EXPECT_EQ(expected, controller.checkStateForResponseFromPAY(message(c.type)))
                << c.type << " in " << static_cast<int>(state);
        }
    }
}

// Each connect sends "Set highest api version" with whatever version is set at that moment: 5.0 on
// the first connect and 3.3 on the second. The disconnect between them sends nothing, so exactly
// two messages are sent.
TEST_F(PayFilterTest, HandshakeOnEveryConnectCarriesTheVersionNegotiatedThen)
{
    // The version is a static of the message class, so it is restored before any assertion can end
    // the test early.
    const float previous = pos::XmlMessage::getHighestAPIVersion();
    ASSERT_TRUE(pos::XmlMessage::setHighestAPIVersion(5.0f));
    (*proxy.getReceiver()).notifyConnection(true);
    (*proxy.getReceiver()).notifyConnection(false);
    ASSERT_TRUE(pos::XmlMessage::setHighestAPIVersion(3.3f));
    (*proxy.getReceiver()).notifyConnection(true);
    pos::XmlMessage::setHighestAPIVersion(previous);
    ASSERT_EQ(2u, sender.sent.size());
    EXPECT_EQ("Set highest api version", sender.sent[0].getType());
    EXPECT_FLOAT_EQ(5.0f, sender.sent[0].getFloatParameter("api_version"));
    EXPECT_FLOAT_EQ(3.3f, sender.sent[1].getFloatParameter("api_version"));
    EXPECT_NE(std::string::npos, logs.text().find("Notify socket connection. isConnected=0"));
}

// Even a type that passes in every state is refused without a connection, and nothing about it is
// logged.
TEST_F(PayFilterTest, NothingPassesWithoutTheConnection)
{
    flow.enter(S::CLOSED);
    EXPECT_FALSE(controller.handleMessageToPAY(message("Get cash inventory", 3)));
    EXPECT_TRUE(sender.relayed.empty());
    EXPECT_EQ(std::string::npos, logs.text().find("Get cash inventory"));
}

// The ack under the load's id 40 records `CASH_LOAD`. Because that load is recorded, the resume
// after a failure returns to `LOAD`, and the later cancel ends it in `CLOSED` with no operation
// left.
TEST_F(PayFilterTest, LoadAckedThenFailureAndResumeBackToLoad)
{
    connectIn(S::CLOSED);
    EXPECT_TRUE(controller.handleMessageToPAY(message("Start cash load", 40)));
    EXPECT_EQ(S::LOAD, flow.state());
    ASSERT_EQ(1u, sender.relayed.size());
    EXPECT_EQ(40, sender.relayed[0].getId());
    controller.handleAckFromPAY(message("ack", 40));
    EXPECT_EQ(pay::PayController::CASH_LOAD, controller.getOngoingCashOperation());

    EXPECT_EQ(0, server("Cash operation failure"));
    EXPECT_EQ(S::PAYFAIL, flow.state());
    EXPECT_TRUE(controller.handleMessageToPAY(message("Cash failure resume", 41)));
    EXPECT_EQ(S::LOAD, flow.state());
    EXPECT_EQ(0, server("Cash operation canceled"));
    EXPECT_EQ(S::CLOSED, flow.state());
    EXPECT_EQ(pay::PayController::NO_CASH_OPERATION, controller.getOngoingCashOperation());
    EXPECT_EQ((std::vector<std::string>{"ack 40", "response Cash operation failure", "response Cash operation canceled"}),
              observer.events);
    // The fake flow sees the entry into load, the failure, the resume back into load, and the
    // abort, in that order.
    EXPECT_EQ((std::vector<std::string>{"load", "payFail", "load", "abortLoad"}), flow.calls());
}

// A nak aborts the load back to `CLOSED` and is still passed to the POS as "nak 50".
TEST_F(PayFilterTest, LoadNakedIsAbortedAndTheNakReachesThePos)
{
    connectIn(S::CLOSED);
    EXPECT_TRUE(controller.handleMessageToPAY(message("Start cash load", 50)));
    controller.handleAckFromPAY(message("nak", 50));
    EXPECT_EQ(S::CLOSED, flow.state());
    EXPECT_EQ(std::vector<std::string>{"nak 50"}, observer.events);
    // Without the ack no load was recorded: a failure then resume goes to CLOSED.
    EXPECT_TRUE(controller.handleMessageToPAY(message("Start cash load", 51)));
    EXPECT_EQ(0, server("Cash operation failure"));
    EXPECT_EQ(S::PAYFAIL, flow.state());
    EXPECT_TRUE(controller.handleMessageToPAY(message("Cash failure resume", 52)));
    EXPECT_EQ(S::CLOSED, flow.state());
}

// With the flow refusing every state change, the load is blocked before it is sent, and the log
// names the blocked message.
TEST_F(PayFilterTest, RefusedLoadIsBlockedAndNotSent)
{
    connectIn(S::CLOSED);
    flow.refuseAll(true);
    EXPECT_FALSE(controller.handleMessageToPAY(message("Start cash load", 60)));
    EXPECT_TRUE(sender.relayed.empty());
    EXPECT_NE(std::string::npos, logs.text().find("Message: Start cash load blocked in state: 1"));
}

// "Unloading done" ends a recorded unload in `CLOSED`; a second one then fails the response gate,
// which only passes it in `UNLOAD`.
TEST_F(PayFilterTest, UnloadEndsWithUnloadingDone)
{
    connectIn(S::CLOSED);
    EXPECT_TRUE(controller.handleMessageToPAY(message("Start cash unload", 70)));
    controller.handleAckFromPAY(message("ack", 70));
    EXPECT_EQ(pay::PayController::CASH_UNLOAD, controller.getOngoingCashOperation());
    EXPECT_EQ(0, server("Unloading done"));
    EXPECT_EQ(S::CLOSED, flow.state());
    // In CLOSED it is blocked: a nak to the server, nothing to the POS.
    EXPECT_EQ(1, server("Unloading done"));
    EXPECT_EQ((std::vector<std::string>{"ack 70", "response Unloading done"}), observer.events);
}

// "Payment handled" clears the recorded payment. A failure during a second, acked payment goes to
// `PAYFAIL`, and the resume returns to `PAY`.
TEST_F(PayFilterTest, PaymentRunsUntilHandledAndAFailureLeadsToPayFail)
{
    connectIn(S::PAY);
    EXPECT_TRUE(controller.handleMessageToPAY(message("Start cash payment", 80)));
    controller.handleAckFromPAY(message("ack", 80));
    EXPECT_EQ(pay::PayController::CASH_PAYMENT, controller.getOngoingCashOperation());
    EXPECT_EQ(0, server("Payment handled"));
    EXPECT_EQ(pay::PayController::NO_CASH_OPERATION, controller.getOngoingCashOperation());

    EXPECT_TRUE(controller.handleMessageToPAY(message("Start cash payment", 81)));
    controller.handleAckFromPAY(message("ack", 81));
    EXPECT_EQ(0, server("Cash operation failure"));
    EXPECT_EQ(S::PAYFAIL, flow.state());
    EXPECT_TRUE(controller.handleMessageToPAY(message("Cash failure resume", 82)));
    EXPECT_EQ(S::PAY, flow.state());
}

// A failure that arrives in `CLOSED` with no operation running is kept pending; the next "Start
// cash load" takes the flow to `PAYFAIL` instead of `LOAD` and clears the pending flag.
TEST_F(PayFilterTest, AFailureInClosedIsKeptForTheNextLoad)
{
    connectIn(S::CLOSED);
    EXPECT_EQ(0, server("Cash operation failure"));
    EXPECT_TRUE(controller.isCashOperationFailurePending());
    EXPECT_TRUE(controller.handleMessageToPAY(message("Start cash load", 90)));
    EXPECT_EQ(S::PAYFAIL, flow.state());
    EXPECT_FALSE(controller.isCashOperationFailurePending());
    // No pending message: the ack is passed on and records nothing.
    controller.handleAckFromPAY(message("ack", 90));
    EXPECT_EQ(pay::PayController::NO_CASH_OPERATION, controller.getOngoingCashOperation());
}

// The ack to the controller's own version message (id 95) is kept from the POS, while an ack under
// id 96, which has nothing pending, is passed on.
TEST_F(PayFilterTest, OwnAndApiVersionAcksStayAwayFromThePos)
{
    connectIn(S::CLOSED);
    EXPECT_TRUE(controller.handleMessageToPAY(message("Set highest api version", 95)));
    controller.handleAckFromPAY(message("ack", 95));
    EXPECT_TRUE(observer.events.empty());
    controller.handleAckFromPAY(message("ack", 96));
    EXPECT_EQ(std::vector<std::string>{"ack 96"}, observer.events);
}

// The relay could not be written: the load is aborted and the POS gets a nak.
TEST_F(PayFilterTest, AnUnwrittenRelayRevertsItsLoad)
{
    connectIn(S::CLOSED);
    // `sendRelayOnly` now returns false, so the relay counts as unwritten.
    sender.writeOk = false;
    EXPECT_FALSE(controller.handleMessageToPAY(message("Start cash load", 100)));
    EXPECT_EQ(S::CLOSED, flow.state());
    EXPECT_EQ((std::vector<std::string>{"load", "abortLoad"}), flow.calls());
    // The pending message was reset: a later ack with that id is just passed on.
    controller.handleAckFromPAY(message("ack", 100));
    EXPECT_EQ(pay::PayController::NO_CASH_OPERATION, controller.getOngoingCashOperation());
}

// The connection went down before the answer: it naks the load before it
// reports the loss, and the filter adds no second nak.
TEST_F(PayFilterTest, ALostConnectionNaksThePendingLoad)
{
    connectIn(S::CLOSED);
    EXPECT_TRUE(controller.handleMessageToPAY(message("Start cash load", 110)));
    EXPECT_EQ(S::LOAD, flow.state());
    controller.handleAckFromPAY(message("nak", 110));
    (*proxy.getReceiver()).notifyConnection(false);
    EXPECT_EQ(S::CLOSED, flow.state());
    EXPECT_EQ(std::vector<std::string>{"nak 110"}, observer.events);
    // Once disconnected, even an always-allowed request is refused.
    EXPECT_FALSE(controller.handleMessageToPAY(message("Get cash inventory", 111)));
}

// A test relay leaves nothing waiting for its answer, which never comes back:
// a POS answer under the test's own id records no load.
TEST_F(PayFilterTest, ATestRelayGoesUnderTheConnectionsIdAndLeavesNothingPending)
{
    connectIn(S::CLOSED);
    EXPECT_TRUE(controller.handleTestMessageToPAY(message("Start cash load", 120)));
    ASSERT_EQ(1u, sender.testRelayed.size());
    EXPECT_TRUE(sender.relayed.empty());
    // The test relay went out under id 1000, so an ack under the POS id 120 finds nothing pending
    // and records no load.
    controller.handleAckFromPAY(message("ack", 120));
    EXPECT_EQ(pay::PayController::NO_CASH_OPERATION, controller.getOngoingCashOperation());
}

// An unknown type and "Pay state" are both answered with 1, and the unknown type is logged. A
// firmware message with three "hw" blocks yields one notification per block, in block order.
TEST_F(PayFilterTest, ReceiverAnswersUnknownPayStateAndFirmwareVersions)
{
    connectIn(S::CLOSED);
    EXPECT_EQ(1, server("Cash inventory report"));
    EXPECT_NE(std::string::npos, logs.text().find("Unknown message received from Gantrel : Cash inventory report"));
    EXPECT_EQ(1, server("Pay state"));
    pos::XmlMessage firmware = message("Firmware versions", 5);
    for (const char* name : {"a", "b", "c"})
    {
        auto& block = firmware.setNode("hw");
        firmware.setParameterAtNode("name", name, block);
        firmware.setParameterAtNode("firmware_version", "1.0", block);
    }
    EXPECT_EQ(0, (*proxy.getReceiver())(firmware));
    EXPECT_EQ((std::vector<std::string>{"firmware a=1.0", "firmware b=1.0", "firmware c=1.0"}), observer.events);
}

// A payment is recorded, then the state moves through `OPEN` into `PAYFAIL`, so the resume asks
// for a state the flow cannot be moved to. The failure is logged, yet the resume is still relayed
// under id 121 and the call reports true.
TEST_F(PayFilterTest, ResumeToAStateThatCannotBeRequestedIsLoggedAndRelayed)
{
    controller.handleSocketConnection(true);
    flow.enter(S::PAY);
    EXPECT_TRUE(controller.handleMessageToPAY(message("Start cash payment", 120)));
    controller.handleAckFromPAY(message("ack", 120));
    flow.enter(S::OPEN);
    flow.enter(S::PAYFAIL);
    EXPECT_TRUE(controller.handleMessageToPAY(message("Cash failure resume", 121)));
    const std::string log = logs.text();
    EXPECT_NE(std::string::npos, log.find("Requesting state change to invalid state: 2"));
    EXPECT_NE(std::string::npos, log.find("Failed to resume from PAYFAIL state"));
    EXPECT_EQ(121, sender.relayed.back().getId());
}

} // namespace
} // namespace sco
} // namespace zarn
