#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"
#include "LibUtilities/Source/Network/ByteFeed.h"

namespace zarn {
namespace sco {
namespace {

using namespace nettest;
// The receiver's result values that the scripts below return.
typedef IoControllerServer::Receiver Receiver;

// The communication log, counted apart from the general "log.txt" whenever a check names it as the
// file.
const std::string kComm = "log-comm.txt";

// Owns the receiver, the acceptor starter and at most one started server per test, plus helpers
// for connecting, for the restart signals and for the process-wide extended error store.
class NetworkIoControllerServerTest : public LogFixture
{
protected:
    // One starter serves every server a test creates, including those built directly in a test
    // body rather than through startServer.
    NetworkIoControllerServerTest() : m_starter(TcpAcceptorStarterConfig(1, 0)) {}

    // The server is stopped here, before LogFixture::TearDown, so that its threads have ended
    // while the log fixture is still in place.
    void TearDown() override
    {
        // Tests that stop and reset the server themselves leave it null, and this step is skipped.
        if (m_server)
        {
            m_server->stop();
            m_server.reset();
        }
        LogFixture::TearDown();
    }

    // The defaults are a 10 s ack/nak wait, no write timeout, XML framing and a free port; tests
    // pass a short wait to see it run out and a long one so that load cannot end it.
    void startServer(unsigned ackNakTimeoutMs = 10000, unsigned writeTimeoutMs = 0, uint16_t port = 0,
                     IoControllerServer::MessageFormat_t format = IoControllerServer::MESSAGE_FORMAT_XML)
    {
        m_server.reset(new TestMessageServer());
        // Restart signals are recorded instead of raised; the lock is shared with signals(), which
        // reads them on the test thread.
        m_server->setRestartSignalRaiser([this](int signal) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_signals.push_back(signal);
        });
        // Short restart, shutdown and rebind delays keep the tests that restart, stop or wait for
        // a taken port fast.
        m_server->setRestartDelayMs(20);
        m_server->setShutdownDelaysMs(0, 0);
        m_server->setRebindIntervalMs(20);
        // A port held for the test outside the system's range for outgoing
        // connections: a restart on the same port finds it free.
        ASSERT_TRUE(m_server->init(port != 0 ? port : freePort(), &m_receiver, &m_starter, ackNakTimeoutMs,
                                   format, pos::XmlMessage::delimiter(), writeTimeoutMs));
        // Without start no I/O thread runs: the fuzz-style test below only calls readFrom.
        m_server->start();
        // This reads 0 while the port is still taken and the server keeps retrying the bind in the
        // background.
        m_port = m_server->getListeningPort();
    }

    // A connected client whose connection the server has taken up.
    TestPeer connectClient(std::size_t connectionsBefore = 0, int receiveBuffer = 0)
    {
        // The receiver's connection list grows by two entries for each connection the server takes
        // up, so callers pass the count already recorded: a second client passes 2 and waits for
        // 4.
        TestPeer client;
        // A receiveBuffer of 0 leaves the socket's default; the write-timeout tests pass 64 KiB to
        // keep the peer's window small. EXPECT rather than ASSERT, since a function returning a
        // value cannot use ASSERT.
        EXPECT_TRUE(client.connect(m_port, "127.0.0.1", nullptr, receiveBuffer));
        EXPECT_TRUE(eventually([&] { return m_receiver.connections().size() >= connectionsBefore + 2; }));
        return client;
    }

    // Returns a copy under the lock, so callers can index it while the server adds more.
    std::vector<int> signals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_signals;
    }

    // Binds away whatever records earlier tests left pending in a category.
    static void drainPending(int32_t category)
    {
        ExtendedErrorInfoLogger* store = ExtendedErrorInfoLoggerSingleton();
        for (int i = 0; i < 200; ++i)
        {
            store->addMessageIdToPendingExtendedErrorInfo(category, -1000 - i);
            if (store->getExtendedErrorInfo(-1000 - i)->m_errorCode == 0)
            {
                return;
            }
        }
    }

    // Items are numbered from 1 in the order given; the version 5 nak test expects them back as
    // opt_parameter nodes with indexes "1" and "2".
    static void filePending(int32_t code, const std::string& description, const std::vector<std::string>& items)
    {
        boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(code));
        record->m_description << description;
        int32_t index = 1;
        for (const std::string& item : items)
        {
            record->push_back(index++, item);
        }
        ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(record);
    }

    // Nothing but the line end that closes the previous document.
    static bool nothingMoreFrom(TestPeer& peer)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return peer.pending().find_first_not_of("\r\n") == std::string::npos;
    }

    // Declared before m_server, so that by the reverse order of destruction the server goes first
    // and never outlives the starter and receiver it holds pointers to.
    TcpAcceptorStarter m_starter;
    ScriptedReceiver m_receiver;
    std::unique_ptr<TestMessageServer> m_server;
    uint16_t m_port = 0;
    std::mutex m_mutex;
    std::vector<int> m_signals;
};

// Each call logs an init event, failed ones included: six calls, six lines. A null receiver, a
// null starter, an empty delimiter and a raw read size of 0 are each refused, while a size of 16
// reaches the receiver.
TEST_F(NetworkIoControllerServerTest, InitChecksItsInterfaces)
{
    TestMessageServer server;
    EXPECT_FALSE(server.init(0, nullptr, &m_starter, 1000, IoControllerServer::MESSAGE_FORMAT_XML, "</x>", 0));
    EXPECT_EQ(1, countLines("<TestIoController>Interfaces not correctly initialized", "log.txt", "ERROR"));
    EXPECT_FALSE(server.init(0, &m_receiver, nullptr, 1000, IoControllerServer::MESSAGE_FORMAT_XML, "</x>", 0));
    EXPECT_EQ(1, countLines("<TestIoController>Missing tcp acceptor starter", "log.txt", "ERROR"));
    EXPECT_FALSE(server.init(0, &m_receiver, &m_starter, 1000, IoControllerServer::MESSAGE_FORMAT_XML, "", 0));
    EXPECT_FALSE(server.initRaw(0, &m_receiver, &m_starter, 0, 1000, 0));
    EXPECT_TRUE(server.initRaw(0, &m_receiver, &m_starter, 16, 1000, 0));
    EXPECT_EQ(16u, m_receiver.m_rawReadSize);
    EXPECT_TRUE(server.init(0, &m_receiver, &m_starter, 1000, IoControllerServer::MESSAGE_FORMAT_XML, "</x>", 0));
    EXPECT_EQ(6, countLines("<TestIoController>[EVT] [Init IoController]", kComm));
}

