#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "LibLogger/Test/WaitFor.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/RemoteWeightDatabaseClient.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightDatabaseControl.h"
#include "LibWeightDatabase/Test/WeightDatabaseTestSupport.h"

namespace zarn {
namespace sco {
namespace weightDatabase {
namespace {

using boost::asio::ip::tcp;

// A master that serves a given number of connections, one request line each,
// answering look-ups with a fixed reply, and then stops listening.
class ScriptedMaster
{
public:
    // Port 0 lets the system pick a free port. port() reports it for the client to use.
    ScriptedMaster(int connections, const std::string& reply)
        : m_acceptor(m_context, tcp::endpoint(boost::asio::ip::make_address("127.0.0.2"), 0))
    {
        m_port = m_acceptor.local_endpoint().port();
        // Polled, so that only this thread touches the acceptor until it is joined.
        m_acceptor.non_blocking(true);
        m_thread = std::thread([this, connections, reply] {
            for (int i = 0; i < connections; ++i)
            {
                tcp::socket socket(m_context);
                boost::system::error_code ec;
                m_acceptor.accept(socket, ec);
                // Each accept retries every 2 ms until a peer arrives or the destructor sets
                // m_stop. A stop with no peer leaves ec set and ends the thread.
                while (ec == boost::asio::error::would_block && !m_stop)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    m_acceptor.accept(socket, ec);
                }
                if (ec)
                {
                    return;
                }
                // The accepted socket is switched back to blocking so that read_until waits for
                // the full line.
                socket.non_blocking(false);
                boost::asio::streambuf buffer;
                boost::asio::read_until(socket, buffer, '\n', ec);
                // The line keeps its '\n'. A peer that closes without sending anything is recorded
                // as an empty string, which is how the validation appears in the expected
                // requests.
                std::string line((std::istreambuf_iterator<char>(&buffer)), std::istreambuf_iterator<char>());
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_requests.push_back(line);
                }
                // Only "get " requests are answered, and only when a reply was given. Update and
                // remove lines are recorded and left unanswered.
                if (line.compare(0, 4, "get ") == 0 && !reply.empty())
                {
                    boost::asio::write(socket, boost::asio::buffer(reply), ec);
                }
            }
            // Closing after the last connection makes further connects fail, which is what the
            // tests use to simulate a lost master.
            m_acceptor.close();
            m_closed = true;
        });
    }
    // Joining before the second close keeps the acceptor touched by only one thread. The error
    // code absorbs the failure when the thread has already closed it.
    ~ScriptedMaster()
    {
        m_stop = true;
        m_thread.join();
        boost::system::error_code ec;
        m_acceptor.close(ec);
    }

