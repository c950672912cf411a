/*
 * Tests IoControllerClient against a local TestListener and TestPeer, in three modes: text with a
 * delimiter and optional trimming, raw blocks of a fixed size, and a packet stream.
 * RecordingReceiver collects what the client hands over through its Receiver callbacks, under a
 * mutex. Tests poll it with eventually, because delivery happens on the client's own threads. The
 * fixture owns the listener, the receiver and the client, and startText builds a started text-mode
 * client and returns the server side of its connection. The tests also check the log through
 * countLines and logShows for refused inits, dropped sends, size limits, reconnects, recycling and
 * stops.
 */
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include "LibUtilities/Source/Network/IoControllerClient.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace nettest;

// Milliseconds between reconnect attempts, kept short so the reconnect tests finish quickly.
const uint32_t kReconnectMs = 50;

// Records everything the client hands over.
class RecordingReceiver : public IoControllerClient::Receiver
{
public:
    // The message is recorded before the throw, so a refused message still appears in messages.
    void notifyMessage(const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(message);
        if (message == m_throwOn)
        {
            throw std::runtime_error("receiver refuses " + message);
        }
    }
    // Stores exactly length bytes, embedded zeros included.
    void notifyRawData(const signed char* data, int length) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_blocks.emplace_back(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    }
    // The form without an error code is recorded apart from the form with one, so tests can check
    // each sequence on its own.
    void notifyConnection(bool connected) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_plainEvents.push_back(connected);
    }
    void notifyConnection(bool connected, const boost::system::error_code& error) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.emplace_back(connected, error);
    }

    // Each accessor returns a copy taken under the lock, so a test can read it while the client
    // keeps delivering.
    std::vector<std::string> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<std::string> blocks()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_blocks;
    }
    std::vector<std::pair<bool, boost::system::error_code>> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<bool> plainEvents()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_plainEvents;
    }
    // Counts only the events recorded with an error code.
    int count(bool connected)
    {
        int n = 0;
        for (const auto& event : events())
        {
            n += event.first == connected ? 1 : 0;
        }
        return n;
    }
    bool sawDisconnectWith(const boost::system::error_code& error)
    {
        for (const auto& event : events())
        {
            if (!event.first && event.second == error)
            {
                return true;
            }
        }
        return false;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.clear();
        m_blocks.clear();
        m_events.clear();
        m_plainEvents.clear();
    }

    // notifyMessage throws when it receives exactly this text; a test sets it to pick the message
    // to refuse.
    std::string m_throwOn = "\x01";

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_blocks;
    std::vector<std::pair<bool, boost::system::error_code>> m_events;
    std::vector<bool> m_plainEvents;
};

class NetworkIoControllerClientTest : public LogFixture
{
protected:
    void TearDown() override
    {
        // The client is destroyed before the base teardown runs, while the listener and receiver
        // it may still be using exist.
        m_client.reset();
        LogFixture::TearDown();
    }

    // A started text-mode client and the server side of its first connection.
    TestPeer startText(const std::string& delimiter, bool trim)
    {
        m_client.reset(new IoControllerClient(false, kReconnectMs));
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(m_client->init(m_listener.port(), &m_receiver, "127.0.0.1", delimiter, trim));
        m_client->start();
        // The server side of the client's first connection; isOpen reports whether a connection
        // came.
        TestPeer peer(m_listener.accept());
        EXPECT_TRUE(peer.isOpen());
        // The client's status can lag behind the accept, so it is polled.
        EXPECT_TRUE(eventually([this] { return m_client->getConnectionStatus(); }));
        return peer;
    }

    std::size_t messageCount() { return m_receiver.messages().size(); }

    TestListener m_listener;
    RecordingReceiver m_receiver;
    std::unique_ptr<IoControllerClient> m_client;
};