// init and readFrom run on the calling thread: the frame is parsed and handed to the receiver with
// the thread count unchanged throughout.
TEST_F(NetworkIoControllerServerTest, ServerThatIsOnlyReadFromStartsNoThread)
{
    // Fuzz targets build one per input: threads belong to start alone.
    const int before = threadCount();
    {
        TestMessageServer server;
        ASSERT_TRUE(server.init(0, &m_receiver, &m_starter, 1000, IoControllerServer::MESSAGE_FORMAT_XML,
                                pos::XmlMessage::delimiter(), 100));
        EXPECT_EQ(before, threadCount());
        ByteFeed feed(requestFrame("Start session", 7));
        server.readFrom(feed);
        EXPECT_EQ(before, threadCount());
    }
    // The request is checked after the server is destroyed, which shows it was delivered during
    // readFrom itself.
    const std::vector<std::pair<std::string, int>> expected{{"Start session", 7}};
    EXPECT_EQ(expected, m_receiver.requests());
}

// The peer's text goes into the communication log escaped: it can neither
// start a log line of its own nor carry terminal escapes, for a reader that
// takes the log as UTF-8 or as Latin-1.
TEST_F(NetworkIoControllerServerTest, PeerTextInTheCommunicationLogIsEscaped)
{
    // The same hostile parameter goes through both framings, and each one writes the peer's text
    // into the communication log.
    for (const auto format : {IoControllerServer::MESSAGE_FORMAT_XML, IoControllerServer::MESSAGE_FORMAT_RAW})
    {
        SCOPED_TRACE(format);
        TestMessageServer server;
        ASSERT_TRUE(server.init(0, &m_receiver, &m_starter, 1000, format, pos::XmlMessage::delimiter(), 100));
        pos::XmlMessage message;
        message.setType("Start session");
        message.setId(7);
        message.setParameter("receipt_id", std::string("A\x1b[2J1\n2026-01-01 00:00:00 ERROR forged "
                                                       "\x85" "a\x9b" "b\xc2\x85" "c\xe2\x80\xa8" "d"));
        ByteFeed feed(frameOf(message));
        server.readFrom(feed);
    }
    // m_logs is the log directory that LogFixture provides.
    const std::string comm = test::ScopedLogDirectory::readFile(m_logs->dir() / kComm);
    // Once from each format.
    const std::string escaped = "A\\x1b[2J1";
    const std::size_t first = comm.find(escaped);
    ASSERT_NE(std::string::npos, first) << comm;
    EXPECT_NE(std::string::npos, comm.find(escaped, first + 1)) << comm;
    EXPECT_EQ(std::string::npos, comm.find("\n2026-01-01"));
    EXPECT_EQ(std::string::npos, comm.find('\x1b'));
    EXPECT_NE(std::string::npos, comm.find("forged \\x85a\\x9bb\\u0085c\\u2028d")) << comm;
    for (const char* raw : {"\x85", "\x9b", "\xe2\x80\xa8"})
    {
        EXPECT_EQ(std::string::npos, comm.find(raw)) << comm;
    }
}

