/*
 * Checks a TCP server that answers line commands from a LocalWeightDatabase, using RawPeer
 * connections as clients. The fixture writes a one-table SQLite file with two rows, points the
 * store at that folder and initialises it; `start` then builds a server over the store, applies
 * the allowed peers and the read deadline, and waits until it really listens. The tests check the
 * byte-exact replies, how requests split over sends are handled, how malformed and silent peers
 * are closed, the refusal of peers outside the allowed list and its throttled log lines, the
 * emptying of the connection and session tables, and rebinding a port that is in use.
 */
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/WaitFor.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "LibUtilities/Test/TestPorts.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/LocalWeightDatabase.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/RemoteWeightDatabaseServer.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageAlgorithms.h"
#include "LibWeightDatabase/Test/RawPeer.h"
#include "LibWeightDatabase/Test/WeightDatabaseTestSupport.h"

namespace zarn {
namespace sco {
namespace weightDatabase {
namespace {

class RemoteWeightDatabaseServerTest : public ::testing::Test
{
protected:
    RemoteWeightDatabaseServerTest()
    {
        // No relative lower limit, so a stored deviation of 9 g answers 9.
        m_filter.init(30, 5.5f, 0.2f, 1.0f, 0.0f);
        // Two rows: a known barcode of 850 g with deviation 9, and "neg" with a negative weight,
        // to show that a negative value is answered as it is stored.
        test::execFile(m_folder.file("weights.db"),
                       "CREATE TABLE weights ( barcode TEXT PRIMARY KEY NOT NULL, weight REAL NOT NULL, deviation REAL "
                       "NOT NULL, number INTEGER NOT NULL ); INSERT INTO weights VALUES ('7310865004703', 850, 9, 40), "
                       "('neg', -12, 3, 40);");
        m_store.setDataFolder(m_folder.dat());
        m_store.init(false);
    }

    // Calling it again replaces the server: `reset` installs the new one and destroys the old one
    // before the new `init` binds, so one test can restart with a different allowed list.
    void start(const std::vector<std::string>& allowed = {}, unsigned deadlineMs = 5000)
    {
        m_server.reset(new RemoteWeightDatabaseServer(m_store));
        m_server->setAllowedPeers(allowed);
        m_server->setReadDeadlineMs(deadlineMs);
        // `init` can succeed while the server is not yet listening (see the port-in-use test), so
        // the port must be seen as non-zero before a peer connects.
        ASSERT_TRUE(m_server->init(testports::freePort()));
        ASSERT_TRUE(test::waitFor([this] { return m_server->getListeningPort() != 0; }));
    }

    // Reads the store directly, bypassing the server, and drops the deviation; a barcode that was
    // never stored is expected to read as 0.
    int weightOf(const std::string& barcode)
    {
        int weight = 0;
        int deviation = 0;
        m_store.get(barcode, weight, deviation);
        return weight;
    }