TEST_F(NetworkIoControllerClientTest, InitChecksReceiverAndDelimiter)
{
    IoControllerClient client;
    // A null receiver is refused and logged exactly once.
    EXPECT_FALSE(client.init(1, nullptr, "127.0.0.1", "\r\n", false));
    EXPECT_EQ(1, countLines("Interfaces not correctly initialized", "log.txt", "ERROR"));
    // An empty delimiter is refused in text mode.
    EXPECT_FALSE(client.init(1, &m_receiver, "127.0.0.1", "", false));
    EXPECT_FALSE(client.initRawPacketStream(1, nullptr, "127.0.0.1"));
    // A raw block size of 0 is refused.
    EXPECT_FALSE(client.initRaw(1, &m_receiver, "127.0.0.1", 0));
    EXPECT_TRUE(client.init(1, &m_receiver, "127.0.0.1", "\r\n", true));
    EXPECT_TRUE(client.initRaw(1, &m_receiver, "127.0.0.1", 8));
    // initRaw stores the block size in the receiver.
    EXPECT_EQ(8u, m_receiver.m_rawReadSize);
    EXPECT_TRUE(client.initRawPacketStream(1, &m_receiver, "127.0.0.1"));
}

TEST_F(NetworkIoControllerClientTest, StartAfterARefusedInitDoesNotRun)
{
    IoControllerClient client(false, kReconnectMs);
    // A good init first: the refused one after it is the one that counts.
    ASSERT_TRUE(client.init(m_listener.port(), &m_receiver, "127.0.0.1", "\r\n", false));
    // A refused init leaves the client unable to start, even though an earlier init succeeded.
    ASSERT_FALSE(client.init(m_listener.port(), &m_receiver, "127.0.0.1", "", false));
    client.start();
    // accept with a 300 ms limit gives -1 when nothing connects.
    EXPECT_EQ(-1, m_listener.accept(300));
    // Two error lines come from the refused init and the refused start together, whichever message
    // each of them uses.
    EXPECT_EQ(2, countLines("Interfaces not correctly initialized", "log.txt", "ERROR") +
                     countLines("No delimiter given for Text Mode", "log.txt", "ERROR"));
    client.stop();

    // A later good init makes it startable again.
    ASSERT_TRUE(client.init(m_listener.port(), &m_receiver, "127.0.0.1", "\r\n", false));
    client.start();
    TestPeer peer(m_listener.accept());
    EXPECT_TRUE(peer.isOpen());
    client.stop();
}

TEST_F(NetworkIoControllerClientTest, TextModeFramesAndTrims)
{
    // Trimming strips surrounding whitespace and the delimiter ("   \r\n" gives an empty message);
    // without trimming, each message keeps its delimiter, and "\r" splits "one\rtwo\r" into two
    // messages.
    const struct
    {
        std::string delimiter;
        bool trim;
        std::string sent;
        std::vector<std::string> expected;
    } cases[] = {
        {"\r\n", true, "  abc\r\nsecond line\r\n", {"abc", "second line"}},
        {"\r\n", false, "abc\r\n", {"abc\r\n"}},
        {"\r", false, "one\rtwo\r", {"one\r", "two\r"}},
        {"\r\n", true, "   \r\n", {""}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sent);
        m_receiver.clear();
        // startText replaces the previous client, so each case gets a fresh connection.
        TestPeer peer = startText(c.delimiter, c.trim);
        ASSERT_TRUE(peer.send(c.sent));
        ASSERT_TRUE(eventually([&] { return messageCount() == c.expected.size(); }));
        EXPECT_EQ(c.expected, m_receiver.messages());
        m_client->stop();
    }
}

