#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibPayInterface/Source/PayObserverInterface.h"
#include "LibPayInterface/Source/Pay_Interface.h"
#include "LibPayInterface/Test/FakePayFlowLogic.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

typedef SessionStateType S;
using nettest::eventually;
using nettest::threadCount;

class LockedObserver : public PayObserverInterface
{
public:
    void notifyMessageResponse(pos::XmlMessage message) override
    {
        add("response " + message.getType());
        std::unique_lock<std::mutex> lock(m_mutex);
        if (message.getType() == m_holdType)
        {
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_holdType.empty(); });
        }
    }
    void notifyMessageAck(pos::XmlMessage message) override
    {
        add(message.getType() + " " + std::to_string(message.getId()));
    }
    void notifyFirmwareVersion(const std::string& name, const std::string& version) override
    {
        add("firmware " + name + "=" + version);
    }
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // The link's I/O thread, reporting a server message of this type, stays
    // there until release().
    void holdOn(const std::string& type)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdType = type;
        m_held = false;
    }
    bool waitHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_held; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_holdType.clear();
        }
        m_changed.notify_all();
    }

private:
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::string m_holdType;
    bool m_held = false;
};

// An ack wait that a test lets run out: long enough for the test thread's
// answers to the messages it does answer.
const unsigned int kTimedAckMs = 1000;

pos::XmlMessage typed(const std::string& type, int id)
{
    pos::XmlMessage message;
    message.setType(type);
    message.setId(id);
    return message;
}

// A scripted payment server on loopback against the module, with short periods.
// The server's answers come from the test thread, which a loaded machine may
// hold for long: the ack wait outlasts that, unless a test times it.
class PayLinkTest : public ::testing::Test
{
protected:
    PayLinkTest() : version(5.0f)
    {
        configuration.set("PAY_INTERFACE", "PAY_PORT", std::to_string(server.port()));
        configuration.set("PAY_INTERFACE", "PAY_SERVER_IP", "127.0.0.1");
        rebuild(pay::PayIoController::Periods(15000, 200, 15000));
    }
    // A module with these periods, wired as the application wires it.
    void rebuild(const pay::PayIoController::Periods& periods)
    {
        flow.reset();
        pay.reset(new Pay_Interface(periods));
        flow.reset(new paytest::FakePayFlowLogic(*pay->getFlowLogicObserverInterface()));
        pay->setConfigurationInterface(&configuration);
        pay->setFlowLogicControlInterface(flow.get());
        pay->addPayObserverInterface(&observer);
    }
    ~PayLinkTest() override
    {
        observer.release();
        pay->stop();
        pay.reset();
    }
    // Accepts the link and answers its handshake.
    nettest::TestPeer connect(int expectedId)
    {
        nettest::TestPeer peer(server.accept());
        std::unique_ptr<pos::XmlMessage> handshake = nettest::readMessage(peer);
        EXPECT_TRUE(handshake);
        if (handshake)
        {
            EXPECT_EQ("Set highest api version", handshake->getType());
            EXPECT_EQ(expectedId, handshake->getId());
            EXPECT_FLOAT_EQ(5.0f, handshake->getFloatParameter("api_version"));
            peer.send(nettest::replyFrame(true, handshake->getId()));
        }
        return peer;
    }

    // A started module with these periods on a server whose small receive
    // buffer soon stops the link's writes; the server's end of the connection.
    int startOnSmallBuffer(const pay::PayIoController::Periods& periods, nettest::TestListener& stalling)
    {
        stalling.setReceiveBuffer(4096);
        stalling.listen();
        configuration.set("PAY_INTERFACE", "PAY_PORT", std::to_string(stalling.port()));
        rebuild(periods);
        EXPECT_TRUE(pay->init("ZK"));
        pay->start();
        return stalling.accept();
    }

