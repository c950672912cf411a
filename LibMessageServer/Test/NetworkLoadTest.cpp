// Load on one single-client message server: many pipelined requests from one
// client while the server sends numbered messages of its own from two threads.
// Bounded in count and time; loopback only.

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibMessageServer/Test/NetworkMessageServerSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace nettest;

const int kRequests = 3000;
const int kServerMessagesPerThread = 200;
const auto kTimeLimit = std::chrono::seconds(60);

// Records the ids of the requests in the order they were handed over.
class CountingReceiver : public IoControllerServer::Receiver
{
public:
    Result operator()(const pos::XmlMessage& message) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ids.push_back(message.getId());
        return RESULT_ACK;
    }
    std::vector<int> ids()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_ids;
};

class NetworkLoadTest : public LogFixture
{
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // The load is the point here, not the log.
        Logger::setReportLevel(Logger::WARNING);
    }
};

TEST_F(NetworkLoadTest, NoRequestIsLostOrReordered)
{
    // One deadline bounds the read loop below and is checked again at the end, so a run that stops
    // only because time ran out still fails.
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    CountingReceiver receiver;
    TcpAcceptorStarter starter(TcpAcceptorStarterConfig(1, 0));
    // Passing false switches off the communication log in TestMessageServer.
    TestMessageServer server(false);
    ASSERT_TRUE(server.init(0, &receiver, &starter, 20000, IoControllerServer::MESSAGE_FORMAT_XML,
                            pos::XmlMessage::delimiter(), 0));
    server.start();

    TestPeer client;
    ASSERT_TRUE(client.connect(server.getListeningPort()));
    // Waits until the server reports the connection before any traffic starts, so the server's own
    // sends have a client to go to.
    ASSERT_TRUE(eventually([&] { return server.getConnectionStatus(); }));
    std::mutex sendMutex; // the writer thread and the acks of the reader share the socket

    std::thread writer([&] {
        std::string batch;
        for (int id = 1; id <= kRequests; ++id)
        {
            batch += requestFrame("Start session", id);
            // Frames are flushed in batches of 50. With 3000 requests that makes 60 writes. The id
            // == kRequests test flushes a partial last batch when the count is not a multiple of
            // 50.
            if (id % 50 == 0 || id == kRequests)
            {
                std::lock_guard<std::mutex> lock(sendMutex);
                if (!client.send(batch))
                {
                    // If a send fails, the writer stops early. The reader then runs out of input
                    // or time, and the expectations below fail.
                    return;
                }
                batch.clear();
            }
        }
    });
    std::vector<std::thread> senders;
    // Each of the two threads sends 200 messages with no id set. The 400 distinct ids checked at
    // the end must therefore come from the server's own numbering.
    for (int t = 0; t < 2; ++t)
    {
        senders.emplace_back([&] {
            for (int i = 0; i < kServerMessagesPerThread; ++i)
            {
                pos::XmlMessage message;
                message.setType("Session state");
                server.send(message);
            }
        });
    }

    // A vector keeps the acks in arrival order, so reordering is detected. A set keeps the server
    // messages' ids, so duplicates do not count twice.
    std::vector<int> ackIds;
    std::set<int> serverIds;
    while ((static_cast<int>(ackIds.size()) < kRequests ||
            static_cast<int>(serverIds.size()) < 2 * kServerMessagesPerThread) &&
           std::chrono::steady_clock::now() < deadline)
    {
        const std::string text = client.readUntil(pos::XmlMessage::delimiter(), 2000);
        // An empty read means no frame arrived within 2000 ms. The loop stops instead of spinning.
        if (text.empty())
        {
            break;
        }
        const pos::XmlMessage message(text);
        // Acks answer this client's requests. Any other frame is a server message, and it is acked
        // back under sendMutex because the writer thread writes to the same socket.
        if (message.getType() == "ack")
        {
            ackIds.push_back(message.getId());
            continue;
        }
        serverIds.insert(message.getId());
        std::lock_guard<std::mutex> lock(sendMutex);
        client.send(replyFrame(true, message.getId()));
    }
    writer.join();
    for (std::thread& sender : senders)
    {
        sender.join();
    }

    std::vector<int> expected;
    for (int id = 1; id <= kRequests; ++id)
    {
        expected.push_back(id);
    }
    // The acks and the receiver's record must both be exactly 1..3000 in order: nothing lost,
    // duplicated or reordered, whether seen by the client or by the server.
    EXPECT_EQ(expected, ackIds);
    EXPECT_EQ(expected, receiver.ids());
    EXPECT_EQ(static_cast<std::size_t>(2 * kServerMessagesPerThread), serverIds.size());
    EXPECT_TRUE(server.getConnectionStatus());
    EXPECT_LT(std::chrono::steady_clock::now(), deadline);
    server.stop();
}

} // namespace
} // namespace sco
} // namespace zarn