TEST_F(NetworkIoControllerServerTest, RequestIsAnsweredWithAckOrNakCarryingItsId)
{
    // Below 5.0 a nak carries no error fields, which the check for "error_code" below depends on.
    NegotiatedVersion version(4.9f);
    const struct
    {
        int result;
        const char* reply;
    } cases[] = {{Receiver::RESULT_ACK, "ack"}, {Receiver::RESULT_NAK, "nak"}, {17, "nak"}};
    startServer();
    TestPeer client = connectClient();
    // Pre-incremented in the loop, so the ack case gets id 41, the one whose log lines are counted
    // below.
    int id = 40;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.result);
        // The script captures the case by reference, and each pass replaces it before the request
        // is sent.
        m_receiver.setScript([&c](const pos::XmlMessage&) { return static_cast<Receiver::Result>(c.result); });
        ASSERT_TRUE(client.send(requestFrame("Start session", ++id)));
        const std::unique_ptr<pos::XmlMessage> reply = readMessage(client);
        ASSERT_TRUE(reply);
        EXPECT_EQ(c.reply, reply->getType());
        EXPECT_EQ(id, reply->getId());
        // A reply carries the request's own id and no reference id.
        EXPECT_FALSE(reply->getRefId().m_present);
        EXPECT_EQ(std::string::npos, reply->getReadableMessage().find("error_code"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(nothingMoreFrom(client));
    EXPECT_EQ(1, countLines("Sending response 'ack' to message 'Start session' id: 41"));
    EXPECT_EQ(1, countLines("<TestIoController>[MSG] [POS -> SCO] [Message=Start session] [id=41]", kComm));
    EXPECT_EQ(1, countLines("<TestIoController>[MSG] [POS <- SCO] [Message=ack] [id=41]", kComm));
    EXPECT_EQ(1, countLines("<TestIoController>[EVT] [POS connected to SCO]", kComm));
}

// Replies must come back in the order the frames arrived, however TCP cuts them.
TEST_F(NetworkIoControllerServerTest, FramesInOneSegmentOrSplitAreHandledInOrder)
{
    startServer();
    TestPeer client = connectClient();
    const std::string split = requestFrame("Start session", 3);
    // One write carries two whole frames and the first 30 bytes of a third, so one read ends
    // partway through a frame.
    ASSERT_TRUE(client.send(requestFrame("Start session", 1) + requestFrame("Cashier enter", 2) +
                            split.substr(0, 30)));
    // The pause makes the rest of the third frame arrive in a read of its own, which the server
    // must join to the buffered start.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(client.send(split.substr(30)));
    for (int id = 1; id <= 3; ++id)
    {
        const std::unique_ptr<pos::XmlMessage> reply = readMessage(client);
        ASSERT_TRUE(reply);
        EXPECT_EQ(id, reply->getId());
    }
    const std::vector<std::pair<std::string, int>> expected = {
        {"Start session", 1}, {"Cashier enter", 2}, {"Start session", 3}};
    EXPECT_EQ(expected, m_receiver.requests());
}

TEST_F(NetworkIoControllerServerTest, UnreadableFrameClosesWithoutReply)
{
    // A message without a type, one with an unknown type, and one with a different interface
    // version.
    const std::string cases[] = {
        "<ZARN_SCO><message><id>1</id></ZARN_SCO>",
        "<ZARN_SCO><interface_version>1.8</interface_version><message><id>1</id><type>No such type</type>"
        "</message></ZARN_SCO>",
        "<ZARN_SCO><interface_version>9.7</interface_version><message><id>1</id><type>Start session</type>"
        "</message></ZARN_SCO>",
    };
    startServer();
    std::size_t connections = 0;
    // Each bad frame must close its connection with no reply and without harming the server for
    // the next client.
    for (const std::string& frame : cases)
    {
        SCOPED_TRACE(frame);
        TestPeer client = connectClient(connections);
        ASSERT_TRUE(client.send(frame));
        EXPECT_TRUE(client.waitClosed());
        EXPECT_TRUE(nothingMoreFrom(client));
        // Two entries for the connection being taken up, one more for its close: 0, 2, 3, then 3,
        // 5, 6, then 6, 8, 9, and the final client passes 9.
        connections += 2;
        ASSERT_TRUE(eventually([&] { return m_receiver.connections().size() == connections + 1; }));
        connections += 1;
    }
    EXPECT_TRUE(m_receiver.requests().empty());
    // All three failures are logged as input that could not be constructed, and none reaches the
    // receiver.
    EXPECT_EQ(3, countLines("<TestIoController>Exception constructing input ", "log.txt", "ERROR"));

    // A new connection is served normally.
    TestPeer client = connectClient(connections);
    ASSERT_TRUE(client.send(requestFrame("Start session", 9)));
    const std::unique_ptr<pos::XmlMessage> reply = readMessage(client);
    ASSERT_TRUE(reply);
    EXPECT_EQ("ack", reply->getType());
}

// A new connection closes the active one rather than being refused, and the new one is then
// served.
TEST_F(NetworkIoControllerServerTest, SecondClientReplacesFirst)
{
    startServer();
    TestPeer first = connectClient();
    TestPeer second = connectClient(2);
    EXPECT_TRUE(first.waitClosed());
    // Two pairs of entries, one for each connection; the first connection's close adds nothing
    // beyond them.
    EXPECT_EQ((std::vector<bool>{false, true, false, true}), m_receiver.connections());
    EXPECT_EQ(1, countLines("Close handler called, active socket open?: 0"));
    EXPECT_EQ(1, countLines("Close handler called, active socket open?: 1"));
    ASSERT_TRUE(second.send(requestFrame("Start session", 5)));
    const std::unique_ptr<pos::XmlMessage> reply = readMessage(second);
    ASSERT_TRUE(reply);
    EXPECT_EQ(5, reply->getId());
    EXPECT_TRUE(m_server->getConnectionStatus());
}

TEST_F(NetworkIoControllerServerTest, UnansweredNumberedSendClosesConnection)
{
    // A 50 ms ack/nak wait that the client never answers.
    startServer(50);
    TestPeer client = connectClient();
    pos::XmlMessage message;
    message.setType("Session state");
    // send numbers the message it is given: on a fresh connection the first number is 1.
    m_server->send(message);
    EXPECT_EQ(1, message.getId());
    const std::unique_ptr<pos::XmlMessage> received = readMessage(client);
    ASSERT_TRUE(received);
    EXPECT_EQ(1, received->getId());
    // With no ack or nak within the wait, the server closes the connection and logs the timeout in
    // both logs.
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(logShows("<TestIoController>Ack/Nak timeout system:0"));
    EXPECT_EQ(1, countLines("<TestIoController>Ack/Nak timeout system:0", "log.txt", "ERROR"));
    EXPECT_EQ(1, countLines("<TestIoController>[ERR] [POS Ack/Nak timeout]", kComm));
    EXPECT_FALSE(m_server->getConnectionStatus());
}

TEST_F(NetworkIoControllerServerTest, AnyAckEndsTheWaitForConsecutiveSends)
{
    // A wait that load cannot end before the nak arrives.
    startServer(10000);
    TestPeer client = connectClient();
    pos::XmlMessage first;
    first.setType("Session state");
    // A copy of the unnumbered message, so that each send gives its own message the next number.
    pos::XmlMessage second(first);
    m_server->send(first);
    m_server->send(second);
    EXPECT_EQ(first.getId() + 1, second.getId());
    ASSERT_TRUE(readMessage(client));
    ASSERT_TRUE(readMessage(client));
    // Only the first message is answered, and with a nak.
    ASSERT_TRUE(client.send(replyFrame(false, first.getId())));
    // The second send replaced the first wait; the nak ends the second.
    ASSERT_TRUE(logShows("Timeout timer canceled, OK", 2));
    EXPECT_TRUE(m_server->getConnectionStatus());
    EXPECT_EQ(1, countLines("Got nak response, id=" + std::to_string(first.getId()), "log.txt", "ERROR"));
    EXPECT_EQ(0, countLines("Ack/Nak timeout"));
}

// Taking up a new connection cancels the old connection's ack/nak wait, so that timer cannot later
// close the new connection.
TEST_F(NetworkIoControllerServerTest, TimerOfReplacedConnectionDoesNotCloseTheNewOne)
{
    // Long enough that the new connection comes first, however busy the machine.
    startServer(10000);
    TestPeer first = connectClient();
    pos::XmlMessage message;
    message.setType("Session state");
    m_server->send(message);
    ASSERT_TRUE(readMessage(first));
    TestPeer second = connectClient(2);
    // The old connection's wait is over (it cannot fire later).
    ASSERT_TRUE(logShows("Timeout timer canceled, OK"));
    EXPECT_TRUE(m_server->getConnectionStatus());
    EXPECT_EQ(0, countLines("Ack/Nak timeout"));
    ASSERT_TRUE(second.send(requestFrame("Start session", 2)));
    EXPECT_TRUE(readMessage(second));
}

// Holds the server's I/O thread in the receiver at every request of a type
// until released, and lets it go for good when it goes; the requests of the
// type get the result given, all others an ack.
class ReceiverHold
{
public:
    ReceiverHold(ScriptedReceiver& receiver, const std::string& type, Receiver::Result result = Receiver::RESULT_ACK)
        : m_state(std::make_shared<State>())
    {
        const std::shared_ptr<State> state = m_state;
        receiver.setScript([state, type, result](const pos::XmlMessage& request) {
            if (request.getType() == type)
            {
                std::unique_lock<std::mutex> lock(state->mutex);
                // Numbered under the lock, so that release() frees requests in the order they came
                // in.
                const int number = ++state->held;
                // Wakes waitHeld in the test thread.
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->gone || state->released >= number; });
                return result;
            }
            return Receiver::RESULT_ACK;
        });
    }
    // Still needed once every test has released: a test that fails early leaves the I/O thread
    // held.
    ~ReceiverHold()
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            m_state->gone = true;
        }
        m_state->changed.notify_all();
    }
    bool waitHeld(int count)
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        // Returns false after 5 seconds, so a request that never arrives fails the test instead of
        // hanging it.
        return m_state->changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_state->held >= count; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            ++m_state->released;
        }
        m_state->changed.notify_all();
    }