    test::ScopedLogDirectory logs;
    nettest::NegotiatedVersion version;
    nettest::TestListener server;
    test::FakeConfigurationInterface configuration;
    LockedObserver observer;
    std::unique_ptr<Pay_Interface> pay;
    std::unique_ptr<paytest::FakePayFlowLogic> flow;
};

TEST_F(PayLinkTest, HandshakeRelayAndServerMessages)
{
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    nettest::TestPeer peer = connect(1);
    ASSERT_TRUE(eventually([&] { return pay->getHardwareStatusInterface()->getHardwareStatus("").m_type == 0; }));
    EXPECT_EQ("Tormel connection working", pay->getHardwareStatusInterface()->getHardwareStatus("").m_text);

    flow->enter(S::CLOSED);
    EXPECT_TRUE(pay->getPayControlInterface()->relayMessage(typed("Get cash inventory", 77)));
    std::unique_ptr<pos::XmlMessage> relayed = nettest::readMessage(peer);
    ASSERT_TRUE(relayed);
    EXPECT_EQ("Get cash inventory", relayed->getType());
    EXPECT_EQ(77, relayed->getId());
    peer.send(nettest::replyFrame(true, 77));
    ASSERT_TRUE(eventually([&] { return observer.events().size() == 1; }));
    EXPECT_EQ("ack 77", observer.events()[0]);  // the handshake's ack went nowhere

    // Two documents in one segment: both answered under their ids.
    peer.send(nettest::requestFrame("Cash inventory", 500) + nettest::requestFrame("Pay state", 501));
    std::unique_ptr<pos::XmlMessage> first = nettest::readMessage(peer);
    std::unique_ptr<pos::XmlMessage> second = nettest::readMessage(peer);
    ASSERT_TRUE(first && second);
    EXPECT_EQ("ack", first->getType());
    EXPECT_EQ(500, first->getId());
    EXPECT_EQ("nak", second->getType());
    EXPECT_EQ(501, second->getId());
    EXPECT_EQ((std::vector<std::string>{"ack 77", "response Cash inventory"}), observer.events());
}