    test::ScopedLogDirectory m_logs;
    test::WeightDatabaseFolder m_folder;
    WeightStorageAlgorithms m_filter;
    // Declaration order matters: the filter exists before the store that takes it, and the server,
    // declared last, is destroyed before the store it serves.
    LocalWeightDatabase m_store{m_filter};
    std::unique_ptr<RemoteWeightDatabaseServer> m_server;
};

// Requests end in '\n'; each reply is "weight deviation" followed by a single '\r', and an unknown
// barcode answers "0 0".
TEST_F(RemoteWeightDatabaseServerTest, AnswersLookUpsByteForByte)
{
    start();
    test::RawPeer peer(m_server->getListeningPort());
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.send("get 7310865004703\n"));
    EXPECT_EQ("850 9\r", peer.readReply());
    ASSERT_TRUE(peer.send("get unknown\n"));
    EXPECT_EQ("0 0\r", peer.readReply());
    ASSERT_TRUE(peer.send("get neg\n"));
    EXPECT_EQ("-12 3\r", peer.readReply());
}

// "upd" and "ate fresh 300\n" arrive in two sends and still form one update; the leading space
// before "get" is tolerated. The reply's deviation is whatever the fixture's filter gives for a
// single 300 g sample.
TEST_F(RemoteWeightDatabaseServerTest, CarriesOutRequestsInOrderAcrossAnySplit)
{
    start();
    test::RawPeer peer(m_server->getListeningPort());
    // A spurious command gets no answer, and the connection stays.
    ASSERT_TRUE(peer.send("hello 1\nupd"));
    // An empty reply after 200 ms shows that "hello" got no answer.
    EXPECT_EQ("", peer.readReply(200));
    ASSERT_TRUE(peer.send("ate fresh 300\n get fresh\n"));
    EXPECT_EQ("300 66\r", peer.readReply());
    // Remove and get arrive in one send, and "0 0" proves they ran in that order.
    ASSERT_TRUE(peer.send("remove fresh\nget fresh\n"));
    EXPECT_EQ("0 0\r", peer.readReply());
    EXPECT_NE(std::string::npos, m_logs.text().find("Spurious command: hello, barcode: 1"));
    // A peer's escape bytes reach no log line as they came.
    ASSERT_TRUE(peer.send("get a\x1b[2Jb\nhel\x07lo 1\n"));
    EXPECT_EQ("0 0\r", peer.readReply());
    // Log lines can lag the reply, so this waits for the escaped form rather than reading the log
    // once.
    ASSERT_TRUE(test::waitFor([this] { return m_logs.text().find("Spurious command: hel\\x07lo") != std::string::npos; }));
    EXPECT_EQ(std::string::npos, m_logs.text().find('\x1b'));
    EXPECT_EQ(std::string::npos, m_logs.text().find('\x07'));
}

// Each of these peers must leave no effect: the first closes without sending '\n', so its half
// update never runs and "half" still reads "0 0" later.
TEST_F(RemoteWeightDatabaseServerTest, IncompleteOrMalformedRequestsCarryOutNothing)
{
    start();
    {
        test::RawPeer peer(m_server->getListeningPort());
        ASSERT_TRUE(peer.send("update half"));
    }
    {
        test::RawPeer peer(m_server->getListeningPort());
        // The get that follows the bad update in the same send is never answered, and "bad" is not
        // stored.
        ASSERT_TRUE(peer.send("update bad abc\nget 7310865004703\n"));
        EXPECT_TRUE(peer.closedWithin(2000)) << "a weight that is no integer ends the connection";
    }
    {
        test::RawPeer peer(m_server->getListeningPort());
        ASSERT_TRUE(peer.send("get " + std::string(300, '1') + "\n"));
        EXPECT_TRUE(peer.closedWithin(2000)) << "a word over 256 bytes ends the connection";
    }
    test::RawPeer peer(m_server->getListeningPort());
    ASSERT_TRUE(peer.send("get half\n"));
    EXPECT_EQ("0 0\r", peer.readReply());
    EXPECT_EQ(0, weightOf("bad"));
}

// The 300 ms deadline closes the silent peer, while the busy peer gets its answer within 250 ms,
// before that deadline, so it was not queued behind the silent one.
TEST_F(RemoteWeightDatabaseServerTest, ASilentPeerIsClosedAtTheDeadlineWithoutDelayingOthers)
{
    start({}, 300);
    test::RawPeer silent(m_server->getListeningPort());
    ASSERT_TRUE(silent.connected());
    test::RawPeer busy(m_server->getListeningPort());
    ASSERT_TRUE(busy.send("get 7310865004703\n"));
    EXPECT_EQ("850 9\r", busy.readReply(250));
    EXPECT_TRUE(silent.closedWithin(3000));

    // Destruction with a connected silent peer ends at once.
    test::RawPeer another(m_server->getListeningPort());
    const auto before = std::chrono::steady_clock::now();
    // `another` is still connected and silent here, so the destructor must not wait out the read
    // deadline.
    m_server.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

TEST_F(RemoteWeightDatabaseServerTest, APeerOutsideTheAllowedListIsRefused)
{
    start({"10.20.30.0/24"});
    test::RawPeer stranger(m_server->getListeningPort());
    stranger.send("update 7310865004703 1\n");
    EXPECT_TRUE(stranger.closedWithin(2000));
    EXPECT_EQ(850, weightOf("7310865004703"));
    const std::vector<std::string> lines = m_logs.lines();
    // `find` gives the index of the first matching line, or a negative value when none matches.
    const int refused = test::ScopedLogDirectory::find(lines, "Refused weight database connection from 127.0.0.1");
    ASSERT_LE(0, refused);
    EXPECT_NE(std::string::npos, lines[refused].find("WARN"));

    // A second `start` with a loopback range admits the same client.
    start({"127.0.0.0/8"});
    test::RawPeer friendPeer(m_server->getListeningPort());
    friendPeer.send("get 7310865004703\n");
    EXPECT_EQ("850 9\r", friendPeer.readReply());
}

// Every connection the server closes itself leaves the listener's table and
// its own, so that refused, malformed and silent peers cost nothing once gone.
TEST_F(RemoteWeightDatabaseServerTest, EveryConnectionTheServerClosesLeavesItsTables)
{
    // Both the listener's connection count and the server's session count must reach zero.
    const auto empty = [this] { return m_server->getNumberOfConnections() == 0 && m_server->getNumberOfSessions() == 0; };
    start({}, 300);
    {
        test::RawPeer malformed(m_server->getListeningPort());
        ASSERT_TRUE(malformed.send("update bad abc\n"));
        EXPECT_TRUE(malformed.closedWithin(2000));
        test::RawPeer silent(m_server->getListeningPort());
        ASSERT_TRUE(silent.connected());
        EXPECT_TRUE(silent.closedWithin(3000));
        test::RawPeer served(m_server->getListeningPort());
        ASSERT_TRUE(served.send("get 7310865004703\n"));
        EXPECT_EQ("850 9\r", served.readReply());
    }
    EXPECT_TRUE(test::waitFor(empty)) << m_server->getNumberOfConnections() << " and "
                                      << m_server->getNumberOfSessions() << " left";

    start({"10.20.30.0/24"});
    // Twenty refusals in a row must also leave nothing behind.
    for (int i = 0; i < 20; ++i)
    {
        test::RawPeer stranger(m_server->getListeningPort());
        stranger.send("get 7310865004703\n");
        EXPECT_TRUE(stranger.closedWithin(2000));
    }
    EXPECT_TRUE(test::waitFor(empty)) << m_server->getNumberOfConnections() << " and "
                                      << m_server->getNumberOfSessions() << " left";
}

// A peer refused in a loop: its first refusal is written, then one line a
// period with the count, and nothing else of its connections.
TEST_F(RemoteWeightDatabaseServerTest, RefusedConnectionsAreLoggedOnceAPeriodWithTheirCount)
{
    const unsigned periodMs = 1000;
    // Set up by hand rather than through `start`, which has no parameter for the refusal log
    // period.
    m_server.reset(new RemoteWeightDatabaseServer(m_store));
    m_server->setAllowedPeers({"10.20.30.0/24"});
    m_server->setRefusalLogPeriodMs(periodMs);
    ASSERT_TRUE(m_server->init(testports::freePort()));
    ASSERT_TRUE(test::waitFor([this] { return m_server->getListeningPort() != 0; }));
    const std::string refused = "Refused weight database connection from 127.0.0.1";
    const auto refusals = [&] {
        std::vector<std::string> found;
        for (const std::string& line : m_logs.lines())
        {
            if (line.find(refused) != std::string::npos)
            {
                found.push_back(line);
            }
        }
        return found;
    };
    const auto refuse = [&] {
        test::RawPeer stranger(m_server->getListeningPort());
        EXPECT_TRUE(stranger.closedWithin(2000));
    };

    const int burst = 50;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < burst; ++i)
    {
        refuse();
    }
    ASSERT_TRUE(test::waitFor([&] { return !refusals().empty(); }));
    // One line, or one more for each period that has ended by now.
    const std::size_t written = refusals().size();
    const auto took = std::chrono::steady_clock::now() - begin;
    // Worked bound: if the burst took 2.4 s with a 1000 ms period, at most 1 + 2 = 3 lines may be
    // written.
    EXPECT_LE(written, 1 + static_cast<std::size_t>(took / std::chrono::milliseconds(periodMs)));
    EXPECT_NE(std::string::npos, refusals().front().find("WARN"));
    EXPECT_EQ(1u, test::refusalsInLine(refusals().front()));

    // Refused on until the next line, then no more: the lines count every
    // refusal, the last ones when their period ends.
    std::size_t made = burst;
    // Each pass makes one more refusal and counts it, until a second line appears.
    ASSERT_TRUE(test::waitFor([&] {
        refuse();
        ++made;
        return refusals().size() > written;
    }));
    const auto total = [&] { return test::refusalsInLines(refusals()); };
    // Refusals written only when their period ends still have to add up to every connection made.
    EXPECT_TRUE(test::waitFor([&] { return total() == made; })) << total() << " of " << made;
    ASSERT_LE(2u, refusals().size());
    EXPECT_GT(test::refusalsInLine(refusals()[1]), 1u) << refusals()[1];
    // Refused connections must log none of the messages of an accepted one.
    for (const char* line : {"Accepted incoming connection", "Starting connection", "Assigned UUID", "Connection with id"})
    {
        EXPECT_EQ(std::string::npos, m_logs.text().find(line)) << line;
    }
}

// Refused from several addresses, then no more: the period's count is
// written when it ends, with the addresses it covers.
TEST_F(RemoteWeightDatabaseServerTest, ARefusalCountIsWrittenWhenItsPeriodEnds)
{
    m_server.reset(new RemoteWeightDatabaseServer(m_store));
    m_server->setAllowedPeers({"127.0.0.1"});
    m_server->setRefusalLogPeriodMs(3000);
    // Port 0 lets the system pick a port, so the real port is known only once it is non-zero.
    ASSERT_TRUE(m_server->init(0));
    ASSERT_TRUE(test::waitFor([this] { return m_server->getListeningPort() != 0; }));
    const std::string refused = "Refused weight database connection from ";
    // .9 gets the first line on its own; the next five refusals come from four distinct addresses
    // (.2 twice), so the period's line names three of them, adds "1 more address" and counts "5
    // times".
    for (const char* source : {"127.0.0.9", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.2"})
    {
        nettest::TestPeer stranger;
        ASSERT_TRUE(stranger.connect(m_server->getListeningPort(), "127.0.0.1", source));
        EXPECT_TRUE(stranger.waitClosed(5000));
    }
    const auto refusals = [&] { return test::linesFrom(m_logs.lines(), refused); };
    ASSERT_TRUE(test::waitFor([&] { return refusals().size() == 2; }, std::chrono::seconds(20))) << m_logs.text();
    EXPECT_EQ(refused + "127.0.0.9", refusals()[0]);
    EXPECT_EQ(refused + "127.0.0.2, 127.0.0.3, 127.0.0.4 and 1 more address (5 times since the last line)",
              refusals()[1]);
}

// The second server's `init` succeeds while the port is still held, but its port stays 0; once the
// first server is gone, retrying every 50 ms must win the port.
TEST_F(RemoteWeightDatabaseServerTest, APortInUseIsTriedAgain)
{
    start();
    const uint16_t port = m_server->getListeningPort();
    RemoteWeightDatabaseServer second(m_store);
    second.setRebindIntervalMs(50);
    ASSERT_TRUE(second.init(port));
    EXPECT_EQ(0, second.getListeningPort());
    m_server.reset();
    EXPECT_TRUE(test::waitFor([&second, port] { return second.getListeningPort() == port; }));
}

} // namespace
} // namespace weightDatabase
} // namespace sco
} // namespace zarn