private:
    // held counts requests that have entered the receiver, released counts calls to release(), and
    // gone marks the hold as destroyed.
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        int held = 0;
        int released = 0;
        bool gone = false;
    };
    std::shared_ptr<State> m_state;
};

// The ack/nak wait's expiry is due while the I/O thread is held by a request,
// and before it runs, the peer's answer is read or a new send arms the wait
// again: the expiry has been overtaken and the connection stays. Each way is a
// test of its own, so that one failing hides nothing of the other.
class OvertakenAckNakWaitTest : public NetworkIoControllerServerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(OvertakenAckNakWaitTest, AnAckNakWaitOvertakenBeforeItsExpiryRunsKeepsTheConnection)
{
    const unsigned ackNakMs = 1000;
    // true means the peer acks the message, false means the server sends it again.
    const bool answered = GetParam();  // or sent again
    startServer(ackNakMs);
    TestPeer client = connectClient();
    // Only "Start session" is held; the ack the peer sends later is not a request and goes
    // through.
    ReceiverHold hold(m_receiver, "Start session");
    pos::XmlMessage message;
    message.setType("Session state");
    m_server->send(message);
    ASSERT_TRUE(readMessage(client));
    // The wait was armed before the message was written.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ackNakMs + 50);
    ASSERT_TRUE(client.send(requestFrame("Start session", 100)));
    // From here the I/O thread sits in the receiver and cannot run the due expiry.
    ASSERT_TRUE(hold.waitHeld(1));
    // Sleeping past the due time makes sure the expiry is queued before the answer or the new
    // send.
    std::this_thread::sleep_until(due);
    if (answered)
    {
        ASSERT_TRUE(client.send(replyFrame(true, message.getId())));
    }
    else
    {
        m_server->send(message);
    }
    // Now the thread runs the expiry, which must find its wait already overtaken, and then the
    // answer or the new send.
    hold.release();
    const std::unique_ptr<pos::XmlMessage> held = readMessage(client);
    ASSERT_TRUE(held);
    EXPECT_EQ(100, held->getId());
    if (!answered)
    {
        // send renumbered the message, so its id now holds the number of the resent copy.
        const std::unique_ptr<pos::XmlMessage> again = readMessage(client);
        ASSERT_TRUE(again) << m_logs->text();
        EXPECT_EQ(message.getId(), again->getId());
        // Acked so that the second wait ends too and cannot run out during the checks below.
        ASSERT_TRUE(client.send(replyFrame(true, again->getId())));
    }
    // The expiry ran before this request was read: the connection answers it.
    ASSERT_TRUE(client.send(requestFrame("Get session state", 102))) << m_logs->text();
    const std::unique_ptr<pos::XmlMessage> reply = readMessage(client);
    ASSERT_TRUE(reply) << m_logs->text();
    EXPECT_EQ(102, reply->getId());
    EXPECT_EQ(0, countLines("Ack/Nak timeout"));
}

// Names the two instances Answered and SentAgain after the parameter.
INSTANTIATE_TEST_SUITE_P(Ways, OvertakenAckNakWaitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Answered" : "SentAgain";
                         });