TEST_F(NetworkIoControllerClientTest, MessageSplitOverSegmentsIsDeliveredWhole)
{
    TestPeer peer = startText("\r\n", true);
    // A partial line with no delimiter is held back, and nothing is delivered after 20 ms.
    ASSERT_TRUE(peer.send("hel"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0u, messageCount());
    ASSERT_TRUE(peer.send("lo\r\n"));
    ASSERT_TRUE(eventually([&] { return messageCount() == 1; }));
    // The two segments are joined and the result is trimmed.
    EXPECT_EQ("hello", m_receiver.messages()[0]);
}

TEST_F(NetworkIoControllerClientTest, SendReachesServerInOrder)
{
    TestPeer peer = startText("\n", false);
    for (int i = 0; i < 50; ++i)
    {
        // Fifty sends must reach the server whole and in the order sent.
        ASSERT_TRUE(m_client->send("line " + std::to_string(i) + "\n"));
    }
    for (int i = 0; i < 50; ++i)
    {
        ASSERT_EQ("line " + std::to_string(i) + "\n", peer.readUntil("\n"));
    }
}

TEST_F(NetworkIoControllerClientTest, SendWithoutConnectionOrAfterStopIsDropped)
{
    IoControllerClient client(false, kReconnectMs);
    // Nothing is connected before start, so the send is refused and logged.
    ASSERT_TRUE(client.init(freePort(), &m_receiver, "127.0.0.1", "\n", false));
    EXPECT_FALSE(client.send("x\n"));
    EXPECT_EQ(1, countLines("Async send canceled due to missing connection"));
    client.start();
    client.stop();
    // After stop, sends are refused again, with a different log line.
    EXPECT_FALSE(client.send("x\n"));
    EXPECT_EQ(1, countLines("Async send canceled due to request to stop"));
}

TEST_F(NetworkIoControllerClientTest, MessageSizeLimit)
{
    TestPeer peer = startText("\r\n", false);
    // 10238 bytes plus the two-byte delimiter, 10240 in all, is the largest message that is still
    // accepted.
    const std::string largest = std::string(10238, 'a') + "\r\n";
    ASSERT_TRUE(peer.send(largest));
    ASSERT_TRUE(eventually([&] { return messageCount() == 1; }));
    EXPECT_EQ(largest, m_receiver.messages()[0]);

    // One byte more, 10241 with the delimiter (the size the warning prints), makes the client drop
    // the link with ENOBUFS.
    ASSERT_TRUE(peer.send(std::string(10239, 'b') + "\r\n"));
    const boost::system::error_code noBufferSpace(ENOBUFS, boost::system::system_category());
    ASSERT_TRUE(eventually([&] { return m_receiver.sawDisconnectWith(noBufferSpace); }));
    EXPECT_EQ(1, countLines("Don't have enough space for incoming message, ignoring input. Message size: 10241",
                            "log.txt", "WARN "));
    EXPECT_TRUE(peer.waitClosed());

    // Reconnects after the delay and reads on normally.
    TestPeer second(m_listener.accept());
    ASSERT_TRUE(second.isOpen());
    ASSERT_TRUE(second.send("next\r\n"));
    ASSERT_TRUE(eventually([&] { return messageCount() == 2; }));
    // Index 1, because the first message is still recorded; the text is untrimmed, so the
    // delimiter stays.
    EXPECT_EQ("next\r\n", m_receiver.messages()[1]);
}

TEST_F(NetworkIoControllerClientTest, EndlessMessageWithoutDelimiterIsCutOff)
{
    TestPeer peer = startText("\r\n", false);
    // The peer does not wait for the client: it may find the link closed.
    peer.send(std::string(30000, 'x'));
    // 30000 bytes with no delimiter overflow the read buffer: the client logs an error, drops the
    // link with ENOBUFS and delivers nothing.
    const boost::system::error_code noBufferSpace(ENOBUFS, boost::system::system_category());
    ASSERT_TRUE(eventually([&] { return m_receiver.sawDisconnectWith(noBufferSpace); }));
    EXPECT_EQ(1, countLines("without delimiter", "log.txt", "ERROR"));
    EXPECT_EQ(0u, messageCount());

    TestPeer second(m_listener.accept());
    ASSERT_TRUE(second.send("fresh\r\n"));
    ASSERT_TRUE(eventually([&] { return messageCount() == 1; }));
    EXPECT_EQ("fresh\r\n", m_receiver.messages()[0]);
}

TEST_F(NetworkIoControllerClientTest, ReconnectsAfterServerGoesAwayWithCleanBuffer)
{
    TestPeer peer = startText("\r\n", false);
    // A partial line left in the buffer when the peer closes the connection.
    ASSERT_TRUE(peer.send("cut off without end"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer.close();
    // End of file is the reason given for the disconnect, and the log names the host and port.
    ASSERT_TRUE(eventually([&] { return m_receiver.sawDisconnectWith(boost::asio::error::eof); }));
    EXPECT_TRUE(logShows("Error in input from 127.0.0.1:" + std::to_string(m_listener.port()) + " : End of file"));

    TestPeer second(m_listener.accept());
    ASSERT_TRUE(second.isOpen());
    // Two connected events: the first connection and the reconnect.
    ASSERT_TRUE(eventually([&] { return m_receiver.count(true) == 2; }));
    ASSERT_TRUE(second.send("whole\r\n"));
    ASSERT_TRUE(eventually([&] { return messageCount() == 1; }));
    // Only the new line is delivered; the partial text from the first connection was discarded.
    EXPECT_EQ("whole\r\n", m_receiver.messages()[0]);
    // The plain events are connected, disconnected, connected.
    EXPECT_EQ((std::vector<bool>{true, false, true}), m_receiver.plainEvents());
}

TEST_F(NetworkIoControllerClientTest, RetriesWhileServerIsNotListening)
{
    // Holds a port without listening on it, so every connect attempt is refused until listen is
    // called.
    TestListener bound(0, false);
    IoControllerClient client(false, kReconnectMs);
    ASSERT_TRUE(client.init(bound.port(), &m_receiver, "127.0.0.1", "\n", false));
    client.start();
    // At least three refused attempts show that the client keeps retrying.
    ASSERT_TRUE(eventually([&] { return m_receiver.count(false) >= 3; }));
    EXPECT_TRUE(m_receiver.sawDisconnectWith(boost::asio::error::connection_refused));
    EXPECT_GE(countLines("Error in connect to 127.0.0.1:" + std::to_string(bound.port())), 3);

    // Once the port listens, a later retry connects.
    bound.listen();
    TestPeer peer(bound.accept());
    ASSERT_TRUE(peer.isOpen());
    ASSERT_TRUE(eventually([&] { return client.getConnectionStatus(); }));
    client.stop();
}

TEST_F(NetworkIoControllerClientTest, RawModeDeliversExactBlocks)
{
    IoControllerClient client(false, kReconnectMs);
    ASSERT_TRUE(client.initRaw(m_listener.port(), &m_receiver, "127.0.0.1", 4));
    client.start();
    TestPeer peer(m_listener.accept());
    // Ten bytes at a block size of 4 make two whole blocks; the last two bytes stay undelivered.
    ASSERT_TRUE(peer.send("0123456789"));
    ASSERT_TRUE(eventually([&] { return m_receiver.blocks().size() == 2; }));
    // Waiting a little longer confirms that no third, partial block follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ((std::vector<std::string>{"0123", "4567"}), m_receiver.blocks());
    client.stop();
}

TEST_F(NetworkIoControllerClientTest, PacketStreamDeliversWhatArrives)
{
    IoControllerClient client(true, kReconnectMs);
    ASSERT_TRUE(client.initRawPacketStream(m_listener.port(), &m_receiver, "127.0.0.1"));
    client.start();
    TestPeer peer(m_listener.accept());
    std::string sent;
    for (int i = 0; i < 3000; ++i)
    {
        sent += static_cast<char>('a' + i % 26);
    }
    // A zero byte in the middle must pass through intact.
    sent[10] = '\0';
    ASSERT_TRUE(peer.send(sent));
    std::string received;
    ASSERT_TRUE(eventually([&] {
        received.clear();
        for (const std::string& block : m_receiver.blocks())
        {
            received += block;
        }
        // Blocks are joined until their total length matches what was sent.
        return received.size() == sent.size();
    }));
    EXPECT_EQ(sent, received);
    for (const std::string& block : m_receiver.blocks())
    {
        // No block is larger than 1024 bytes.
        EXPECT_LE(block.size(), 1024u);
    }
    client.stop();
}

TEST_F(NetworkIoControllerClientTest, ThrowingReceiverDoesNotEndTheLink)
{
    m_receiver.m_throwOn = "bad";
    TestPeer peer = startText("\n", true);
    ASSERT_TRUE(peer.send("bad\ngood\n"));
    // The receiver's exception is logged, and the next line is still delivered.
    ASSERT_TRUE(eventually([&] { return messageCount() == 2; }));
    EXPECT_EQ("good", m_receiver.messages()[1]);
    EXPECT_EQ(1, countLines("receiver refuses bad", "log.txt", "ERROR"));
    EXPECT_TRUE(m_client->getConnectionStatus());
}

TEST_F(NetworkIoControllerClientTest, StopCancelsPendingReconnectAndStartConnectsAgain)
{
    TestPeer peer = startText("\n", false);
    peer.close();
    ASSERT_TRUE(eventually([&] { return m_receiver.count(false) >= 1; }));
    const auto begin = std::chrono::steady_clock::now();
    m_client->stop();
    // stop cancels the pending reconnect wait instead of waiting for it to run out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1000));
    // The disconnect caused by the stop is reported with ESHUTDOWN.
    EXPECT_TRUE(m_receiver.sawDisconnectWith(boost::system::error_code(ESHUTDOWN, boost::system::system_category())));
    EXPECT_FALSE(m_client->getConnectionStatus());
    EXPECT_EQ(1, countLines("IO stopped"));

    // start after stop connects again and reads normally.
    m_client->start();
    TestPeer second(m_listener.accept());
    ASSERT_TRUE(second.isOpen());
    ASSERT_TRUE(eventually([&] { return m_client->getConnectionStatus(); }));
    ASSERT_TRUE(second.send("again\n"));
    ASSERT_TRUE(eventually([&] { return messageCount() == 1; }));
}

TEST_F(NetworkIoControllerClientTest, StopWhileReconnectWaitIsPendingConfirmsCancel)
{
    TestListener bound(0, false);
    // A 60-second reconnect delay makes sure the wait is still pending when stop comes.
    IoControllerClient client(false, 60000);
    ASSERT_TRUE(client.init(bound.port(), &m_receiver, "127.0.0.1", "\n", false));
    client.start();
    ASSERT_TRUE(eventually([&] { return m_receiver.count(false) >= 1; }));
    client.stop();
    // The cancelled timer logs its confirmation, with one cancelled operation.
    EXPECT_EQ(1, countLines("Connect Timer canceled, OK"));
    EXPECT_EQ(1, countLines("canceled: 1 operations"));
}

TEST_F(NetworkIoControllerClientTest, RecycleWithZeroSecondsReconnectsAtOnce)
{
    TestPeer peer = startText("\n", false);
    // A delay of 0 closes the link and reconnects at once; the given error code is passed to the
    // receiver.
    m_client->recycleConnection(0, boost::asio::error::timed_out);
    EXPECT_TRUE(peer.waitClosed());
    TestPeer second(m_listener.accept(1000));
    ASSERT_TRUE(second.isOpen());
    EXPECT_TRUE(m_receiver.sawDisconnectWith(boost::asio::error::timed_out));
}

TEST_F(NetworkIoControllerClientTest, RecycleFromOwnerCountsTheLinkDownAtOnce)
{
    // The owner sends its next request right after giving up on a reply: it
    // must be refused, not written to the connection being dropped.
    TestPeer peer = startText("\n", false);
    m_client->recycleConnection(60, boost::system::error_code());
    // The status drops at once, before the close completes, so the next send is refused.
    EXPECT_FALSE(m_client->getConnectionStatus());
    EXPECT_FALSE(m_client->send("next request\n"));
    EXPECT_TRUE(peer.waitClosed());
    // None of the refused request reached the peer.
    EXPECT_TRUE(peer.pending().empty());
}

TEST_F(NetworkIoControllerClientTest, StopReleasesWriteBlockedOnPeerThatDoesNotRead)
{
    TestPeer peer = startText("\n", false);
    const std::string chunk(1 << 20, 'z');
    for (int i = 0; i < 64; ++i)
    {
        m_client->send(chunk);
    }
    // 64 MiB cannot all fit into the socket buffers: once bytes arrive, the
    // write blocks on the peer, which never reads.
    ASSERT_TRUE(eventually([&] { return peer.unread() > 0; }));
    // stop runs on another thread, so the test can bound how long it waits.
    std::future<void> stopped = std::async(std::launch::async, [this] { m_client->stop(); });
    // A write that stop did not release would hold it for good; the bound
    // only keeps a failing run from hanging.
    const bool released = stopped.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(released);
    // Closing the peer frees the blocked write, so that get can return.
    if (!released)
    {
        peer.close();
    }
    // get rethrows anything that stop threw.
    stopped.get();
}

// Takes the link's counts when told of its end, as an owner settling its
// writes does: while the stop is still under way.
class SettlingReceiver : public RecordingReceiver
{
public:
    void notifyConnection(bool connected) override
    {
        RecordingReceiver::notifyConnection(connected);
        // Counts are taken only on a disconnect after some bytes were accepted.
        if (!connected && m_client != nullptr && m_client->acceptedBytes() > 0)
        {
            const uint64_t accepted = m_client->acceptedBytes();
            std::lock_guard<std::mutex> lock(m_countMutex);
            // min keeps the subtraction from wrapping; for example, 100 accepted and 30
            // undelivered give 70 reached.
            m_reached = accepted - std::min(accepted, m_client->undeliveredBytes());
            m_settled = true;
        }
    }
    bool settled()
    {
        std::lock_guard<std::mutex> lock(m_countMutex);
        return m_settled;
    }
    uint64_t reached()
    {
        std::lock_guard<std::mutex> lock(m_countMutex);
        return m_reached;
    }

    // Set by the test before start; while it is null, notifyConnection only records the event.
    IoControllerClient* m_client = nullptr;

private:
    std::mutex m_countMutex;
    bool m_settled = false;
    uint64_t m_reached = 0;
};

// A stop that comes while a write is handing a line to a peer that has shut
// its window: the part of the line its system took is in the written total
// as in the count of what the peer has not acknowledged, so what the owner
// takes as reached is exactly what the peer got.
TEST_F(NetworkIoControllerClientTest, TheStopCountsTheWriteUnderWayAsFarAsItGot)
{
    // A small receive buffer on the server side makes the peer's window fill quickly.
    m_listener.setReceiveBuffer(4096);
    SettlingReceiver receiver;
    m_client.reset(new IoControllerClient(true, kReconnectMs));
    receiver.m_client = m_client.get();
    ASSERT_TRUE(m_client->init(m_listener.port(), &receiver, "127.0.0.1", "\n", false));
    m_client->setResetUnacknowledgedOnClose(true);
    m_client->start();
    TestPeer peer(m_listener.accept());
    ASSERT_TRUE(peer.isOpen());
    ASSERT_TRUE(eventually([&] { return m_client->getConnectionStatus(); }));
    ASSERT_TRUE(m_client->send("first\n"));
    // More than the system's buffers hold: the write stays under way.
    ASSERT_TRUE(m_client->send(std::string(8 << 20, 'w') + "\n"));
    ASSERT_TRUE(eventually([&] { return peer.unread() > 0; }));
    // Nothing in flight: the peer's window is shut and acknowledges no more.
    ASSERT_TRUE(m_client->awaitAcknowledged(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    m_client->stop();
    // The count was taken inside notifyConnection while the stop ran.
    ASSERT_TRUE(receiver.settled());
    ASSERT_TRUE(peer.waitClosed());
    // More than the six bytes of "first\n", so part of the large line arrived.
    EXPECT_GT(peer.pending().size(), 6u);
    // The count the owner takes as reached equals exactly what the peer received.
    EXPECT_EQ(peer.pending().size(), receiver.reached());
}

// The read cancelled by the stop still points into the read buffer until its
// completion has run; a new init replaces that buffer.
TEST_F(NetworkIoControllerClientTest, InitAgainAfterStopWhileConnectedReadsIntoTheNewBuffer)
{
    TestPeer peer = startText("\n", false);
    m_client->stop();
    // A different delimiter, "\r"; the message is framed with it, so it is read into the buffer
    // the new init set up.
    ASSERT_TRUE(m_client->init(m_listener.port(), &m_receiver, "127.0.0.1", "\r", false));
    m_client->start();
    TestPeer second(m_listener.accept());
    ASSERT_TRUE(second.isOpen());
    ASSERT_TRUE(eventually([&] { return m_client->getConnectionStatus(); }));
    ASSERT_TRUE(second.send("again\r"));
    ASSERT_TRUE(eventually([&] { return messageCount() == 1; }));
}

TEST_F(NetworkIoControllerClientTest, SecondLifeCycleWorks)
{
    // Two full cycles of build, start, receive, stop and destroy.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        m_receiver.clear();
        TestPeer peer = startText("\n", true);
        ASSERT_TRUE(peer.send("pass\n"));
        ASSERT_TRUE(eventually([&] { return messageCount() == 1; }));
        m_client->stop();
        m_client.reset();
    }
}

} // namespace
} // namespace sco
} // namespace zarn