    uint16_t port() const { return m_port; }
    // True once it no longer listens.
    bool closed() const { return m_closed; }
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    boost::asio::io_context m_context;
    tcp::acceptor m_acceptor;
    uint16_t m_port;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class RemoteWeightDatabaseClientTest : public ::testing::Test
{
protected:
    void connect(uint16_t port)
    {
        m_client.setWeightDatabaseControl(&m_control);
        m_client.setMasterPort(port);
        m_client.setRetryIntervalMs(50);
        // The address is set after init, and the connect step waits for the validation to finish:
        // the status turns OK first and the storage list fills just after.
        ASSERT_TRUE(m_client.init(1, 300));
        m_client.setMasterAddress("127.0.0.2");
        // The status turns OK just before the client joins the storage list.
        ASSERT_TRUE(test::waitFor([this] { return m_client.statusIsOK() && !m_control.storages().empty(); }));
    }

    int countLines(const std::string& text)
    {
        int found = 0;
        for (const std::string& line : m_logs.lines())
        {
            found += line.find(text) != std::string::npos;
        }
        return found;
    }

    test::ScopedLogDirectory m_logs;
    // m_logs is declared first, so it is destroyed last and outlives both the control and the
    // client.
    RemoteWeightDatabaseClient m_client{nullptr};
    WeightDatabaseControl m_control{&m_client};
};

TEST_F(RemoteWeightDatabaseClientTest, ABulkStopsAtThePairThatCannotBeSent)
{
    // The validation, then two updates.
    ScriptedMaster master(3, "");
    connect(master.port());
    EXPECT_EQ((std::vector<WeightStorageInterface*>{&m_client}), m_control.storages());
    m_client.updateBulk({{"1", 10}, {"2", 20}});
    ASSERT_TRUE(test::waitFor([&master] { return master.closed(); }));
    // Three connections were allowed, so after the validation and both updates the master stops
    // listening.
    EXPECT_EQ((std::vector<std::string>{"", "update 1 10\n", "update 2 20\n"}), master.requests());
    EXPECT_TRUE(m_client.statusIsOK());
    // The first pair fails on the closed master and is logged. The bulk then stops, so pair 4 is
    // never logged.
    m_client.updateBulk({{"3", 30}, {"4", 40}});
    EXPECT_EQ(1, countLines("Error updating weight (no connection)"));
    EXPECT_EQ(1, countLines("Update weight for article 3"));
    EXPECT_EQ(0, countLines("Update weight for article 4"));
    EXPECT_FALSE(m_client.statusIsOK());
    // A failed update clears the OK status but does not set the connection error.
    EXPECT_FALSE(m_client.hasConnectionError()) << "only a failed look-up sets it";
}

TEST_F(RemoteWeightDatabaseClientTest, AFailedLookUpSkipsTheMasterUntilASessionCloses)
{
    // Two connections: the validation, then one look-up answered with "850 9\r", which reads as
    // weight 850 and deviation 9.
    ScriptedMaster master(2, "850 9\r");
    connect(master.port());
    int weight = -1;
    int deviation = -1;
    EXPECT_TRUE(m_client.get("7310865004703", weight, deviation));
    EXPECT_EQ(850, weight);
    EXPECT_EQ(9, deviation);
    EXPECT_EQ("get 7310865004703\n", master.requests().back());

    // The master is gone now.
    ASSERT_TRUE(test::waitFor([&master] { return master.closed(); }));
    // The failed look-up resets weight to 0 and sets the connection error.
    EXPECT_FALSE(m_client.get("1", weight, deviation));
    EXPECT_EQ(0, weight);
    EXPECT_TRUE(m_client.hasConnectionError());
    // With the error set, this get and the following update are skipped without connecting, one
    // log line each.
    EXPECT_FALSE(m_client.get("1", weight, deviation));
    m_client.update("1", 5);
    EXPECT_EQ(1, countLines("Get ignored due to present connection Error"));
    EXPECT_EQ(1, countLines("Update ignored due to present connection Error"));
    // Removals still try to connect despite the error, and this one fails.
    EXPECT_FALSE(m_client.remove("1")) << "removals are still tried";
    EXPECT_EQ(1, countLines("Error removing weight (no connection)"));

    // A closed session clears the error and validates again.
    EXPECT_TRUE(m_client.clearConnectionError());
    // Clearing the error starts a new validation, which fails against the closed master.
    EXPECT_TRUE(test::waitFor([this] { return countLines("Error when validating master database connection") >= 1; }));
}

TEST_F(RemoteWeightDatabaseClientTest, ABarcodeThatCannotTravelIsNotSent)
{
    ScriptedMaster master(1, "");
    connect(master.port());
    int weight = -1;
    int deviation = -1;
    // A space in the barcode fails before any connection is made and does not set the connection
    // error.
    EXPECT_FALSE(m_client.get("two words", weight, deviation));
    EXPECT_FALSE(m_client.hasConnectionError());
    // A 129-character barcode is rejected the same way as the space.
    EXPECT_FALSE(m_client.remove(std::string(129, '1')));
    EXPECT_EQ(2, countLines("Barcode cannot be sent to the master database"));
    // Only the validation reached the master (its line may still be on its way).
    EXPECT_TRUE(test::waitFor([&master] { return !master.requests().empty(); }));
    // Exactly one request means neither rejected barcode used a connection.
    EXPECT_EQ(1u, master.requests().size());
}

TEST_F(RemoteWeightDatabaseClientTest, AGarbledReplyIsAFailedLookUp)
{
    // A reply that is not numeric counts as a failed look-up and sets the error, just like a lost
    // connection.
    ScriptedMaster master(2, "eight hundred\r");
    connect(master.port());
    int weight = -1;
    int deviation = -1;
    EXPECT_FALSE(m_client.get("1", weight, deviation));
    EXPECT_EQ(1, countLines("Error getting weight"));
    EXPECT_TRUE(m_client.hasConnectionError());
}

// A validation still connecting when this station is named the master: its
// failure tries no other validation (of the empty address) later.
TEST_F(RemoteWeightDatabaseClientTest, AValidationOvertakenByBecomingMasterIsNotTriedAgain)
{
    // A listener whose full accept queue drops every further connect.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 here. getsockname then reads back the port the system bound.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, ::listen(listener, 0));
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Two non-blocking connects fill a queue of backlog 0, so the client's connect is left hanging
    // until it times out.
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i)
    {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }

    m_client.setWeightDatabaseControl(&m_control);
    m_client.setMasterPort(ntohs(address.sin_port));
    m_client.setRetryIntervalMs(20);
    ASSERT_TRUE(m_client.init(1, 1000));
    m_client.setMasterAddress("127.0.0.2");
    // Once the one validation attempt is underway, switching the address makes it obsolete.
    ASSERT_TRUE(test::waitFor([this] { return countLines("Validating connection to master database") == 1; }));
    m_client.setMasterAddress("127.0.0.1");
    ASSERT_TRUE(test::waitFor([this] { return countLines("(timeout connection)") == 1; }));
    // Many retry periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // 400 ms covers 20 retry periods of 20 ms, yet there must still be exactly one attempt and no
    // connection error.
    EXPECT_EQ(1, countLines("Validating connection to master database"));
    EXPECT_FALSE(m_client.hasConnectionError());
    // The fillers are closed before the listener whose queue they filled.
    for (int fd : fillers)
    {
        ::close(fd);
    }
    ::close(listener);
}

} // namespace
} // namespace weightDatabase
} // namespace sco
} // namespace zarn