// A numbered message sent while the I/O thread is held longer than the
// ack/nak wait goes out after the hold: the peer's time to answer starts then.
TEST_F(NetworkIoControllerServerTest, TheAckNakWaitStartsWhenTheMessageIsWritten)
{
    // The hold below lasts longer than this wait.
    const unsigned ackNakMs = 1000;
    startServer(ackNakMs);
    TestPeer client = connectClient();
    ReceiverHold hold(m_receiver, "Start session");
    ASSERT_TRUE(client.send(requestFrame("Start session", 100)));
    ASSERT_TRUE(hold.waitHeld(1));
    pos::XmlMessage message;
    message.setType("Session state");
    // Queued while the I/O thread is held, so it cannot be written until the release.
    m_server->send(message);
    // More than the whole wait: if it had started at send, it would be over before the message
    // left.
    std::this_thread::sleep_for(std::chrono::milliseconds(ackNakMs + 50));
    hold.release();
    // The held request is answered first, and the queued message follows it.
    const std::unique_ptr<pos::XmlMessage> reply = readMessage(client);
    ASSERT_TRUE(reply);
    EXPECT_EQ(100, reply->getId());
    const std::unique_ptr<pos::XmlMessage> sent = readMessage(client);
    ASSERT_TRUE(sent) << m_logs->text();
    EXPECT_EQ(message.getId(), sent->getId());
    ASSERT_TRUE(client.send(replyFrame(true, sent->getId())));
    ASSERT_TRUE(client.send(requestFrame("Get session state", 101))) << m_logs->text();
    const std::unique_ptr<pos::XmlMessage> next = readMessage(client);
    ASSERT_TRUE(next) << m_logs->text();
    EXPECT_EQ(101, next->getId());
    // No timeout shows that the wait began at the write, after the hold.
    EXPECT_EQ(0, countLines("Ack/Nak timeout"));
}

// A numbered message sent while connected whose connection is closed before
// the I/O thread writes it is not written, and no wait for its answer starts:
// none runs out with no connection there, nor closes the next one.
TEST_F(NetworkIoControllerServerTest, AMessageWhoseConnectionClosedBeforeItsWriteStartsNoWait)
{
    const unsigned ackNakMs = 1000;
    startServer(ackNakMs);
    TestPeer first = connectClient();
    // The held request closes the connection when it returns, after the message below has been
    // queued.
    ReceiverHold hold(m_receiver, "Start session", Receiver::RESULT_CLOSE_CONNECTION);
    ASSERT_TRUE(first.send(requestFrame("Start session", 100)));
    ASSERT_TRUE(hold.waitHeld(1));
    pos::XmlMessage message;
    message.setType("Session state");
    m_server->send(message);
    // Numbered at send even though it will never be written.
    EXPECT_EQ(1, message.getId());
    hold.release();
    ASSERT_TRUE(logShows("Write canceled due to missing connection")) << m_logs->text();
    // A wait started for it would have run out by then.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ackNakMs + 50);
    EXPECT_TRUE(first.waitClosed());
    // The close adds the third entry; the count staying 3 after the sleep shows nothing else
    // happened to the connection.
    ASSERT_TRUE(eventually([&] { return m_receiver.connections().size() == 3; }));
    std::this_thread::sleep_until(due);
    EXPECT_EQ(0, countLines("Ack/Nak timeout")) << m_logs->text();
    EXPECT_EQ(3u, m_receiver.connections().size());
    // A new connection after that time is served, with no timeout left over from the message never
    // written.
    TestPeer second = connectClient(3);
    ASSERT_TRUE(second.send(requestFrame("Get session state", 101)));
    const std::unique_ptr<pos::XmlMessage> reply = readMessage(second);
    ASSERT_TRUE(reply) << m_logs->text();
    EXPECT_EQ(101, reply->getId());
}

// A report written right after the ack of a request leaves at once: it does
// not wait for the peer's delayed acknowledgement of the ack (40 ms on Linux).
TEST_F(NetworkIoControllerServerTest, MessageRightAfterAnAckIsNotHeldBack)
{
    startServer();
    TestPeer client = connectClient();
    // Sends a report from inside the receiver, on the I/O thread, before its ack is written; the
    // ack is read first.
    m_receiver.setScript([this](const pos::XmlMessage&) {
        pos::XmlMessage report;
        report.setType("Session state");
        m_server->send(report);
        return Receiver::RESULT_ACK;
    });
    // Only the smallest gap is kept, since a loaded machine can delay any single one.
    std::chrono::steady_clock::duration fastest = std::chrono::seconds(10);
    // Held back, the report follows the ack only after the peer's delayed ACK
    // (40 ms at the least); the fastest of many gaps between the two stays
    // well below that even on a loaded machine.
    for (int id = 1; id <= 16; ++id)
    {
        ASSERT_TRUE(client.send(requestFrame("Get session state", id)));
        const std::unique_ptr<pos::XmlMessage> ack = readMessage(client);
        const auto acked = std::chrono::steady_clock::now();
        const std::unique_ptr<pos::XmlMessage> report = readMessage(client);
        ASSERT_TRUE(ack && report);
        ASSERT_EQ("ack", ack->getType());
        ASSERT_EQ("Session state", report->getType());
        // A new connection acknowledges its first segments at once.
        if (id > 2)
        {
            fastest = std::min(fastest, std::chrono::steady_clock::now() - acked);
        }
        // Each report is acked so that no ack/nak wait is left to run out.
        ASSERT_TRUE(client.send(replyFrame(true, report->getId())));
    }
    EXPECT_LT(fastest, std::chrono::milliseconds(30));
}

TEST_F(NetworkIoControllerServerTest, SendWithoutConnectionIsDroppedAndKeepsTheCounter)
{
    startServer();
    pos::XmlMessage message;
    message.setType("Session state");
    // With no connection the send is dropped and logged, and the message keeps no number.
    m_server->send(message);
    EXPECT_EQ(1, countLines("Async send canceled due to missing connection"));
    TestPeer client = connectClient();
    m_server->send(message);
    const std::unique_ptr<pos::XmlMessage> received = readMessage(client);
    ASSERT_TRUE(received);
    // The dropped send used no number: the same message sent on the connection still gets 1.
    EXPECT_EQ(1, received->getId());
}