// A test relay goes under a free id of the connection, never one the POS's
// answer could be taken for.
TEST_F(PayLinkTest, TheAnswerToATestLinkRelayReachesNobody)
{
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    nettest::TestPeer peer = connect(1);
    ASSERT_TRUE(eventually([&] { return pay->getHardwareStatusInterface()->getHardwareStatus("").m_type == 0; }));
    EXPECT_TRUE(pay->getPayControlInterface()->relayMessage(typed("Get currencies", 2)));
    EXPECT_TRUE(pay->getTestPayControlInterface()->relayMessage(typed("Delete databases and restart", 10)));
    std::unique_ptr<pos::XmlMessage> posRelay = nettest::readMessage(peer);
    std::unique_ptr<pos::XmlMessage> testRelay = nettest::readMessage(peer);
    ASSERT_TRUE(posRelay && testRelay);
    EXPECT_EQ(2, posRelay->getId());
    EXPECT_EQ(3, testRelay->getId());  // 1 was the handshake's, 2 is the POS's
    peer.send(nettest::replyFrame(false, testRelay->getId()));
    peer.send(nettest::replyFrame(true, 2));
    ASSERT_TRUE(eventually([&] { return !observer.events().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"ack 2"}, observer.events());
}

// The test link's relay was never answered and the link came back: the POS's
// message under the same id gets its own answer.
TEST_F(PayLinkTest, AnUnansweredTestRelayLeavesNoClaimOnItsIdAfterAReconnect)
{
    rebuild(pay::PayIoController::Periods(kTimedAckMs, 200, 15000));
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    nettest::TestPeer peer = connect(1);
    // Any answer stops the one ack timer: the handshake's must be in first.
    ASSERT_TRUE(eventually([&] { return logs.text().find("Answer to own message, id=1") != std::string::npos; }));
    EXPECT_TRUE(pay->getTestPayControlInterface()->relayMessage(typed("Delete databases and restart", 2)));
    std::unique_ptr<pos::XmlMessage> testRelay = nettest::readMessage(peer);
    ASSERT_TRUE(testRelay);
    EXPECT_TRUE(peer.waitClosed());  // no answer: the ack time-out drops the link
    nettest::TestPeer again = connect(3);
    flow->enter(S::CLOSED);
    ASSERT_TRUE(eventually([&] { return pay->getHardwareStatusInterface()->getHardwareStatus("").m_type == 0; }));
    EXPECT_TRUE(pay->getPayControlInterface()->relayMessage(typed("Start cash load", testRelay->getId())));
    std::unique_ptr<pos::XmlMessage> load = nettest::readMessage(again);
    ASSERT_TRUE(load);
    again.send(nettest::replyFrame(true, load->getId()));
    ASSERT_TRUE(eventually([&] { return !observer.events().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"ack " + std::to_string(testRelay->getId())}, observer.events());
    EXPECT_EQ(S::LOAD, flow->state());
}

// While the handshake's answer is out, a POS message under the handshake's id
// waits for it, so the server's nak to the POS reaches the POS.
TEST_F(PayLinkTest, APosRelayUnderAnOutstandingIdWaitsUntilThatIdIsAnswered)
{
    rebuild(pay::PayIoController::Periods(15000, 200, 15000));  // the handshake may wait
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    nettest::TestPeer peer(server.accept());
    std::unique_ptr<pos::XmlMessage> handshake = nettest::readMessage(peer);
    ASSERT_TRUE(handshake);
    std::future<bool> relayed = std::async(std::launch::async, [&] {
        return pay->getPayControlInterface()->relayMessage(typed("Get cash inventory", handshake->getId()));
    });
    ASSERT_TRUE(eventually([&] { return logs.text().find("waits for the answer to an earlier message") != std::string::npos; }));
    peer.send(nettest::replyFrame(true, handshake->getId()));
    std::unique_ptr<pos::XmlMessage> request = nettest::readMessage(peer);
    ASSERT_TRUE(request);
    EXPECT_EQ("Get cash inventory", request->getType());
    peer.send(nettest::replyFrame(false, request->getId()));
    EXPECT_TRUE(relayed.get());
    ASSERT_TRUE(eventually([&] { return !observer.events().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"nak " + std::to_string(handshake->getId())}, observer.events());
}

// A POS message whose id stays out longer than it can wait is refused: the
// POS naks it itself instead of taking another message's answer.
TEST_F(PayLinkTest, APosRelayThatCannotWaitForItsIdIsRefused)
{
    rebuild(pay::PayIoController::Periods(15000, 200, 15000, 5000, 100));
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    nettest::TestPeer peer(server.accept());
    ASSERT_TRUE(nettest::readMessage(peer));
    EXPECT_FALSE(pay->getPayControlInterface()->relayMessage(typed("Get cash inventory", 1)));
    EXPECT_NE(std::string::npos, logs.text().find("not sent, the id still awaits an answer"));
}

TEST_F(PayLinkTest, AnUnansweredSendClosesAndTheLinkComesBackWithAFreshHandshake)
{
    rebuild(pay::PayIoController::Periods(kTimedAckMs, 200, 15000));
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    nettest::TestPeer silent(server.accept());
    std::unique_ptr<pos::XmlMessage> handshake = nettest::readMessage(silent);
    ASSERT_TRUE(handshake);
    EXPECT_EQ(1, handshake->getId());
    EXPECT_TRUE(silent.waitClosed());
    EXPECT_NE(std::string::npos, logs.text().find("Ack/Nak timeout "));
    nettest::TestPeer peer = connect(2);
    EXPECT_TRUE(peer.isOpen());
}

TEST_F(PayLinkTest, ALoadWhoseConnectionIsLostIsAbortedAndNakedToThePos)
{
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    nettest::TestPeer peer = connect(1);
    flow->enter(S::CLOSED);
    ASSERT_TRUE(eventually([&] { return pay->getHardwareStatusInterface()->getHardwareStatus("").m_type == 0; }));
    EXPECT_TRUE(pay->getPayControlInterface()->relayMessage(typed("Start cash load", 40)));
    EXPECT_EQ(S::LOAD, flow->state());
    std::unique_ptr<pos::XmlMessage> load = nettest::readMessage(peer);
    ASSERT_TRUE(load);
    EXPECT_EQ(40, load->getId());
    peer.close();
    ASSERT_TRUE(eventually([&] { return observer.events().size() == 1; }));
    EXPECT_EQ("nak 40", observer.events()[0]);
    EXPECT_EQ(S::CLOSED, flow->state());
    EXPECT_EQ((std::vector<std::string>{"load", "abortLoad"}), flow->calls());
}

// Every relay of the POS still open when the link drops gets a nak.
TEST_F(PayLinkTest, ALostConnectionNaksEveryOpenPosRelay)
{
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    nettest::TestPeer peer = connect(1);
    flow->enter(S::PAY);
    ASSERT_TRUE(eventually([&] { return pay->getHardwareStatusInterface()->getHardwareStatus("").m_type == 0; }));
    EXPECT_TRUE(pay->getPayControlInterface()->relayMessage(typed("Get cash inventory", 50)));
    EXPECT_TRUE(pay->getPayControlInterface()->relayMessage(typed("Start cash payment", 51)));
    ASSERT_TRUE(nettest::readMessage(peer) && nettest::readMessage(peer));
    peer.close();
    ASSERT_TRUE(eventually([&] { return observer.events().size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"nak 50", "nak 51"}), observer.events());
}

// A server that reads nothing while the POS relays more than the socket
// holds: the write times out, the link drops, every relay still open is
// naked to the POS, and stop does not wait for the server.
TEST_F(PayLinkTest, AServerThatReadsNothingHoldsNeitherTheLinkNorStop)
{
    nettest::TestListener stalling(0, false);
    nettest::TestPeer peer(startOnSmallBuffer(pay::PayIoController::Periods(15000, 15000, 15000, 300), stalling));
    ASSERT_TRUE(peer.isOpen());
    ASSERT_TRUE(eventually([&] { return pay->getHardwareStatusInterface()->getHardwareStatus("").m_type == 0; }));
    pos::XmlMessage big = typed("Get cash inventory", 100);
    big.setParameter("filler", std::string(1024 * 1024, 'x'));
    int relayed = 0;
    for (int id = 100; id < 108; ++id)
    {
        big.setId(id);
        relayed += pay->getPayControlInterface()->relayMessage(big) ? 1 : 0;
    }
    // The write times out or the relays waiting pass their bound: either drops
    // the link, on a loaded machine only after a long while.
    EXPECT_TRUE(eventually([&] { return pay->getHardwareStatusInterface()->getHardwareStatus("").m_type != 0; },
                           testlimit::timeLeftMs()));
    ASSERT_TRUE(eventually([&] { return static_cast<int>(observer.events().size()) == relayed; }));
    for (const std::string& event : observer.events())
    {
        EXPECT_EQ(0u, event.find("nak ")) << event;
    }
    std::future<void> stopped = std::async(std::launch::async, [&] { pay->stop(); });
    EXPECT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(5)));
    stopped.wait();
}

// A server that asks faster than it reads: the answers waiting for it stay
// within their bound; past it the link is closed with one warning.
TEST_F(PayLinkTest, AServerThatAsksFasterThanItReadsIsClosedWithOneWarning)
{
    nettest::TestListener slow(0, false);
    // Small socket buffers: the answers pile up in the link soon.
    slow.setReceiveBuffer(4096);
    slow.listen();
    configuration.set("PAY_INTERFACE", "PAY_PORT", std::to_string(slow.port()));
    rebuild(pay::PayIoController::Periods(60000, 60000, 60000, 60000));
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    nettest::TestPeer peer(slow.accept());
    std::unique_ptr<pos::XmlMessage> handshake = nettest::readMessage(peer);
    ASSERT_TRUE(handshake);
    peer.send(nettest::replyFrame(true, handshake->getId()));
    ASSERT_TRUE(eventually([&] { return pay->getHardwareStatusInterface()->getHardwareStatus("").m_type == 0; }));
    // Each message handled is many log lines: warnings only keep the flood quick.
    Logger::setReportLevel(Logger::WARNING);
    {
        nettest::SlowReader reader(peer);
        nettest::Flood flood(peer, nettest::requestFrame("Pay state", 7), 1024 * 1024 * 1024);
        // On a loaded machine the buffers fill only after minutes.
        EXPECT_TRUE(eventually([&] { return reader.closed(); }, testlimit::timeLeftMs()))
            << reader.received() << " bytes read";
    }
    const std::string warning = "bytes wait to be sent, the server reads too slowly";
    ASSERT_TRUE(eventually([&] { return logs.text().find(warning) != std::string::npos; }));
    const std::string log = logs.text();
    EXPECT_EQ(std::string::npos, log.find(warning, log.find(warning) + 1));
}

TEST_F(PayLinkTest, AnOversizedFrameClosesTheLink)
{
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    nettest::TestPeer peer = connect(1);
    peer.send(std::string(11000, 'x'));
    EXPECT_TRUE(peer.waitClosed(3000));
    EXPECT_NE(std::string::npos, logs.text().find("Don't have enough space for incoming message"));
}

// Each pass is a new module, with the server there or not; no thread is left.
std::size_t occurrences(const std::string& text, const std::string& token)
{
    std::size_t n = 0;
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
    {
        ++n;
    }
    return n;
}

// A server that stays down is logged once at ERROR with the real error, not
// at every attempt; its return is one INFO.
TEST_F(PayLinkTest, AServerThatIsDownIsLoggedOnceAndItsReturnOnce)
{
    nettest::TestListener down(0, false);
    configuration.set("PAY_INTERFACE", "PAY_PORT", std::to_string(down.port()));
    pay::PayIoController::Periods periods(15000, 20, 15000);
    periods.failureLogMs = 3600000;
    rebuild(periods);
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    ASSERT_TRUE(eventually([&] { return occurrences(logs.text(), "Async connect start called") >= 6; }));
    const std::string text = logs.text();
    EXPECT_EQ(1u, occurrences(text, "ERROR")) << text;
    EXPECT_NE(std::string::npos,
              text.find("Error in connect to pay server 127.0.0.1:" + std::to_string(down.port()) +
                        ": Connection refused"));
    down.listen();
    // Back once the server has answered on the new connection.
    nettest::TestPeer peer(down.accept());
    ASSERT_TRUE(peer.isOpen());
    std::unique_ptr<pos::XmlMessage> handshake = nettest::readMessage(peer);
    ASSERT_TRUE(handshake);
    ASSERT_TRUE(peer.send(nettest::replyFrame(true, handshake->getId())));
    ASSERT_TRUE(eventually([&] { return occurrences(logs.text(), " again") == 1; }));
    EXPECT_EQ(1u, occurrences(logs.text(), "ERROR"));
}

// A server that accepts and drops at once, plainly or with a reset, or that
// never answers, is a failed connect: one ERROR naming the error, no line a
// connection, and one INFO once a connection works again; the loss of that
// one is an ERROR again.
TEST_F(PayLinkTest, AServerThatDropsOrNeverAnswersIsLoggedLikeARefusedConnect)
{
    const struct
    {
        const char* name;
        std::function<void(nettest::TestPeer&)> serve;
        std::string logged;
    } cases[] = {
        {"drops", [](nettest::TestPeer& peer) { peer.close(); }, "ERROR Error "},
        {"resets", [](nettest::TestPeer& peer) { peer.reset(); }, "ERROR Error "},
        {"never answers",
         [](nettest::TestPeer& peer) {
             EXPECT_TRUE(nettest::readMessage(peer));
             EXPECT_TRUE(peer.waitClosed());
         },
         "Ack/Nak timeout system:0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::ScopedLogDirectory caseLogs;
        // A server of its own: a connection the last row's link made before
        // its stop would be taken for this row's first.
        nettest::TestListener rowServer;
        configuration.set("PAY_INTERFACE", "PAY_PORT", std::to_string(rowServer.port()));
        pay::PayIoController::Periods periods(kTimedAckMs, 20, 15000);
        periods.failureLogMs = 3600000;
        rebuild(periods);
        ASSERT_TRUE(pay->init("ZK"));
        pay->start();
        for (int connection = 0; connection < 10; ++connection)
        {
            nettest::TestPeer peer(rowServer.accept());
            ASSERT_TRUE(peer.isOpen()) << connection;
            c.serve(peer);
        }
        nettest::TestPeer peer(rowServer.accept());
        std::unique_ptr<pos::XmlMessage> handshake = nettest::readMessage(peer);
        ASSERT_TRUE(handshake);
        ASSERT_TRUE(peer.send(nettest::replyFrame(true, handshake->getId())));
        ASSERT_TRUE(eventually([&] { return occurrences(caseLogs.text(), " again") == 1; }));
        const std::string log = caseLogs.text();
        EXPECT_EQ(1u, occurrences(log, "ERROR")) << log;
        EXPECT_EQ(1u, occurrences(log, c.logged)) << log;
        // A connection that worked and is lost is an error of its own.
        peer.close();
        ASSERT_TRUE(eventually([&] { return occurrences(caseLogs.text(), "ERROR") == 2; })) << caseLogs.text();
        const std::string lost = caseLogs.text();
        EXPECT_EQ(lost.rfind("ERROR"), lost.rfind("ERROR Error in input: ")) << lost;
        pay->stop();
    }
}

// The ack time-out's expiry is due while the link's I/O thread is busy, and
// before it runs, the server's answer is read or a new send arms the timer
// again: the expiry has been overtaken and the link stays up. Each way is a
// test of its own, so that one failing hides nothing of the other.
class PayLinkOvertakenAckTest : public PayLinkTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(PayLinkOvertakenAckTest, AnAckTimeOutOvertakenBeforeItRunsLeavesTheLinkUp)
{
    const unsigned int ackMs = 1000;
    const bool answered = GetParam();  // or sent again
    rebuild(pay::PayIoController::Periods(ackMs, 200, 15000));
    ASSERT_TRUE(pay->init("ZK"));
    pay->start();
    nettest::TestPeer peer = connect(1);
    ASSERT_TRUE(eventually([&] { return logs.text().find("Answer to own message, id=1") != std::string::npos; }));
    observer.holdOn("Cash inventory");
    ASSERT_TRUE(pay->getPayControlInterface()->relayMessage(typed("Get currencies", 77)));
    std::unique_ptr<pos::XmlMessage> relayed = nettest::readMessage(peer);
    ASSERT_TRUE(relayed);
    // Its timer was armed before it was written.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ackMs + 50);
    ASSERT_TRUE(peer.send(nettest::requestFrame("Cash inventory", 500)));
    ASSERT_TRUE(observer.waitHeld());
    std::this_thread::sleep_until(due);
    int awaited = 77;
    if (answered)
    {
        ASSERT_TRUE(peer.send(nettest::replyFrame(true, 77)));
    }
    else
    {
        ASSERT_TRUE(pay->getPayControlInterface()->relayMessage(typed("Get currencies", 78)));
        awaited = 78;
    }
    observer.release();
    std::unique_ptr<pos::XmlMessage> reply = nettest::readMessage(peer);
    ASSERT_TRUE(reply);
    EXPECT_EQ(500, reply->getId());
    if (!answered)
    {
        std::unique_ptr<pos::XmlMessage> again = nettest::readMessage(peer);
        ASSERT_TRUE(again);
        EXPECT_EQ(78, again->getId());
        ASSERT_TRUE(peer.send(nettest::replyFrame(true, 78)));
    }
    // The expiry ran before this request was read: the link answers it.
    ASSERT_TRUE(peer.send(nettest::requestFrame("Pay state", 501))) << logs.text();
    std::unique_ptr<pos::XmlMessage> state = nettest::readMessage(peer);
    ASSERT_TRUE(state) << logs.text();
    EXPECT_EQ(501, state->getId());
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> events = observer.events();
        return std::find(events.begin(), events.end(), "ack " + std::to_string(awaited)) != events.end();
    }));
    EXPECT_EQ(std::string::npos, logs.text().find("Ack/Nak timeout")) << logs.text();
}

