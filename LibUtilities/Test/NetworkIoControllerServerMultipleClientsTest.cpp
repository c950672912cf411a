/*
 * Tests a multi-client TCP server by driving it from real loopback clients and checking what its
 * owner is told and what it writes to the log. RecordingOwner receives the server's connect, start
 * and disconnect callbacks. It hangs a DataHandler on each offered connection, and that handler
 * records messages, can echo them and throws on "throw". The owner's callbacks run on the server's
 * pool threads, so its records sit behind one mutex and are read out as copies. The fixture starts
 * a server with a given config and connects TestPeer clients. Tests then poll with eventually()
 * and compare the owner's records and log lines. Stopping always goes server stop, then releasing
 * the owner's held connections, then destroying the server. A standalone test at the end checks
 * the AllowedPeers rules on their own.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "LibUtilities/Source/Network/AllowedPeers.h"
#include "LibUtilities/Source/Network/Connection.h"
#include "LibUtilities/Source/Network/IoControllerServerMultipleClients.h"
#include "LibUtilities/Source/Network/TcpAcceptorStarter.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace nettest;
typedef IoControllerServerMultipleClients Server;

// What the owner of the server sees: connections and their messages by UUID.
class RecordingOwner : public Server::ClientConnectHandler
{
public:
    // Records each message; answers "echo:<message>\n" when echo is on, and
    // throws on the message "throw".
    class DataHandler : public Connection::ConnectionDataHandler
    {
    public:
        // Holds references only: the owner and the connection must outlive the handler, which
        // notifyClientConnect hands to that same connection.
        DataHandler(RecordingOwner& owner, Connection& connection) : m_owner(owner), m_connection(connection) {}
        void notifyData(const std::string& data) override
        {
            // Checked before recording, so a refused message is never stored.
            // ThrowingHandlerClosesOnlyItsConnection expects the exception to close this one
            // connection and leave the others running.
            if (data == "throw")
            {
                throw std::runtime_error("handler refuses");
            }
            // Recorded before the callback and the echo, so once a client has read its echo, the
            // message is already visible through allMessages and messages.
            m_owner.addMessage(m_connection.getConnectionUUID(), data);
            if (m_owner.m_onMessage)
            {
                m_owner.m_onMessage(data);
            }
            if (m_owner.m_echo)
            {
                // The echo ends in "\n", not the server's "\r\n" delimiter, so clients read it
                // with readUntil("\n"); "abc" comes back as "echo:abc\n".
                m_connection.write("echo:" + data + "\n");
            }
        }

    private:
        RecordingOwner& m_owner;
        Connection& m_connection;
    };

    // Called for every offered connection, refused ones included. The handler is installed before
    // the answer is returned, and m_admit alone decides whether the server goes on to start the
    // connection.
    bool notifyClientConnect(Connection& connection) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Appended whatever m_admit says, so connected() counts refused clients too;
        // ClientRefusedByTheOwner expects 20 here with no starts.
        m_connected.push_back(connection.getConnectionUUID());
        if (m_installHandler)
        {
            // With m_installHandler off, the connection gets no handler;
            // FailedConnectionStartDisconnectsClient expects the start to fail with "No message
            // handler set".
            connection.setConnectionDataHandler(boost::make_shared<DataHandler>(*this, connection));
        }
        return m_admit;
    }
    // Only connections that actually started arrive here. Holding the shared_ptr keyed by UUID
    // lets sendTo reach the connection and lets tests inspect its socket.
    void notifyClientStarted(boost::shared_ptr<Connection> connection) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started[connection->getConnectionUUID()] = connection;
        m_lastStarted = connection;
    }
    // Erasing the entry makes startedCount fall on disconnect, while the disconnected list keeps
    // every UUID in notice order.
    void notifyClientDisconnect(const Connection& connection) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_disconnected.push_back(connection.getConnectionUUID());
        m_started.erase(connection.getConnectionUUID());
    }

    // Keeps two orders: per-UUID lists preserve each client's own sequence, and m_allMessages
    // preserves arrival order across all clients.
    void addMessage(const std::string& uuid, const std::string& data)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages[uuid].push_back(data);
        m_allMessages.push_back(data);
    }

    // Each accessor copies under the lock, so tests can iterate the result while pool threads keep
    // appending.
    std::vector<std::string> allMessages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_allMessages;
    }
    std::map<std::string, std::vector<std::string>> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<std::string> connected()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connected;
    }
    std::size_t startedCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started.size();
    }
    std::vector<std::string> disconnected()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_disconnected;
    }
    // Restores the flags to their defaults between loop cases; m_onMessage is left as it is.
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected.clear();
        m_started.clear();
        m_disconnected.clear();
        m_messages.clear();
        m_allMessages.clear();
        m_echo = false;
        m_installHandler = true;
        m_admit = true;
        m_lastStarted.reset();
    }
    // Returns false for a UUID that is not currently started, otherwise whatever the connection's
    // send returns.
    bool sendTo(const std::string& uuid, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_started.find(uuid);
        return it != m_started.end() && it->second->send(text);
    }
    // stopServer and several tests call this after stopping the server and before destroying it,
    // so the owner holds no Connection when the server goes away.
    void dropConnections()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started.clear();
        m_lastStarted.reset();
    }

    // Lets a test reach the most recently started connection, for example to read its socket
    // options.
    boost::shared_ptr<Connection> lastStarted()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastStarted;
    }

    // Tests flip this on the test thread while pool-thread handlers read it, hence atomic.
    std::atomic<bool> m_echo{false};
    bool m_installHandler = true;
    // Returned from notifyClientConnect: false makes the server refuse each newly offered client.
    std::atomic<bool> m_admit{true};
    // Runs on the pool thread after a message is recorded; set before the server starts.
    std::function<void(const std::string&)> m_onMessage;

private:
    // Guards every container below as well as m_lastStarted.
    std::mutex m_mutex;
    std::vector<std::string> m_connected;
    // UUID to connection for connections that have started and have not yet been reported
    // disconnected; startedCount is its size.
    std::map<std::string, boost::shared_ptr<Connection>> m_started;
    boost::shared_ptr<Connection> m_lastStarted;
    std::vector<std::string> m_disconnected;
    std::map<std::string, std::vector<std::string>> m_messages;
    std::vector<std::string> m_allMessages;
};

// Owns the server under test and its owner. Tests use the inherited log checks countLines and
// logShows against what the server wrote.
class NetworkIoControllerServerMultipleClientsTest : public LogFixture
{
protected:
    // Most tests pass this shared starter to init; OwnStarterUsesRetrySettings leaves it out so
    // the server builds its own.
    NetworkIoControllerServerMultipleClientsTest() : m_starter(TcpAcceptorStarterConfig(1, 0)) {}

    // Stops any server still running before the base teardown runs.
    void TearDown() override
    {
        stopServer();
        LogFixture::TearDown();
    }

    // Framing on "\r\n" with four pool threads; trimming is on unless a case asks otherwise.
    Server::IoControllerServerConfig delimiterConfig(bool trim = true)
    {
        Server::IoControllerServerConfig config;
        config.mode = Server::MODE_DELIMITER;
        config.delimiter = std::string("\r\n");
        config.trimData = trim;
        config.numberOfThreads = 4;
        return config;
    }

    // Starts a server on a free port (see freePort) unless the config names one.
    void startServer(const Server::IoControllerServerConfig& config)
    {
        Server::IoControllerServerConfig own = config;
        if (own.port == 0)
        {
            own.port = freePort();
        }
        // A failed ASSERT below returns only from this helper, so the calling test goes on with
        // whatever state it reached.
        m_server.reset(new Server("TestMultiServer"));
        ASSERT_TRUE(m_server->init(own, &m_owner, &m_starter));
        m_server->start();
        // Reads back the port actually bound; connectClient uses m_port.
        m_port = m_server->getListeningPort();
        ASSERT_NE(0, m_port);
    }

    // The null check makes a second call, such as the one in TearDown after a test already
    // stopped, do nothing.
    void stopServer()
    {
        if (m_server)
        {
            m_server->stop();
            m_owner.dropConnections();
            m_server.reset();
        }
    }

    // Uses EXPECT, so a failed connect is recorded and the unconnected peer is still returned.
    TestPeer connectClient()
    {
        TestPeer client;
        EXPECT_TRUE(client.connect(m_port));
        return client;
    }

    // Declared before m_server, so both are destroyed after it; init receives raw pointers to
    // them.
    TcpAcceptorStarter m_starter;
    RecordingOwner m_owner;
    std::unique_ptr<Server> m_server;
    uint16_t m_port = 0;
};

TEST_F(NetworkIoControllerServerMultipleClientsTest, DelimitedMessagesAreFramedAndTrimmed)
{
    // Each case gets its own server. A trimmed "abc\r\n" gives "abc", untrimmed keeps "abc\r\n",
    // one send can carry two messages, and whitespace-only input trims to "".
    const struct
    {
        bool trim;
        std::string sent;
        std::vector<std::string> expected;
    } cases[] = {
        {true, "abc\r\n", {"abc"}},
        {false, "abc\r\n", {"abc\r\n"}},
        {true, "one\r\ntwo\r\n", {"one", "two"}},
        {true, "   \r\n", {""}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sent);
        startServer(delimiterConfig(c.trim));
        TestPeer client = connectClient();
        ASSERT_TRUE(client.send(c.sent));
        // Waits for at least the expected count, then compares the whole list, so an extra or
        // split message still fails the case.
        ASSERT_TRUE(eventually([&] { return m_owner.allMessages().size() >= c.expected.size(); }));
        EXPECT_EQ(c.expected, m_owner.allMessages());
        stopServer();
        // Clears the records and flags so the next case's comparison sees only its own messages.
        m_owner.reset();
    }
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, ClientsGetOwnUuidsAndReadIndependently)
{
    startServer(delimiterConfig());
    m_owner.m_echo = true;
    TestPeer first = connectClient();
    TestPeer second = connectClient();
    // Both must have started before the counts and UUIDs are read; connect alone does not
    // guarantee that.
    ASSERT_TRUE(eventually([&] { return m_owner.startedCount() == 2; }));
    EXPECT_EQ(2u, m_server->getNumberOfConnections());
    const std::vector<std::string> uuids = m_owner.connected();
    ASSERT_EQ(2u, uuids.size());
    EXPECT_NE(uuids[0], uuids[1]);
    for (const std::string& uuid : uuids)
    {
        // 36 is the length of a UUID in its standard textual form.
        EXPECT_EQ(36u, uuid.size());
        EXPECT_EQ(1, countLines("Assigned UUID " + uuid + " to client"));
    }
    EXPECT_EQ(2, countLines("Accepted incoming connection from IP: 127.0.0.1"));

    // The second client is served before the first ever writes, so one client's read does not wait
    // on another's.
    ASSERT_TRUE(second.send("from second\r\n"));
    EXPECT_EQ("echo:from second\n", second.readUntil("\n"));
    ASSERT_TRUE(first.send("from first\r\n"));
    EXPECT_EQ("echo:from first\n", first.readUntil("\n"));

    // The owner's posted send reaches the client it names.
    ASSERT_TRUE(m_owner.sendTo(uuids[1], "posted\n"));
    EXPECT_EQ("posted\n", second.readUntil("\n"));
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, DisconnectedClientIsReportedAndRemoved)
{
    startServer(delimiterConfig());
    m_owner.m_echo = true;
    TestPeer leaving = connectClient();
    // Waits for the first start before connecting the second, so connected()[0] is the leaving
    // client's UUID.
    ASSERT_TRUE(eventually([&] { return m_owner.startedCount() == 1; }));
    TestPeer staying = connectClient();
    ASSERT_TRUE(eventually([&] { return m_owner.startedCount() == 2; }));
    const std::string uuid = m_owner.connected()[0];

    // No delimiter follows, so this fragment is never a complete message; the empty allMessages
    // check below expects it to be dropped when the socket closes.
    leaving.send("partial without end");
    leaving.close();
    ASSERT_TRUE(eventually([&] { return m_owner.disconnected().size() == 1; }));
    EXPECT_EQ(uuid, m_owner.disconnected()[0]);
    // Polled separately, because the connection table may lag behind the disconnect notice.
    ASSERT_TRUE(eventually([&] { return m_server->getNumberOfConnections() == 1; }));
    EXPECT_TRUE(logShows("Connection with id " + uuid + " closed"));
    EXPECT_TRUE(m_owner.allMessages().empty());

    ASSERT_TRUE(staying.send("still here\r\n"));
    EXPECT_EQ("echo:still here\n", staying.readUntil("\n"));
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, ResetByPeerIsReportedLikeClose)
{
    startServer(delimiterConfig());
    TestPeer client = connectClient();
    ASSERT_TRUE(eventually([&] { return m_owner.startedCount() == 1; }));
    // Ends the connection abruptly instead of closing it; the same disconnect notice and table
    // removal are expected as for a close.
    client.reset();
    ASSERT_TRUE(eventually([&] { return m_owner.disconnected().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return m_server->getNumberOfConnections() == 0; }));
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, FailedConnectionStartDisconnectsClient)
{
    struct Case
    {
        const char* name;
        int mode;
        bool installHandler;
        const char* logText;
    };
    // A mode of -1 marks the case that keeps delimiter mode but removes the delimiter; the chunks
    // case has no chunkSize at all.
    const Case cases[] = {
        {"mode 0", 0, true, "No valid listening mode specified"},
        {"no handler", Server::MODE_DELIMITER, false, "No message handler set for this connection"},
        {"no delimiter", -1, true, "Incomplete configuration for the specified listening mode"},
        {"no chunk size", Server::MODE_CHUNKS, true, "Incomplete configuration for the specified listening mode"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Server::IoControllerServerConfig config = delimiterConfig();
        if (c.mode == -1)
        {
            config.delimiter = boost::none;
        }
        else
        {
            config.mode = static_cast<Server::DataMode>(c.mode);
        }
        // Set before the server starts, so it already applies to the first client; reset() turns
        // it back on.
        m_owner.m_installHandler = c.installHandler;
        startServer(config);
        TestPeer client = connectClient();
        EXPECT_TRUE(client.waitClosed());
        // The owner was asked about the client, but it never started, so it was never counted as a
        // connection.
        EXPECT_EQ(1u, m_owner.connected().size());
        EXPECT_EQ(0u, m_owner.startedCount());
        EXPECT_EQ(0u, m_server->getNumberOfConnections());
        EXPECT_TRUE(logShows("Failed to start connection. Disconnecting socket"));
        EXPECT_GE(countLines(c.logText), 1);
        // The server accepts the next client all the same.
        TestPeer next = connectClient();
        ASSERT_TRUE(eventually([&] { return m_owner.connected().size() == 2; }));
        stopServer();
        m_owner.reset();
        // Re-runs the fixture's teardown and setup between cases, so each case starts from what a
        // fresh test gets.
        TearDown();
        SetUp();
    }
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, ChunksAreDeliveredWhole)
{
    Server::IoControllerServerConfig config;
    config.mode = Server::MODE_CHUNKS;
    // Ten bytes with a chunk size of 4 give "0123" and "4567"; the trailing "89" never makes a
    // full chunk and is not delivered.
    config.chunkSize = 4u;
    config.numberOfThreads = 2;
    startServer(config);
    TestPeer client = connectClient();
    ASSERT_TRUE(client.send("0123456789"));
    ASSERT_TRUE(eventually([&] { return m_owner.allMessages().size() == 2; }));
    // Gives a stray third delivery time to appear before the exact comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ((std::vector<std::string>{"0123", "4567"}), m_owner.allMessages());
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, InvalidChunkSizeClosesAndReportsConnection)
{
    // 10241 is one more than the 10240-byte message that MessageSizeLimit shows fitting; both
    // sizes are expected to close the connection before anything is delivered.
    for (uint32_t chunkSize : {0u, 10241u})
    {
        SCOPED_TRACE(chunkSize);
        Server::IoControllerServerConfig config;
        config.mode = Server::MODE_CHUNKS;
        config.chunkSize = chunkSize;
        startServer(config);
        TestPeer client = connectClient();
        EXPECT_TRUE(client.waitClosed());
        // Unlike a refused or failed start, this closure reaches the owner as a disconnect notice.
        ASSERT_TRUE(eventually([&] { return m_owner.disconnected().size() == 1; }));
        ASSERT_TRUE(eventually([&] { return m_server->getNumberOfConnections() == 0; }));
        EXPECT_TRUE(m_owner.allMessages().empty());
        stopServer();
        m_owner.reset();
    }
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, StreamModeDeliversWhatArrives)
{
    Server::IoControllerServerConfig config;
    config.mode = Server::MODE_STREAM;
    startServer(config);
    TestPeer client = connectClient();
    // 3000 bytes may arrive in any split, so the check below joins the blocks instead of counting
    // them.
    const std::string sent(3000, 's');
    ASSERT_TRUE(client.send(sent));
    std::string received;
    ASSERT_TRUE(eventually([&] {
        // Cleared on each poll, because every attempt rebuilds the concatenation from a fresh
        // copy.
        received.clear();
        for (const std::string& block : m_owner.allMessages())
        {
            received += block;
        }
        return received.size() == sent.size();
    }));
    EXPECT_EQ(sent, received);
    for (const std::string& block : m_owner.allMessages())
    {
        // In stream mode no single delivery is expected to exceed 1024 bytes.
        EXPECT_LE(block.size(), 1024u);
    }
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, MessageSizeLimit)
{
    startServer(delimiterConfig(false));
    TestPeer client = connectClient();
    // 10238 bytes plus the two-byte delimiter make 10240; with trimming off, it arrives exactly as
    // sent.
    const std::string largest = std::string(10238, 'a') + "\r\n";
    ASSERT_TRUE(client.send(largest));
    ASSERT_TRUE(eventually([&] { return m_owner.allMessages().size() == 1; }));
    EXPECT_EQ(largest, m_owner.allMessages()[0]);

    // 10239 plus 2 is 10241 bytes, the size the log line below reports; the connection is closed
    // and nothing more is recorded.
    client.send(std::string(10239, 'b') + "\r\n");
    EXPECT_TRUE(client.waitClosed());
    ASSERT_TRUE(eventually([&] { return m_owner.disconnected().size() == 1; }));
    EXPECT_EQ(1, countLines("Don't have enough space for incoming message, ignoring input. Message size: 10241"));
    EXPECT_EQ(1u, m_owner.allMessages().size());

    TestPeer endless = connectClient();
    // 50000 bytes without any delimiter must also end in a close with an ERROR line rather than
    // endless buffering.
    endless.send(std::string(50000, 'c'));
    EXPECT_TRUE(endless.waitClosed());
    ASSERT_TRUE(eventually([&] { return m_owner.disconnected().size() == 2; }));
    EXPECT_EQ(1, countLines("without delimiter", "log.txt", "ERROR"));
    ASSERT_TRUE(eventually([&] { return m_server->getNumberOfConnections() == 0; }));
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, ThrowingHandlerClosesOnlyItsConnection)
{
    startServer(delimiterConfig());
    m_owner.m_echo = true;
    TestPeer bad = connectClient();
    TestPeer good = connectClient();
    ASSERT_TRUE(eventually([&] { return m_owner.startedCount() == 2; }));
    ASSERT_TRUE(bad.send("throw\r\n"));
    EXPECT_TRUE(bad.waitClosed());
    ASSERT_TRUE(eventually([&] { return m_owner.disconnected().size() == 1; }));
    // The handler's exception text reaches the log at ERROR level exactly once.
    EXPECT_EQ(1, countLines("handler refuses", "log.txt", "ERROR"));
    ASSERT_TRUE(good.send("fine\r\n"));
    EXPECT_EQ("echo:fine\n", good.readUntil("\n"));
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, ConcurrentClientsKeepTheirOrder)
{
    startServer(delimiterConfig());
    m_owner.m_echo = true;
    const int clients = 8;
    const int messages = 100;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int c = 0; c < clients; ++c)
    {
        // c is captured by value because the loop variable changes; each client sends all 100
        // messages in one write and then expects the echoes in order.
        threads.emplace_back([&, c] {
            TestPeer client;
            if (!client.connect(m_port))
            {
                return;
            }
            std::string batch;
            for (int m = 0; m < messages; ++m)
            {
                batch += "c" + std::to_string(c) + "m" + std::to_string(m) + "\r\n";
            }
            client.send(batch);
            for (int m = 0; m < messages; ++m)
            {
                if (client.readUntil("\n") != "echo:c" + std::to_string(c) + "m" + std::to_string(m) + "\n")
                {
                    return;
                }
            }
            // Counts only threads that connected and received every echo in order; any early
            // return leaves it unchanged.
            ++good;
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(clients, good.load());
    for (const auto& entry : m_owner.messages())
    {
        ASSERT_EQ(static_cast<std::size_t>(messages), entry.second.size());
        // The prefix is taken from the first message, for example "c3m0" gives "c3", and every
        // later entry must follow it with consecutive numbers.
        const std::string prefix = entry.second[0].substr(0, entry.second[0].find('m'));
        for (int m = 0; m < messages; ++m)
        {
            EXPECT_EQ(prefix + "m" + std::to_string(m), entry.second[static_cast<std::size_t>(m)]);
        }
    }
    // Each client's peer ends with its thread; all 8 are expected to be reported gone and removed.
    ASSERT_TRUE(eventually([&] { return m_server->getNumberOfConnections() == 0; }));
    EXPECT_EQ(static_cast<std::size_t>(clients), m_owner.disconnected().size());
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, StopClosesClientsWithoutDisconnectNotices)
{
    startServer(delimiterConfig());
    TestPeer first = connectClient();
    TestPeer second = connectClient();
    ASSERT_TRUE(eventually([&] { return m_owner.startedCount() == 2; }));
    // Stop closes both clients without disconnect notices, and the connection table keeps its 2
    // entries.
    m_server->stop();
    EXPECT_TRUE(first.waitClosed());
    EXPECT_TRUE(second.waitClosed());
    EXPECT_TRUE(m_owner.disconnected().empty());
    EXPECT_EQ(2u, m_server->getNumberOfConnections());
    // A second stop logs "stopped" again, hence the count of 2.
    m_server->stop();
    EXPECT_EQ(2, countLines("IoControllerServerMultipleClients stopped"));
    TestPeer late;
    // Nothing listens on the port after the stop.
    EXPECT_FALSE(late.connect(m_port));
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, StopWhileClientsAreSendingClosesEveryClient)
{
    startServer(delimiterConfig());
    const int clients = 4;
    std::vector<TestPeer> peers(clients);
    for (TestPeer& peer : peers)
    {
        ASSERT_TRUE(peer.connect(m_port));
    }
    ASSERT_TRUE(eventually([&] { return m_owner.startedCount() == static_cast<std::size_t>(clients); }));
    // Reads complete on the pool threads while the owner stops the server.
    std::atomic<bool> sending{true};
    std::vector<std::thread> senders;
    for (int c = 0; c < clients; ++c)
    {
        senders.emplace_back([&, c] {
            // Each sender runs until the flag clears or a send fails, numbering its messages from
            // 0.
            for (int m = 0; sending && peers[static_cast<std::size_t>(c)].send(
                                            "c" + std::to_string(c) + "m" + std::to_string(m) + "\r\n");
                 ++m)
            {
            }
        });
    }
    // Every client has had at least one message delivered before the stop, so each entry checked
    // below is non-empty.
    ASSERT_TRUE(eventually([&] { return m_owner.messages().size() == static_cast<std::size_t>(clients); }));
    m_server->stop();
    // Cleared only after the stop, so reads are still completing on pool threads while it runs.
    sending = false;
    for (std::thread& sender : senders)
    {
        sender.join();
    }
    for (TestPeer& peer : peers)
    {
        EXPECT_TRUE(peer.waitClosed());
    }
    EXPECT_TRUE(m_owner.disconnected().empty());
    EXPECT_EQ(static_cast<std::size_t>(clients), m_server->getNumberOfConnections());
    EXPECT_EQ(1, countLines("IoControllerServerMultipleClients stopped"));
    // What was delivered before the stop came whole and in order.
    for (const auto& entry : m_owner.messages())
    {
        // Whatever arrived must be a gap-free prefix m0, m1, … with no partial message at the cut.
        const std::string prefix = entry.second[0].substr(0, entry.second[0].find('m'));
        for (std::size_t m = 0; m < entry.second.size(); ++m)
        {
            ASSERT_EQ(prefix + "m" + std::to_string(m), entry.second[m]);
        }
    }
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, StopOnPoolThreadIsReportedAndServerCanBeDestroyed)
{
    // Calls stop from inside a message handler, that is, on a pool thread; it is set before
    // startServer as m_onMessage requires.
    m_owner.m_onMessage = [this](const std::string& data) {
        if (data == "stop")
        {
            m_server->stop();
        }
    };
    startServer(delimiterConfig());
    TestPeer client = connectClient();
    // Entered in the table first, so that the stop finds it.
    ASSERT_TRUE(eventually([&] { return m_server->getNumberOfConnections() == 1; }));
    ASSERT_TRUE(client.send("stop\r\n"));
    ASSERT_TRUE(logShows("IoControllerServerMultipleClients stopped"));
    // Stop still completes and logs "stopped", but the pool thread cannot join itself, which is
    // logged as an ERROR.
    EXPECT_EQ(1, countLines("Unexpected exception caught in IoController stop: a pool thread cannot join itself",
                            "log.txt", "ERROR"));
    EXPECT_TRUE(client.waitClosed());
    // The calling thread leaves its loop once its handler returns; destroying
    // the server joins it.
    m_owner.dropConnections();
    m_server.reset();
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, ZeroThreadsIsRefused)
{
    Server::IoControllerServerConfig config = delimiterConfig();
    config.numberOfThreads = 0;
    Server server("ZeroThreads");
    // init accepts zero threads; only start refuses, logging an ERROR and leaving the server
    // without a listening port.
    ASSERT_TRUE(server.init(config, &m_owner, &m_starter));
    server.start();
    EXPECT_EQ(1, countLines("Number of threads is 0", "log.txt", "ERROR"));
    EXPECT_EQ(0, server.getListeningPort());
    server.stop();
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, TakenPortIsBoundInTheBackgroundOnceFree)
{
    std::unique_ptr<TestListener> blocker(new TestListener());
    Server::IoControllerServerConfig config = delimiterConfig();
    config.port = blocker->port();
    Server server("Rebinding");
    ASSERT_TRUE(server.init(config, &m_owner, &m_starter));
    // Set before start, so the background rebind attempts use 20 ms pauses.
    server.setRebindIntervalMs(20);
    server.start();
    EXPECT_GE(countLines("Failed to start accepting connections. Unable to start Rebinding", "log.txt", "ERROR"), 1);
    EXPECT_TRUE(logShows("Unable to start Rebinding", 3));
    // Freeing the port lets a later background attempt bind it.
    blocker.reset();
    ASSERT_TRUE(eventually([&] { return server.getListeningPort() == config.port; }));
    TestPeer client;
    ASSERT_TRUE(client.connect(config.port));
    ASSERT_TRUE(client.send("bound late\r\n"));
    ASSERT_TRUE(eventually([&] { return m_owner.allMessages().size() == 1; }));
    server.stop();
    m_owner.dropConnections();
}

// The descriptor of this process's socket that listens on the port, or -1.
int listeningDescriptor(uint16_t port)
{
    // Probes descriptors 0 to 4095 and returns the first listening IPv4 socket on the port; an
    // IPv6-only listener is not found.
    for (int fd = 0; fd < 4096; ++fd)
    {
        int listening = 0;
        socklen_t size = sizeof(listening);
        sockaddr_in local{};
        socklen_t length = sizeof(local);
        // getsockname is only tried once SO_ACCEPTCONN reports a listening socket.
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET &&
            ntohs(local.sin_port) == port)
        {
            return fd;
        }
    }
    return -1;
}

// An accept that fails for good (here: the listening socket shut down under
// the server, as lasting as a process without free descriptors) is tried again
// after a pause, with one ERROR line per pause.
TEST_F(NetworkIoControllerServerMultipleClientsTest, LastingAcceptFailurePausesInsteadOfSpinning)
{
    Server::IoControllerServerConfig config = delimiterConfig();
    config.numberOfThreads = 1;
    Server server("Failing");
    ASSERT_TRUE(server.init(config, &m_owner, &m_starter));
    // With 200 ms pauses over the 500 ms sleep, about two or three failures are expected; the
    // bounds of 1 to 4 allow for timing.
    server.setRebindIntervalMs(200);
    server.start();
    const int fd = listeningDescriptor(server.getListeningPort());
    ASSERT_GE(fd, 0);
    // Shutting the listening socket for reading makes each further accept fail instead of
    // blocking.
    ASSERT_EQ(0, ::shutdown(fd, SHUT_RD));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    server.stop();

    const int failures = countLines("Failed to accept incoming connection: ", "log.txt", "ERROR");
    EXPECT_GE(failures, 1);
    EXPECT_LE(failures, 4);
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, OwnStarterUsesRetrySettings)
{
    TestListener blocker;
    Server::IoControllerServerConfig config = delimiterConfig();
    config.port = blocker.port();
    config.maxNumberOfRetries = 2;
    config.retryIntervalSeconds = 0;
    Server server("OwnStarter");
    // No starter is passed, so the server builds its own from maxNumberOfRetries and
    // retryIntervalSeconds: 2 attempts fail, with one retry message between them.
    ASSERT_TRUE(server.init(config, &m_owner));
    // A 60 s rebind pause keeps background attempts from adding failure lines before stop.
    server.setRebindIntervalMs(60000);
    server.start();
    EXPECT_EQ(2, countLines("Failed to start tcp acceptor"));
    EXPECT_EQ(1, countLines("Retrying in 0 seconds"));
    server.stop();
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, PeerOutsideAllowedListIsRefused)
{
    Server::IoControllerServerConfig config = delimiterConfig();
    config.allowedPeers = {"192.0.2.10"};
    startServer(config);
    TestPeer client = connectClient();
    EXPECT_TRUE(client.waitClosed());
    EXPECT_TRUE(m_owner.connected().empty());
    EXPECT_TRUE(logShows("Refused connection from IP: 127.0.0.1"));
    // The level is matched as "WARN " with its padding space.
    EXPECT_EQ(1, countLines("Refused connection from IP: 127.0.0.1", "log.txt", "WARN "));
}

// The owner refuses: the client is closed at once, the server writes no line
// for it, keeps no entry and calls nothing more.
TEST_F(NetworkIoControllerServerMultipleClientsTest, ClientRefusedByTheOwnerLeavesNoTraceButItsClose)
{
    startServer(delimiterConfig());
    m_owner.m_admit = false;
    // Twenty refusals in a row, so a leaked entry or a stray log line would show up in the counts
    // below.
    for (int i = 0; i < 20; ++i)
    {
        TestPeer client = connectClient();
        client.send("hello\r\n");
        EXPECT_TRUE(client.waitClosed());
    }
    EXPECT_EQ(20u, m_owner.connected().size());
    EXPECT_EQ(0u, m_owner.startedCount());
    EXPECT_TRUE(m_owner.disconnected().empty());
    EXPECT_TRUE(m_owner.allMessages().empty());
    EXPECT_EQ(0u, m_server->getNumberOfConnections());
    for (const char* line : {"Accepted incoming connection", "Starting connection", "Assigned UUID", "Connection with id"})
    {
        EXPECT_EQ(0, countLines(line)) << line;
    }

    // After the refusals, an admitted client is served normally.
    m_owner.m_admit = true;
    m_owner.m_echo = true;
    TestPeer client = connectClient();
    ASSERT_TRUE(client.send("served\r\n"));
    EXPECT_EQ("echo:served\n", client.readUntil("\n"));
}

// Keep-alive as configured on every admitted connection; none when absent.
TEST_F(NetworkIoControllerServerMultipleClientsTest, AdmittedConnectionsProbeTheirPeerAsConfigured)
{
    // Returns -1 when getsockopt fails; const_cast is used because getTcpSocket is called on a
    // non-const Connection.
    const auto option = [](const Connection& connection, int level, int name) {
        int value = -1;
        socklen_t size = sizeof(value);
        const int fd = const_cast<Connection&>(connection).getTcpSocket().native_handle();
        return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
    };
    for (const bool configured : {true, false})
    {
        SCOPED_TRACE(configured);
        Server::IoControllerServerConfig config = delimiterConfig();
        if (configured)
        {
            Server::KeepAlive keepAlive;
            keepAlive.idleSeconds = 7;
            keepAlive.intervalSeconds = 3;
            keepAlive.probes = 4;
            config.keepAlive = keepAlive;
        }
        startServer(config);
        TestPeer client = connectClient();
        // reset() clears lastStarted between cases, so the second case waits for its own
        // connection.
        ASSERT_TRUE(eventually([&] { return m_owner.lastStarted() != nullptr; }));
        const Connection& connection = *m_owner.lastStarted();
        EXPECT_EQ(configured ? 1 : 0, option(connection, SOL_SOCKET, SO_KEEPALIVE));
        if (configured)
        {
            EXPECT_EQ(7, option(connection, IPPROTO_TCP, TCP_KEEPIDLE));
            EXPECT_EQ(3, option(connection, IPPROTO_TCP, TCP_KEEPINTVL));
            EXPECT_EQ(4, option(connection, IPPROTO_TCP, TCP_KEEPCNT));
            // The expected timeout is idle 7 s + interval 3 s × 4 probes = 19 s, which is 19000
            // ms.
            EXPECT_EQ(19000, option(connection, IPPROTO_TCP, TCP_USER_TIMEOUT));
        }
        stopServer();
        m_owner.reset();
    }
}

TEST(NetworkAllowedPeersTest, EmptyListAdmitsLoopbackOnly)
{
    // An empty list admits the whole 127/8 range, ::1 and v4-mapped loopback. Listed entries
    // replace that default, unparsable entries are ignored, surrounding spaces are trimmed, and a
    // v4-mapped peer matches its IPv4 entry.
    const struct
    {
        std::vector<std::string> list;
        const char* peer;
        bool allowed;
    } cases[] = {
        {{}, "127.0.0.1", true},
        {{}, "127.8.9.10", true},
        {{}, "::1", true},
        {{}, "::ffff:127.0.0.1", true},
        {{}, "192.168.1.5", false},
        {{"192.168.1.5", "not an address"}, "192.168.1.5", true},
        {{"192.168.1.5"}, "::ffff:192.168.1.5", true},
        {{" 192.168.1.5 "}, "192.168.1.5", true},
        {{"192.168.1.5"}, "127.0.0.1", false},
        {{"not an address"}, "127.0.0.1", false},
        {{"fe80::1"}, "fe80::1", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.peer);
        const AllowedPeers peers(c.list);
        EXPECT_EQ(c.allowed, peers.isAllowed(boost::asio::ip::make_address(c.peer)));
    }
}

TEST_F(NetworkIoControllerServerMultipleClientsTest, SecondLifeCycleWorks)
{
    // The owner is not reset between passes, so the expected message count grows: 1 after pass 0
    // and 2 after pass 1.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        startServer(delimiterConfig());
        TestPeer client = connectClient();
        ASSERT_TRUE(client.send("pass\r\n"));
        ASSERT_TRUE(eventually([&] { return m_owner.allMessages().size() == static_cast<std::size_t>(pass + 1); }));
        stopServer();
    }
}

} // namespace
} // namespace sco
} // namespace zarn