TEST_F(NetworkIoControllerServerTest, NakCarriesExtendedErrorFromVersion5)
{
    startServer();
    TestPeer client = connectClient();
    m_receiver.setScript([](const pos::XmlMessage&) { return Receiver::RESULT_NAK; });
    // Empties category 3 of the shared store, so that only the record filed below can explain this
    // nak.
    drainPending(3);
    {
        NegotiatedVersion version(5.0f);
        filePending(203, "No weight available", {"first item", "second item"});
        ASSERT_TRUE(client.send(requestFrame("Start session", 11)));
        const std::unique_ptr<pos::XmlMessage> reply = readMessage(client);
        ASSERT_TRUE(reply);
        EXPECT_EQ("nak", reply->getType());
        EXPECT_EQ(11, reply->getId());
        // At 5.0 the nak carries the pending record's code, description and one opt_parameter node
        // for each item, and no node beyond the two filed.
        EXPECT_EQ(203, reply->getIntParameter("error_code"));
        EXPECT_EQ("No weight available", reply->getStringParameter("description"));
        EXPECT_EQ("1", reply->getStringParameterAtNode(0, "opt_parameter", "index"));
        EXPECT_EQ("first item", reply->getStringParameterAtNode(0, "opt_parameter", "value"));
        EXPECT_EQ("2", reply->getStringParameterAtNode(1, "opt_parameter", "index"));
        EXPECT_EQ("second item", reply->getStringParameterAtNode(1, "opt_parameter", "value"));
        EXPECT_FALSE(reply->getNodeValid(2, "opt_parameter"));

        // Nothing pending: a bare nak.
        ASSERT_TRUE(client.send(requestFrame("Start session", 12)));
        const std::unique_ptr<pos::XmlMessage> bare = readMessage(client);
        ASSERT_TRUE(bare);
        // The first nak took the record, so the next one carries no code.
        EXPECT_EQ(0, bare->getOptionalIntParameter("error_code", 0));
    }
    {
        // Below 5.0 the nak carries no fields but still takes its record, so
        // no later nak is explained by it.
        NegotiatedVersion version(4.9f);
        filePending(204, "bound", {});
        ASSERT_TRUE(client.send(requestFrame("Start session", 13)));
        const std::unique_ptr<pos::XmlMessage> reply = readMessage(client);
        ASSERT_TRUE(reply);
        EXPECT_EQ(0, reply->getOptionalIntParameter("error_code", 0));
        // The record is bound to the nak's request id, 13, even though the nak did not carry it.
        EXPECT_EQ(204, ExtendedErrorInfoLoggerSingleton()->getExtendedErrorInfo(13)->m_errorCode);
    }
    NegotiatedVersion version(5.0f);
    ASSERT_TRUE(client.send(requestFrame("Start session", 14)));
    const std::unique_ptr<pos::XmlMessage> later = readMessage(client);
    ASSERT_TRUE(later);
    // Back at 5.0 the nak still carries nothing: the record was used up at 4.9.
    EXPECT_EQ(0, later->getOptionalIntParameter("error_code", 0));
}

TEST_F(NetworkIoControllerServerTest, AbuseAlertAndErrorTakeTheirOwnRecords)
{
    NegotiatedVersion version(5.0f);
    // The tests drain the categories they rely on, so that only the three records filed below are
    // pending.
    drainPending(1);
    drainPending(2);
    startServer();
    TestPeer client = connectClient();
    filePending(3, "first abuse", {"a"});
    filePending(5, "second abuse", {});
    filePending(101, "an error", {});
    // Each type takes the oldest record pending for its own kind: the Error skips the second abuse
    // record and takes 101, leaving 5 to the second Abuse alert.
    const char* const types[] = {"Abuse alert", "Error", "Abuse alert"};
    for (const char* type : types)
    {
        pos::XmlMessage message;
        message.setType(type);
        m_server->send(message);
    }
    std::vector<int> codes;
    std::vector<std::string> descriptions;
    for (int i = 0; i < 3; ++i)
    {
        const std::unique_ptr<pos::XmlMessage> received = readMessage(client);
        ASSERT_TRUE(received);
        codes.push_back(received->getIntParameter("error_code"));
        descriptions.push_back(received->getStringParameter("description"));
        // Acked at once, so that each numbered send's wait ends before the next is read.
        ASSERT_TRUE(client.send(replyFrame(true, received->getId())));
    }
    EXPECT_EQ((std::vector<int>{3, 101, 5}), codes);
    EXPECT_EQ((std::vector<std::string>{"first abuse", "an error", "second abuse"}), descriptions);
}

TEST_F(NetworkIoControllerServerTest, RestartRequestAcksClosesAndRaisesSignal)
{
    const struct
    {
        Receiver::Result result;
        int signal;
    } cases[] = {{Receiver::RESULT_RESTART, 62}, {Receiver::RESULT_RESTART_TEST, 64}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.signal);
        // No server exists here, since each pass stops and resets its own.
        m_signals.clear();
        startServer();
        // The receiver keeps its connection entries across passes, so the count grows from pass to
        // pass.
        TestPeer client = connectClient(m_receiver.connections().size());
        m_receiver.setScript([&c](const pos::XmlMessage&) { return c.result; });
        ASSERT_TRUE(client.send(requestFrame("System restart", 21)));
        const std::unique_ptr<pos::XmlMessage> reply = readMessage(client);
        ASSERT_TRUE(reply);
        // The restart request is first acked with its own id, then the connection is closed and
        // the signal follows.
        EXPECT_EQ("ack", reply->getType());
        EXPECT_EQ(21, reply->getId());
        EXPECT_TRUE(client.waitClosed());
        ASSERT_TRUE(eventually([&] { return signals().size() == 1; }));
        EXPECT_EQ(c.signal, signals()[0]);

        pos::XmlMessage message;
        message.setType("Session state");
        m_server->send(message);
        // After a restart request the server refuses sends as if stopping.
        EXPECT_GE(countLines("Async send canceled due to request to stop"), 1);
        m_server->stop();
        m_server.reset();
        // Clears the script, which captures a case by reference, before the next server starts.
        m_receiver.setScript(nullptr);
    }
}