INSTANTIATE_TEST_SUITE_P(Ways, PayLinkOvertakenAckTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Answered" : "SentAgain";
                         });

// A server that takes in nothing of a long write: the write times out, and
// the link drops although nothing more waits to be sent.
TEST_F(PayLinkTest, AWriteTheServerDoesNotTakeTimesOut)
{
    nettest::TestListener stalling(0, false);
    nettest::TestPeer peer(startOnSmallBuffer(pay::PayIoController::Periods(60000, 60000, 60000, 300), stalling));
    ASSERT_TRUE(peer.isOpen());
    std::unique_ptr<pos::XmlMessage> handshake = nettest::readMessage(peer);
    ASSERT_TRUE(handshake);
    ASSERT_TRUE(peer.send(nettest::replyFrame(true, handshake->getId())));
    ASSERT_TRUE(eventually([&] { return pay->getHardwareStatusInterface()->getHardwareStatus("").m_type == 0; }));
    // More than the socket buffers hold: the write cannot end.
    pos::XmlMessage big = typed("Get cash inventory", 100);
    big.setParameter("filler", std::string(4 * 1024 * 1024, 'x'));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(pay->getPayControlInterface()->relayMessage(big));
    ASSERT_TRUE(
        eventually([&] { return pay->getHardwareStatusInterface()->getHardwareStatus("").m_type != 0; }, 20000));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
    EXPECT_NE(std::string::npos, logs.text().find("Error writing to socket: system:" + std::to_string(ETIMEDOUT)));
}

TEST(PayLinkRestartTest, PassesLeaveNoThread)
{
    test::ScopedLogDirectory logs;
    nettest::TestListener server;
    const int before = threadCount();
    for (int pass = 0; pass < 2; ++pass)
    {
        test::FakeConfigurationInterface configuration;
        configuration.set("PAY_INTERFACE", "PAY_PORT", std::to_string(pass == 0 ? server.port() : nettest::freePort()));
        configuration.set("PAY_INTERFACE", "PAY_SERVER_IP", "127.0.0.1");
        std::unique_ptr<Pay_Interface> pay(new Pay_Interface(pay::PayIoController::Periods(300, 100, 15000)));
        pay->setConfigurationInterface(&configuration);
        ASSERT_TRUE(pay->init("QB"));
        pay->start();
        if (pass == 0)
        {
            nettest::TestPeer peer(server.accept());
            EXPECT_TRUE(nettest::readMessage(peer));
            pay->stop();
        }
        else
        {
            ASSERT_TRUE(eventually([&] { return logs.text().find("Error in connect") != std::string::npos; }));
            pay->stop();
        }
    }
    EXPECT_TRUE(eventually([&] { return threadCount() == before; }));
}

} // namespace
} // namespace sco
} // namespace zarn