TEST_F(NetworkIoControllerServerTest, StopDuringRestartPauseEndsTheIoThread)
{
    m_server.reset(new TestMessageServer());
    m_server->setRestartSignalRaiser([this](int signal) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_signals.push_back(signal);
    });
    // A restart pause far longer than the test will wait.
    m_server->setRestartDelayMs(10000);
    ASSERT_TRUE(m_server->init(freePort(), &m_receiver, &m_starter, 10000, IoControllerServer::MESSAGE_FORMAT_XML,
                               pos::XmlMessage::delimiter(), 0));
    m_server->start();
    m_port = m_server->getListeningPort();
    TestPeer client = connectClient();
    m_receiver.setScript([](const pos::XmlMessage&) { return Receiver::RESULT_RESTART; });
    ASSERT_TRUE(client.send(requestFrame("System restart", 7)));
    ASSERT_TRUE(readMessage(client));

    const auto begin = std::chrono::steady_clock::now();
    // stop must cut the pause short and end the I/O thread well within 3 s, and no signal is
    // raised when the pause is cut.
    m_server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
    EXPECT_EQ(1, countLines("<TestIoController>IoControllerServer IO thread was stopped"));
    EXPECT_EQ(0, countLines("Unexpected exception caught"));
    EXPECT_TRUE(signals().empty());
    m_receiver.setScript(nullptr);
}

TEST_F(NetworkIoControllerServerTest, CloseAndRelayedResults)
{
    // A wait that load cannot end before the request arrives.
    startServer(10000);
    TestPeer client = connectClient();
    // A relayed request ends the wait for a reply to a numbered message.
    pos::XmlMessage message;
    message.setType("Session state");
    m_server->send(message);
    ASSERT_TRUE(readMessage(client));
    // A relayed request is not answered by the server, yet it ends the wait for the message just
    // sent.
    m_receiver.setScript([](const pos::XmlMessage&) { return Receiver::RESULT_RELAYED; });
    ASSERT_TRUE(client.send(requestFrame("Start session", 31)));
    ASSERT_TRUE(logShows("Timeout timer canceled, OK"));
    EXPECT_TRUE(nothingMoreFrom(client));
    EXPECT_TRUE(m_server->getConnectionStatus());

    // Closing on the receiver's request sends no reply and is logged as an error in the input.
    m_receiver.setScript([](const pos::XmlMessage&) { return Receiver::RESULT_CLOSE_CONNECTION; });
    ASSERT_TRUE(client.send(requestFrame("Start session", 32)));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(nothingMoreFrom(client));
    EXPECT_EQ(1, countLines("Error in input, proxy requested to close connection", "log.txt", "ERROR"));
}

TEST_F(NetworkIoControllerServerTest, ThrowingReceiverCostsOnlyTheConnection)
{
    startServer();
    TestPeer client = connectClient();
    // The exception is caught in the server: only this connection is closed, and its text is
    // logged.
    m_receiver.setScript([](const pos::XmlMessage&) -> Receiver::Result { throw std::runtime_error("dispatch"); });
    ASSERT_TRUE(client.send(requestFrame("Start session", 1)));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(logShows("dispatch"));
    m_receiver.setScript(nullptr);
    // Three entries so far: two for the first connection and one for its close.
    TestPeer next = connectClient(3);
    ASSERT_TRUE(next.send(requestFrame("Start session", 2)));
    EXPECT_TRUE(readMessage(next));
}

TEST_F(NetworkIoControllerServerTest, EndlessFrameIsCutOffAtTheLimit)
{
    m_server.reset(new TestMessageServer());
    // Set before init, so that it applies to every frame read.
    m_server->setMaxFrameSize(4096);
    ASSERT_TRUE(m_server->init(freePort(), &m_receiver, &m_starter, 1000, IoControllerServer::MESSAGE_FORMAT_XML,
                               pos::XmlMessage::delimiter(), 0));
    m_server->start();
    m_port = m_server->getListeningPort();
    const std::size_t before = m_receiver.connections().size();
    TestPeer client = connectClient(before);
    // No delimiter ever arrives, so the buffered frame passes the limit and the connection is
    // closed.
    client.send("<ZARN_SCO>" + std::string(20000, 'x'));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(logShows("without delimiter"));
    EXPECT_EQ(1, countLines("Frame exceeds 4096 bytes without delimiter", "log.txt", "ERROR"));
    // Two entries for the cut-off connection and one for its close.
    TestPeer next = connectClient(before + 3);
    ASSERT_TRUE(next.send(requestFrame("Start session", 2)));
    EXPECT_TRUE(readMessage(next));
}

TEST_F(NetworkIoControllerServerTest, PreparedForShutdownSendsAndReadsNothing)
{
    startServer();
    TestPeer client = connectClient();
    // Closes the active connection and makes every later send and read a no-op.
    m_server->prepareForShutdown();
    EXPECT_TRUE(client.waitClosed());
    pos::XmlMessage message;
    message.setType("Session state");
    m_server->send(message);
    EXPECT_EQ(1, countLines("Async send canceled due to request to stop"));
    TestPeer late;
    // The port may still accept or may refuse; either way no request may reach the receiver.
    if (late.connect(m_port))
    {
        late.send(requestFrame("Start session", 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(m_receiver.requests().empty());
}

TEST_F(NetworkIoControllerServerTest, TakenPortIsBoundInTheBackground)
{
    // Holds the port so that the server's first bind attempts fail.
    std::unique_ptr<TestListener> blocker(new TestListener());
    const uint16_t port = blocker->port();
    startServer(10000, 0, port);
    // init and start still succeed: the acceptor gives up its first try and the port reads 0.
    EXPECT_EQ(0, m_port);
    EXPECT_GE(countLines("Giving up trying to start tcp acceptor"), 1);
    // At least three failed attempts, from the retries that run every 20 ms in the background.
    EXPECT_TRUE(logShows("<TestIoController>Cannot listen on port " + std::to_string(port), 3));
    blocker.reset();
    // Once the port is freed, a background retry binds it without another start.
    ASSERT_TRUE(eventually([&] { return m_server->getListeningPort() == port; }));
    m_port = port;
    TestPeer client = connectClient();
    ASSERT_TRUE(client.send(requestFrame("Start session", 1)));
    EXPECT_TRUE(readMessage(client));
}

TEST_F(NetworkIoControllerServerTest, RestartedServerBindsTheSamePortAtOnce)
{
    startServer();
    const uint16_t port = m_port;
    {
        // The client stays connected until after stop, so the old server closes a socket that
        // carried traffic before the port is taken again.
        TestPeer client = connectClient();
        ASSERT_TRUE(client.send(requestFrame("Start session", 1)));
        ASSERT_TRUE(readMessage(client));
        m_server->stop();
        m_server.reset();
    }
    startServer(10000, 0, port);
    // The new server binds the same port at once, with no failure in the log.
    EXPECT_EQ(port, m_port);
    EXPECT_EQ(0, countLines("Failed to start tcp acceptor"));
}

TEST_F(NetworkIoControllerServerTest, RefusedPeerDoesNotReplaceActiveConnection)
{
    m_server.reset(new TestMessageServer());
    m_server->setAllowedPeers({"127.0.0.1"});
    ASSERT_TRUE(m_server->init(freePort(), &m_receiver, &m_starter, 1000, IoControllerServer::MESSAGE_FORMAT_XML,
                               pos::XmlMessage::delimiter(), 0));
    m_server->start();
    m_port = m_server->getListeningPort();
    TestPeer allowed = connectClient();
    TestPeer refused;
    ASSERT_TRUE(refused.connect(m_port, "127.0.0.1", "127.0.0.2"));
    EXPECT_TRUE(refused.waitClosed());
    EXPECT_EQ(1, countLines("<TestIoController>Refused connection from 127.0.0.2", "log.txt", "WARN "));
    // The refused connection adds no entry and leaves the allowed connection active and answering.
    EXPECT_EQ((std::vector<bool>{false, true}), m_receiver.connections());
    ASSERT_TRUE(allowed.send(requestFrame("Start session", 3)));
    EXPECT_TRUE(readMessage(allowed));
}

TEST_F(NetworkIoControllerServerTest, WriteTimeoutClosesConnectionToPeerThatDoesNotRead)
{
    // A 100 ms write timeout, with an ack/nak wait long enough never to run out during the test.
    startServer(60000, 100);
    // A small fixed window, and a message twice the largest send buffer the
    // kernel grows to (4 MiB), so the write must wait for the peer.
    TestPeer client = connectClient(0, 64 * 1024);
    pos::XmlMessage message;
    message.setType("Session state");
    // 8 << 20 bytes, 8 MiB of filler.
    message.setParameter("filler", std::string(8 << 20, 'f'));
    m_server->send(message);
    // Writing the document out takes seconds in a slowed (sanitized) build;
    // the wait only guards against a write that is never timed out.
    ASSERT_TRUE(logShows("<TestIoController>Socket write timeout", 1, "log.txt", 30000));
    // The write timeout closes the connection: the status turns false, and both logs show the
    // error.
    ASSERT_TRUE(eventually([&] { return !m_server->getConnectionStatus(); }));
    EXPECT_EQ(1, countLines("<TestIoController>[ERR] [POS Socket write timeout]", kComm));
    EXPECT_EQ(1, countLines("<TestIoController>Error writing to socket: ", "log.txt", "ERROR"));
    const auto begin = std::chrono::steady_clock::now();
    // stop still ends well within 3 s after the timed-out write.
    m_server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
}

TEST_F(NetworkIoControllerServerTest, StopReleasesWriteWithoutTimeout)
{
    // No write timeout, so only stop can end the blocked write.
    startServer(60000, 0);
    // A small fixed window, and a message twice the largest send buffer the
    // kernel grows to (4 MiB), so the write must wait for the peer.
    TestPeer client = connectClient(0, 64 * 1024);
    pos::XmlMessage message;
    message.setType("Session state");
    message.setParameter("filler", std::string(8 << 20, 'f'));
    m_server->send(message);
    // The first bytes show the document written out and the write under way;
    // what the window cannot take then holds the writer.
    ASSERT_FALSE(client.readBytes(1, 20000).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto begin = std::chrono::steady_clock::now();
    // stop must release the write that the peer never lets finish.
    m_server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
    EXPECT_EQ(1, countLines("IoControllerServer stopped"));
}

TEST_F(NetworkIoControllerServerTest, RawFormatHandsTrimmedTextWithoutReply)
{
    m_server.reset(new TestMessageServer());
    // Raw framing with a newline delimiter: each line reaches the receiver as text, with no reply.
    ASSERT_TRUE(
        m_server->init(freePort(), &m_receiver, &m_starter, 1000, IoControllerServer::MESSAGE_FORMAT_RAW, "\n", 0));
    m_server->start();
    m_port = m_server->getListeningPort();
    TestPeer client = connectClient();
    ASSERT_TRUE(client.send("  first line \nsecond\n"));
    ASSERT_TRUE(eventually([&] { return m_receiver.rawMessages().size() == 2; }));
    // Surrounding spaces are trimmed from each line.
    EXPECT_EQ((std::vector<std::string>{"first line", "second"}), m_receiver.rawMessages());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(nothingMoreFrom(client));
}

TEST_F(NetworkIoControllerServerTest, StopWithoutConnectionAndSecondLifeCycle)
{
    // Each pass starts, uses and stops a server of its own, showing that a stopped server leaves
    // nothing that blocks the next.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        startServer();
        // The receiver kept the first pass's entries, so the second pass counts from them.
        TestPeer client = connectClient(m_receiver.connections().size());
        ASSERT_TRUE(client.send(requestFrame("Start session", pass)));
        ASSERT_TRUE(readMessage(client));
        m_server->stop();
        // stop closes the active connection.
        EXPECT_TRUE(client.waitClosed());
        m_server.reset();
    }
    // One stop line in each log for each pass.
    EXPECT_EQ(2, countLines("IoControllerServer stopped"));
    EXPECT_EQ(2, countLines("<TestIoController>[EVT] [IoController stopped]", kComm));
}

} // namespace
} // namespace sco
} // namespace zarn
