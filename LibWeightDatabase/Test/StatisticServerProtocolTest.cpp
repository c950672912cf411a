#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <list>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/LogStamp.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "LibWeightDatabase/Source/WeightDatabase.h"
#include "LibWeightDatabase/Test/OwnNetworkNamespace.h"
#include "LibWeightDatabase/Test/RawPeer.h"
#include "LibWeightDatabase/Test/StatisticStationSupport.h"

namespace zarn {
namespace sco {
namespace {

using Clock = std::chrono::steady_clock;
using test::StatisticStationUnderTest;
using test::waitFor;

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

using test::countOf;

// `samples` samples, ten per long barcode, in one statement: a "getall"
// reply of about 8 MB from 70000 on, more than the socket buffers hold.
bool seedLongReply(const std::string& file, int samples, int padding)
{
    const std::string sql =
        "CREATE TABLE weights_statistic ( id INTEGER PRIMARY KEY, barcode TEXT NOT NULL, weight REAL NOT NULL, "
        "timestamp DATETIME DEFAULT CURRENT_TIMESTAMP ); "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
        std::to_string(samples) +
        ") INSERT INTO weights_statistic (barcode, weight, timestamp) SELECT 'B' || (100000 + i / 10) || '" +
        std::string(static_cast<std::size_t>(padding), 'x') + "', 100 + i % 10, '20260101_000000' FROM n;";
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// A master over seedLongReply's samples that closes a connection whose reply
// makes no progress for `stallMs`, and knows "4001" (500 g).
bool startMasterWithLongReply(StatisticStationUnderTest& a, int samples = 70000, int padding = 100,
                              uint32_t stallMs = 1500)
{
    StatisticWeightDatabaseTimings timings = test::fastTimings();
    timings.writeStallMs = stallMs;
    if (!seedLongReply(a.folder.file("weights_statistic.db"), samples, padding) || !a.start(0, 0, timings))
    {
        return false;
    }
    a.front().update("4001", 500);
    return waitFor([&] { return a.hasRanges("4001"); });
}

TEST(StatisticServerProtocolTest, RequestsOverARawSocket)
{
    test::ScopedLogDirectory logs(Logger::DEBUG);
    StatisticStationUnderTest a("0", "127.0.0.1");
    ASSERT_TRUE(a.start(0, 0));
    a.front().update("4001", 500);
    ASSERT_TRUE(waitFor([&] { return a.hasRanges("4001"); }));
    test::RawPeer peer(a.port());
    ASSERT_TRUE(peer.connected());

    peer.send("get 4001\r\n");
    EXPECT_EQ("500 100\r\nendofdata\r\n", peer.readUntil("endofdata\r\n"));
    peer.send("  get\t4711 \r\n");
    EXPECT_EQ("endofdata\r\n", peer.readUntil("endofdata\r\n"));

    // No reply at all, a WARNING each; the connection stays usable.
    const std::vector<std::string> refused = {"GET 4001", "get", "get  4001", "update 4001", "update 4001 12g",
                                              "update 4001 99999999999", "getall", "nonsense"};
    for (const std::string& line : refused)
    {
        peer.send(line + "\r\n");
    }
    peer.send("getversion and more\r\n");
    EXPECT_EQ("1\r\n", peer.readUntil("\r\n"));
    const std::string log = logs.text();
    EXPECT_EQ(6, countOf(log, "Received unknown message ("));
    EXPECT_EQ(2, countOf(log, "Received invalid weight in message ("));
    EXPECT_EQ(std::list<int>{500}, a.samples("4001"));

    // Learning and removing over the wire.
    peer.send("update 4002 250\r\nupdate 4002 -3\r\n");
    ASSERT_TRUE(waitFor([&] { return a.samples("4002").size() == 2; }));
    peer.send("getall 19700101_000000\r\n");
    const std::string all = peer.readUntil("endofdata\r\n");
    EXPECT_NE(std::string::npos, all.find("4001 500\r\n"));
    EXPECT_NE(std::string::npos, all.find("4002 250\r\n"));
    EXPECT_NE(std::string::npos, all.find("4002 -3\r\n"));
    peer.send("getall 29991231_000000\r\n");
    EXPECT_EQ("endofdata\r\n", peer.readUntil("endofdata\r\n"));
    peer.send("remove 4002\r\n");
    ASSERT_TRUE(waitFor([&] { return a.samples("4002").empty(); }));

    // A peer's text cannot start a log line of its own, nor carry escapes.
    peer.send("forge\n2026-01-01 00:00:00 ERROR forged\x1b[2J\r\ngetversion\r\n");
    EXPECT_EQ("1\r\n", peer.readUntil("\r\n"));
    ASSERT_TRUE(waitFor([&] { return logs.text().find("Received unknown message (forge") != std::string::npos; }));
    const std::string after = logs.text();
    EXPECT_NE(std::string::npos, after.find("Received unknown message (forge\\n2026-01-01 00:00:00 ERROR forged\\x1b[2J)"));
    EXPECT_EQ(std::string::npos, after.find("\n2026-01-01"));
    EXPECT_EQ(std::string::npos, after.find('\x1b'));
}

// A client that stops reading a long "getall" reply: the other stations'
// look-ups are answered by the master while that reply is stalled, and the
// stalled connection is closed once its write has made no progress for the
// limit.
TEST(StatisticServerProtocolTest, AClientThatStopsReadingDelaysNobody)
{
    test::ScopedLogDirectory logs(Logger::DEBUG);
    StatisticStationUnderTest a("0", "127.0.0.1");
    // Answers that waited behind the stalled reply would come only after the
    // close: the stall limit and C's reply time-out are long enough that a
    // busy machine cannot change which comes first.
    ASSERT_TRUE(startMasterWithLongReply(a, 70000, 100, 5000));
    StatisticStationUnderTest c("1", "127.0.0.2");
    StatisticWeightDatabaseTimings patient = test::fastTimings();
    patient.replyTimeoutMs = 10000;
    ASSERT_TRUE(c.start(0, a.port(), patient));
    ASSERT_TRUE(waitFor([&] { return c.front().statusIsOK(); }));
    ASSERT_TRUE(waitFor([&] { return logs.text().find("Use message version: 1") != std::string::npos; }));

    test::RawPeer slow(a.port(), "127.0.0.1", 4096);
    ASSERT_TRUE(slow.send("getall 19700101_000000\r\n"));
    ASSERT_TRUE(waitFor([&] { return logs.text().find("Get all samples added after timestamp") != std::string::npos; }));
    // Not queued behind the long reply.
    test::RawPeer probe(a.port());
    probe.send("getversion\r\n");
    ASSERT_EQ("1\r\n", probe.readUntil("\r\n", 10000));

    const std::string stalled = "its reply made no progress for 5000 ms";
    for (int i = 0; i < 3; ++i)
    {
        const Clock::time_point start = Clock::now();
        const std::vector<WeightDeviationType> answer = c.lookUp("4001");
        ASSERT_EQ(1u, answer.size()); // from A: C's own store is empty
        EXPECT_EQ(500, answer[0].weight);
        EXPECT_EQ(std::string::npos, logs.text().find(stalled)) << "answered after the stalled reply was dropped, in "
                                                                << msSince(start) << " ms";
    }
    EXPECT_TRUE(c.front().statusIsOK());
    // The stall starts once the reply has filled the socket buffers, which on
    // a loaded machine takes long.
    ASSERT_TRUE(waitFor([&] { return logs.text().find(stalled) != std::string::npos; },
                        std::chrono::milliseconds(testlimit::timeLeftMs())));
    // C's connection is untouched.
    EXPECT_EQ(1u, c.lookUp("4001").size());
}

// A peer that sends many "getall" lines at once and never reads, against
// 200000 samples: the other stations' look-ups are answered at once while
// its reply is built and served, the stalled connection is closed and the
// lines it still had queued are dropped. A stop abandons a "getall" on its
// way, and the next start serves again.
TEST(StatisticServerProtocolTest, APeerFloodingRequestsDelaysNobodyElse)
{
    test::ScopedLogDirectory logs(Logger::DEBUG);
    StatisticStationUnderTest a("0", "127.0.0.1");
    ASSERT_TRUE(startMasterWithLongReply(a, 200000, 30, 4000));
    const std::string built = "No more posts when reading row=200001";
    test::RawPeer probe(a.port());
    test::RawPeer flood(a.port(), "127.0.0.1", 4096);
    std::string lines;
    for (int i = 0; i < 30; ++i)
    {
        lines += "getall 19700101_000000\r\n";
    }
    ASSERT_TRUE(flood.send(lines));
    ASSERT_TRUE(waitFor([&] { return logs.text().find("Get all samples added after timestamp") != std::string::npos; }));

    // Look-ups until the flood is dropped. Answers held behind the flood would
    // come only once it is dropped, a few at most; on a loaded machine under
    // the sanitizers the scheduler holds up a single one now and then, so the
    // median is judged against the station's 100 ms.
    std::vector<long long> took;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(120);
    while (logs.text().find("its reply made no progress for 4000 ms") == std::string::npos && Clock::now() < end)
    {
        const Clock::time_point start = Clock::now();
        probe.send("get 4001\r\n");
        ASSERT_EQ("500 100\r\nendofdata\r\n", probe.readUntil("endofdata\r\n", 30000));
        took.push_back(msSince(start));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(took.size(), 3u);
    std::sort(took.begin(), took.end());
    EXPECT_LT(took[took.size() / 2], 100) << took.size() << " look-ups, the slowest " << took.back() << " ms";
    EXPECT_TRUE(flood.closedWithin(10000));
    // The flood's other lines were dropped: the next "getall" is the second run.
    probe.send("getall 19700101_000000\r\n");
    EXPECT_NE(std::string::npos, probe.readBulkUntil("endofdata\r\n", 60000).find("B100000"));
    EXPECT_EQ(2, countOf(logs.text(), "Get all samples added after timestamp"));
    // The flood's reply was read a page at a time as it was written: never whole.
    EXPECT_EQ(1, countOf(logs.text(), built));

    // Stopped while a "getall" is on its way: it ends there, unanswered.
    test::RawPeer slow(a.port(), "127.0.0.1", 4096);
    ASSERT_TRUE(slow.send("getall 19700101_000000\r\n"));
    ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Get all samples added after timestamp") == 3; }));
    a.stop();
    EXPECT_EQ(1, countOf(logs.text(), built));
    StatisticWeightDatabaseTimings timings = test::fastTimings();
    ASSERT_TRUE(a.start(0, 0, timings));
    test::RawPeer again(a.port());
    again.send("get 4001\r\n");
    EXPECT_EQ("500 100\r\nendofdata\r\n", again.readUntil("endofdata\r\n", 30000));
}

// A master stopped while its stations' write lines wait in its system,
// more than it carries out in its bound: it reads on for the 5 s it ships
// with, then says how many connections it cut off and stops.
TEST(StatisticServerProtocolTest, AStoppingMasterReadsItsConnectionsForFiveSecondsAtMost)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest a("0", "127.0.0.1");
    ASSERT_TRUE(a.start(0, 0));
    const int kPeers = 32;
    std::vector<std::unique_ptr<test::RawPeer>> peers;
    for (int p = 0; p < kPeers; ++p)
    {
        peers.emplace_back(new test::RawPeer(a.port()));
        ASSERT_TRUE(peers.back()->connected());
    }
    ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Adding connection with UUID") == kPeers; }));
    // As much as the systems take, each line a sample the master stores.
    for (int p = 0; p < kPeers; ++p)
    {
        std::string lines;
        for (int i = 0; i < 4000; ++i)
        {
            lines += "update 5" + std::to_string(100000 + p * 4000 + i) + " 100\r\n";
        }
        std::size_t sent = 0;
        ssize_t n = 0;
        while (sent < lines.size() &&
               (n = ::send(peers[p]->fd(), lines.data() + sent, lines.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL)) > 0)
        {
            sent += static_cast<std::size_t>(n);
        }
    }
    const Clock::time_point stopping = Clock::now();
    std::thread stop([&] { a.front().stop(); });
    const std::string cutOff = "Stopping before ";
    EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), cutOff) == 1; }, std::chrono::seconds(60)));
    const long long cutOffMs = msSince(stopping);
    stop.join();
    const long long stopMs = msSince(stopping);
    EXPECT_GE(cutOffMs, 5000);
    EXPECT_LT(cutOffMs, 6000);
    EXPECT_LT(stopMs, 7000);
    const std::vector<std::string> warnings = test::linesFrom(logs.lines(), cutOff);
    ASSERT_EQ(1u, warnings.size());
    const int cut = std::atoi(warnings[0].c_str() + cutOff.size());
    EXPECT_GE(cut, 1);
    EXPECT_LE(cut, kPeers);
    EXPECT_EQ(cutOff + std::to_string(cut) + " station connections were read to their end", warnings[0]);
    std::printf("[ stop     ] master cut off %d connections after %lld ms, stopped after %lld ms\n", cut, cutOffMs,
                stopMs);
}

// One address holding idle connections up to its cap, and all peers up to
// theirs: a connection over a cap is closed at once, with one WARNING for
// many of a cap; the connections under the caps stay open, idle or not, and
// one that closes gives its place back.
TEST(StatisticServerProtocolTest, AConnectionOverTheCapsIsClosedAtOnce)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest a("0", "127.0.0.1");
    StatisticWeightDatabaseTimings timings = test::fastTimings();
    timings.maxConnectionsPerPeer = 3;
    timings.maxConnections = 5;
    ASSERT_TRUE(a.start(0, 0, timings));
    const auto from = [&](nettest::TestPeer& peer, const char* source) {
        return peer.connect(a.port(), "127.0.0.1", source);
    };
    const auto asks = [](nettest::TestPeer& peer) {
        return peer.send("getversion\r\n") && peer.readUntil("\r\n", 5000) == "1\r\n";
    };
    nettest::TestPeer station;
    ASSERT_TRUE(from(station, "127.0.0.2"));
    ASSERT_TRUE(asks(station));
    std::vector<nettest::TestPeer> idle(3);
    for (nettest::TestPeer& peer : idle)
    {
        ASSERT_TRUE(from(peer, "127.0.0.1"));
    }
    std::vector<nettest::TestPeer> over(5);
    for (nettest::TestPeer& peer : over)
    {
        ASSERT_TRUE(from(peer, "127.0.0.1"));
    }
    for (nettest::TestPeer& peer : over)
    {
        EXPECT_TRUE(peer.waitClosed(5000));
    }
    EXPECT_EQ(1, countOf(logs.text(), "Refused weight database connection from 127.0.0.1: 3 connections from this "
                                      "address are open"));

    // Five in all: another address is served, the next one closed.
    nettest::TestPeer fifth;
    ASSERT_TRUE(from(fifth, "127.0.0.3"));
    EXPECT_TRUE(asks(fifth));
    nettest::TestPeer sixth;
    ASSERT_TRUE(from(sixth, "127.0.0.4"));
    EXPECT_TRUE(sixth.waitClosed(5000));
    nettest::TestPeer seventh;
    ASSERT_TRUE(from(seventh, "127.0.0.4"));
    EXPECT_TRUE(seventh.waitClosed(5000));
    EXPECT_EQ(1, countOf(logs.text(), "Refused weight database connection from 127.0.0.4: 5 connections are open"));
    EXPECT_EQ(2, countOf(logs.text(), "Refused weight database connection from"));

    for (nettest::TestPeer& peer : idle)
    {
        EXPECT_TRUE(asks(peer));
    }
    ASSERT_TRUE(station.send("update 4001 500\r\n"));
    EXPECT_TRUE(waitFor([&] { return a.samples("4001").size() == 1; }));
    idle.front().close();
    EXPECT_TRUE(waitFor([&] {
        nettest::TestPeer again;
        return from(again, "127.0.0.4") && asks(again);
    }));
}

// Peers refused in a loop, by the allowed list and over a cap: each kind is
// written once, then once a period with the count of its refusals, and the
// listener writes nothing of them.
TEST(StatisticServerProtocolTest, RefusedConnectionsAreLoggedOnceAPeriodPerKind)
{
    test::ScopedLogDirectory logs(Logger::DEBUG);
    StatisticStationUnderTest a("0", "127.0.0.1");
    a.config.set("STORAGE", "DATABASE_ALLOWED_CLIENTS", "127.0.0.1");
    const unsigned periodMs = 1000;
    StatisticWeightDatabaseTimings timings = test::fastTimings();
    timings.maxConnectionsPerPeer = 1;
    timings.refusalLogPeriodMs = periodMs;
    ASSERT_TRUE(a.start(0, 0, timings));
    nettest::TestPeer held;
    ASSERT_TRUE(held.connect(a.port(), "127.0.0.1", "127.0.0.1"));
    ASSERT_TRUE(held.send("getversion\r\n"));
    ASSERT_EQ("1\r\n", held.readUntil("\r\n", 5000));

    struct Kind
    {
        const char* source;
        std::string line;
        std::size_t made;
    };
    Kind kinds[] = {{"127.0.0.3", "Refused weight database connection from 127.0.0.3", 0},
                    {"127.0.0.1", "Refused weight database connection from 127.0.0.1: 1 connections from this "
                                  "address are open",
                     0}};
    const auto lines = [&](const Kind& kind) { return test::linesFrom(logs.lines(), kind.line); };
    const auto refuse = [&](Kind& kind) {
        nettest::TestPeer peer;
        ASSERT_TRUE(peer.connect(a.port(), "127.0.0.1", kind.source));
        EXPECT_TRUE(peer.waitClosed(5000));
        ++kind.made;
    };
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < 30; ++i)
    {
        for (Kind& kind : kinds)
        {
            refuse(kind);
        }
    }
    // One line, or one more for each period that has ended by now.
    std::vector<std::size_t> counts;
    for (Kind& kind : kinds)
    {
        counts.push_back(lines(kind).size());
    }
    const std::size_t periods = static_cast<std::size_t>(msSince(begin) / periodMs);
    for (Kind& kind : kinds)
    {
        SCOPED_TRACE(kind.line);
        const std::size_t written = counts[static_cast<std::size_t>(&kind - kinds)];
        EXPECT_LE(1u, written);
        EXPECT_GE(1 + periods, written);
        // Refused on until the next line, then no more: the lines count
        // every refusal, the last ones when their period ends.
        EXPECT_TRUE(waitFor([&] {
            refuse(kind);
            return lines(kind).size() > written;
        }));
        const auto total = [&] { return test::refusalsInLines(lines(kind)); };
        EXPECT_TRUE(waitFor([&] { return total() == kind.made; })) << total() << " of " << kind.made;
        ASSERT_LE(2u, lines(kind).size());
        EXPECT_LT(1u, test::refusalsInLine(lines(kind)[1])) << lines(kind)[1];
    }
    for (const char* line : {"Accepted incoming connection", "Starting connection", "Assigned UUID"})
    {
        EXPECT_EQ(1, countOf(logs.text(), line)) << line << ": the held station's only";
    }
    EXPECT_EQ(0, countOf(logs.text(), "Connection with id"));
    EXPECT_TRUE(held.send("getversion\r\n"));
    EXPECT_EQ("1\r\n", held.readUntil("\r\n", 5000));
}

// Refused from several addresses, then no more: the period's count is
// written when it ends, with the addresses it covers.
TEST(StatisticServerProtocolTest, ARefusalCountIsWrittenWhenItsPeriodEnds)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest a("0", "127.0.0.1");
    a.config.set("STORAGE", "DATABASE_ALLOWED_CLIENTS", "127.0.0.1");
    StatisticWeightDatabaseTimings timings = test::fastTimings();
    timings.refusalLogPeriodMs = 3000;
    ASSERT_TRUE(a.start(0, 0, timings));
    const std::string refused = "Refused weight database connection from ";
    for (const char* source : {"127.0.0.9", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.2"})
    {
        nettest::TestPeer peer;
        ASSERT_TRUE(peer.connect(a.port(), "127.0.0.1", source));
        EXPECT_TRUE(peer.waitClosed(5000));
    }
    const auto refusals = [&] { return test::linesFrom(logs.lines(), refused); };
    ASSERT_TRUE(waitFor([&] { return refusals().size() == 2; }, std::chrono::seconds(20))) << logs.text();
    EXPECT_EQ(refused + "127.0.0.9", refusals()[0]);
    EXPECT_EQ(refused + "127.0.0.2, 127.0.0.3, 127.0.0.4 and 1 more address (5 times since the last line)",
              refusals()[1]);
}

// Stations that vanish without closing, up to the cap of their address: the
// master's keep-alive probes go unanswered, their connections end, and the
// station is served again once it is back. A live station stays connected
// however long it is quiet.
TEST(StatisticServerProtocolTest, AStationThatVanishedIsFoundAndServedAgain)
{
    std::string whyNot;
    long long foundMs = -1;
    const bool ran = test::runInOwnNetworkNamespace(
        [&foundMs] {
            test::ScopedLogDirectory logs(Logger::INFO);
            StatisticStationUnderTest a("0", "127.0.0.1");
            StatisticWeightDatabaseTimings timings = test::fastTimings();
            timings.maxConnectionsPerPeer = 2;
            timings.keepAliveIdleSeconds = 1;
            timings.keepAliveIntervalSeconds = 1;
            timings.keepAliveProbes = 2;
            if (!a.start(0, 0, timings))
            {
                ADD_FAILURE() << "master not started";
                return;
            }
            const auto served = [&](nettest::TestPeer& peer) {
                return peer.send("getversion\r\n") && peer.readUntil("\r\n", 5000) == "1\r\n";
            };
            std::vector<nettest::TestPeer> vanishing(2);
            for (nettest::TestPeer& peer : vanishing)
            {
                EXPECT_TRUE(peer.connect(a.port()) && served(peer));
            }
            // The cap of the address is full.
            nettest::TestPeer refused;
            EXPECT_TRUE(refused.connect(a.port()) && refused.waitClosed(5000));

            EXPECT_TRUE(test::setLoopbackUp(false));
            const Clock::time_point lost = Clock::now();
            // Both connections end on their own, within the probes' time.
            EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), "Error in input") == 2; }, std::chrono::seconds(30)))
                << logs.text();
            foundMs = msSince(lost);
            EXPECT_TRUE(test::setLoopbackUp(true));

            // The places free as the master lets go of the ended connections,
            // a moment after the error; a station that is back keeps trying.
            nettest::TestPeer back;
            EXPECT_TRUE(waitFor([&] { return back.connect(a.port()) && served(back); })) << logs.text();
            // Quiet for twice as long as a vanished station is given.
            std::this_thread::sleep_for(std::chrono::seconds(6));
            EXPECT_TRUE(served(back)) << logs.text();
            EXPECT_EQ(2, countOf(logs.text(), "Error in input"));
        },
        whyNot);
    if (!ran)
    {
        GTEST_SKIP() << whyNot;
    }
    RecordProperty("vanishedFoundMs", static_cast<int>(foundMs));
}

// A listening socket that accepts and never answers.
class SilentMaster
{
public:
    SilentMaster() : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_fd, 4);
        socklen_t length = sizeof(address);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentMaster() { ::close(m_fd); }
    uint16_t port() const { return m_port; }

    // The accepted socket, or -1 when none came in time.
    int accept(int timeoutMs)
    {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0)
        {
            return -1;
        }
        return ::accept(m_fd, nullptr, nullptr);
    }

    // Reads until the peer closes; false when it did not close in time.
    static bool closedWithin(int fd, int timeoutMs, std::string& received)
    {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end)
        {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 50) > 0)
            {
                char buffer[256];
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0)
                {
                    return true;
                }
                received.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return false;
    }

private:
    int m_fd;
    uint16_t m_port = 0;
};

// Between a station and its master: passes the bytes both ways. Told to
// mute, it passes the master's replies to nobody.
class MutingRelay
{
public:
    explicit MutingRelay(uint16_t masterPort) : m_masterPort(masterPort), m_listen(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listen, 4);
        socklen_t length = sizeof(address);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~MutingRelay()
    {
        m_stop = true;
        m_thread.join();
        for (const Pair& pair : m_pairs)
        {
            ::close(pair.station);
            ::close(pair.master);
        }
        ::close(m_listen);
    }
    uint16_t port() const { return m_port; }
    void mute(bool muted) { m_muted = muted; }

private:
    struct Pair
    {
        int station;
        int master;
    };

    void run()
    {
        while (!m_stop)
        {
            std::vector<pollfd> entries{{m_listen, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const Pair& pair : m_pairs)
                {
                    entries.push_back({pair.station, POLLIN, 0});
                    entries.push_back({pair.master, POLLIN, 0});
                }
            }
            if (::poll(entries.data(), entries.size(), 20) <= 0)
            {
                continue;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (entries[0].revents != 0)
            {
                accept();
            }
            for (std::size_t i = 1; i + 1 < entries.size(); i += 2)
            {
                const auto pair = std::find_if(m_pairs.begin(), m_pairs.end(),
                                               [&](const Pair& p) { return p.station == entries[i].fd; });
                if (pair == m_pairs.end())
                {
                    continue;
                }
                if (entries[i].revents != 0 && !pass(pair->station, pair->master))
                {
                    end(pair);
                }
                else if (entries[i + 1].revents != 0 && !pass(pair->master, m_muted ? -1 : pair->station))
                {
                    end(pair);
                }
            }
        }
    }

    void accept()
    {
        const int station = ::accept(m_listen, nullptr, nullptr);
        const int master = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(m_masterPort);
        ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        if (::connect(master, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
        {
            ::close(master);
            ::close(station);
            return;
        }
        m_pairs.push_back({station, master});
    }

    // False when the pair is to end.
    static bool pass(int from, int to)
    {
        char buffer[4096];
        const ssize_t n = ::recv(from, buffer, sizeof(buffer), 0);
        if (n <= 0)
        {
            return false;
        }
        if (to >= 0)
        {
            ::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
        return true;
    }

    void end(std::vector<Pair>::iterator pair)
    {
        ::close(pair->station);
        ::close(pair->master);
        m_pairs.erase(pair);
    }

    const uint16_t m_masterPort;
    int m_listen;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_muted{false};
    std::mutex m_mutex;
    std::vector<Pair> m_pairs;
    std::thread m_thread;
};

// A write confirmed by an answer stays the master's alone, and so does one
// the master's system received before the station ended the connection after
// a reply time-out: the master carries it out, and it must not count twice.
TEST(StatisticServerProtocolTest, AWriteTheMastersSystemReceivedIsTheMastersAlone)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest a("0", "127.0.0.1");
    ASSERT_TRUE(a.start(0, 0));
    MutingRelay relay(a.port());
    StatisticStationUnderTest b("1", "127.0.0.2");
    ASSERT_TRUE(b.start(0, relay.port()));
    ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Use message version: 1") == 1; }));

    b.front().update("4102", 600);
    b.lookUp("4102");
    EXPECT_TRUE(waitFor([&] { return a.samples("4102") == std::list<int>{600}; }));

    relay.mute(true);
    b.front().update("4104", 800);
    b.lookUp("4104");
    EXPECT_NE(std::string::npos, logs.text().find("Timeout while waiting for response to message: get 4104"));
    ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Client disconnect with UUID") == 1; }));
    EXPECT_TRUE(waitFor([&] { return a.samples("4104") == std::list<int>{800}; }));

    for (const char* barcode : {"4102", "4104"})
    {
        EXPECT_EQ(1u, a.samples(barcode).size() + b.samples(barcode).size()) << barcode;
    }
}

// The link of a quiet station goes down; an update written before is
// acknowledged by the master's system but not yet confirmed by an answer.
// Whichever side's keep-alive ends the connection, that update is the
// master's alone. When the master's ends it first, the station's next update
// goes into a connection the master no longer has: its system answers with a
// reset and acknowledges nothing, and that sample is learnt locally.
TEST(StatisticServerProtocolTest, AWriteIntoAConnectionTheMasterDroppedIsNotLost)
{
    struct Case
    {
        const char* name;
        uint32_t masterIdleSeconds;
        uint32_t stationIdleSeconds;
    };
    const Case cases[] = {
        {"the master's keep-alive ends it", 1, 600},
        {"the station's keep-alive ends it", 600, 1},
    };
    for (const Case& c : cases)
    {
        const bool masterEnds = c.masterIdleSeconds < c.stationIdleSeconds;
        std::string whyNot;
        const bool ran = test::runInOwnNetworkNamespace(
            [&] {
                // On the namespace's own thread.
                SCOPED_TRACE(c.name);
                test::ScopedLogDirectory logs(Logger::INFO);
                StatisticWeightDatabaseTimings master = test::fastTimings();
                master.keepAliveIdleSeconds = c.masterIdleSeconds;
                master.keepAliveIntervalSeconds = 1;
                master.keepAliveProbes = 2;
                StatisticWeightDatabaseTimings station = master;
                station.keepAliveIdleSeconds = c.stationIdleSeconds;
                StatisticStationUnderTest a("0", "127.0.0.1");
                StatisticStationUnderTest b("1", "127.0.0.2");
                if (!a.start(0, 0, master) || !b.start(0, a.port(), station))
                {
                    ADD_FAILURE() << "stations not started";
                    return;
                }
                const auto versions = [&] { return countOf(logs.text(), "Use message version: 1"); };
                EXPECT_TRUE(waitFor([&] { return versions() == 1; }));
                b.front().update("4301", 500);
                EXPECT_TRUE(waitFor([&] { return a.samples("4301") == std::list<int>{500}; })) << logs.text();
                EXPECT_TRUE(waitFor(test::everySentByteAcknowledged));

                EXPECT_TRUE(test::setLoopbackUp(false));
                if (masterEnds)
                {
                    EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), "Client disconnect with UUID") == 1; },
                                        std::chrono::seconds(30)))
                        << logs.text();
                }
                else
                {
                    EXPECT_TRUE(waitFor([&] { return !b.front().statusIsOK(); }, std::chrono::seconds(30)))
                        << logs.text();
                }
                EXPECT_TRUE(test::setLoopbackUp(true));
                if (masterEnds)
                {
                    // The station still counts itself connected.
                    EXPECT_TRUE(b.front().statusIsOK());
                    b.front().update("4302", 600);
                    EXPECT_TRUE(waitFor([&] { return a.samples("4302").size() + b.samples("4302").size() >= 1; }))
                        << logs.text();
                }
                EXPECT_TRUE(waitFor([&] { return versions() == 2; })) << logs.text();
                EXPECT_EQ(std::list<int>{500}, a.samples("4301"));
                EXPECT_TRUE(b.samples("4301").empty()) << logs.text();
                if (masterEnds)
                {
                    EXPECT_EQ(1u, a.samples("4302").size() + b.samples("4302").size()) << logs.text();
                }
            },
            whyNot);
        if (!ran)
        {
            GTEST_SKIP() << whyNot;
        }
    }
}

// A station whose link goes quiet and dead finds its connection gone as the
// master does, by its keep-alive probes, and is connected again once the
// link is back, before it writes.
TEST(StatisticServerProtocolTest, AStationFindsADeadConnectionAsTheMasterDoes)
{
    std::string whyNot;
    const bool ran = test::runInOwnNetworkNamespace(
        [] {
            test::ScopedLogDirectory logs(Logger::INFO);
            StatisticWeightDatabaseTimings timings = test::fastTimings();
            timings.keepAliveIdleSeconds = 1;
            timings.keepAliveIntervalSeconds = 1;
            timings.keepAliveProbes = 2;
            StatisticStationUnderTest a("0", "127.0.0.1");
            StatisticStationUnderTest b("1", "127.0.0.2");
            if (!a.start(0, 0, timings) || !b.start(0, a.port(), timings))
            {
                ADD_FAILURE() << "stations not started";
                return;
            }
            EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), "Use message version: 1") == 1; }));

            EXPECT_TRUE(test::setLoopbackUp(false));
            EXPECT_TRUE(waitFor([&] { return !b.front().statusIsOK(); }, std::chrono::seconds(30))) << logs.text();
            EXPECT_TRUE(test::setLoopbackUp(true));
            EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), "Use message version: 1") == 2; }))
                << logs.text();
            b.front().update("4201", 500);
            EXPECT_TRUE(waitFor([&] { return a.samples("4201") == std::list<int>{500}; })) << logs.text();
            EXPECT_TRUE(b.samples("4201").empty());
        },
        whyNot);
    if (!ran)
    {
        GTEST_SKIP() << whyNot;
    }
}

TEST(StatisticServerProtocolTest, AMasterThatNeverAnswersTheVersionIsDroppedAndRetriedAfterThePause)
{
    test::ScopedLogDirectory logs(Logger::TRACE);
    SilentMaster master;
    StatisticStationUnderTest c("1", "127.0.0.2");
    StatisticWeightDatabaseTimings timings = test::fastTimings();
    timings.versionReconnectDelayMs = 400;
    ASSERT_TRUE(c.start(0, master.port(), timings));

    const int first = master.accept(5000);
    ASSERT_GE(first, 0);
    std::string received;
    ASSERT_TRUE(SilentMaster::closedWithin(first, 3000, received));
    ::close(first);
    EXPECT_EQ("getversion\r\n", received);
    // Timed by the station's own stamps, from the query to its drop after the
    // reply time-out: a test thread that a loaded machine runs late adds nothing.
    const long long dropped =
        test::logSpanMs(logs.lines(), "Request message version", "Timeout while waiting for getVersion. Disconnect connection");
    EXPECT_GE(dropped, 500) << logs.text();
    EXPECT_LT(dropped, 2000) << logs.text();

    // While paused the station answers locally; then it connects again.
    c.front().update("7001", 123);
    EXPECT_EQ(std::list<int>{123}, c.samples("7001"));
    const int second = master.accept(5000);
    ASSERT_GE(second, 0);
    // From the drop to the next connection, by the same stamps.
    long long paused = -1;
    EXPECT_TRUE(waitFor([&] {
        paused = test::logSpanMs(logs.lines(), "Timeout while waiting for getVersion", "Async connect succeeded");
        return paused >= 0;
    }));
    EXPECT_GE(paused, 400) << logs.text();
    ::close(second);

    // Stopping ends the schedule through the cancelled wait.
    c.front().stop();
    EXPECT_NE(std::string::npos, logs.text().find("synchronizationTimer canceled"));
}

// A master whose store fails a "get" sends nothing: the client's look-up
// ends at its time-out, is answered locally, and the connection is recycled.
TEST(StatisticServerProtocolTest, AGetWithoutReplyIsAnsweredLocallyAfterTheTimeOut)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    SilentMaster master;
    StatisticStationUnderTest c("1", "127.0.0.2");
    ASSERT_TRUE(c.start(0, master.port()));
    const int first = master.accept(5000);
    ASSERT_GE(first, 0);
    // The version query is answered; nothing else ever is.
    std::string received;
    while (received.find("\r\n") == std::string::npos)
    {
        char buffer[64];
        const ssize_t n = ::recv(first, buffer, sizeof(buffer), 0);
        ASSERT_GT(n, 0);
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_EQ("getversion\r\n", received);
    ASSERT_EQ(3, ::send(first, "1\r\n", 3, MSG_NOSIGNAL));
    ASSERT_TRUE(waitFor([&] { return logs.text().find("Use message version: 1") != std::string::npos; }));
    ASSERT_TRUE(c.front().statusIsOK());
    c.store().update("7101", 420);
    ASSERT_TRUE(waitFor([&] { return c.hasRanges("7101"); }));

    const Clock::time_point start = Clock::now();
    const std::vector<WeightDeviationType> answer = c.lookUp("7101");
    const long long took = msSince(start);
    ASSERT_EQ(1u, answer.size());
    EXPECT_EQ(420, answer[0].weight);
    EXPECT_GE(took, 450);
    EXPECT_LT(took, 2000);
    EXPECT_NE(std::string::npos, logs.text().find("Timeout while waiting for response to message: get 7101"));
    EXPECT_NE(std::string::npos, logs.text().find("Failed to get weight from server for barcode: 7101"));
    std::string rest;
    EXPECT_TRUE(SilentMaster::closedWithin(first, 2000, rest));
    ::close(first);
    // Recycled: the next attempt comes after the pause.
    const int second = master.accept(5000);
    EXPECT_GE(second, 0);
    ::close(second);
}

// What a master sends goes into the station's log escaped: it can neither
// start a log line of its own nor carry terminal escapes.
TEST(StatisticServerProtocolTest, AMastersRepliesAreLoggedEscaped)
{
    test::ScopedLogDirectory logs(Logger::DEBUG);
    SilentMaster master;
    StatisticStationUnderTest c("1", "127.0.0.2");
    ASSERT_TRUE(c.start(0, master.port()));
    const int first = master.accept(5000);
    ASSERT_GE(first, 0);
    auto receiveLine = [first]() {
        std::string received;
        while (received.find("\r\n") == std::string::npos)
        {
            char buffer[64];
            const ssize_t n = ::recv(first, buffer, sizeof(buffer), 0);
            if (n <= 0)
            {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
        return received;
    };
    ASSERT_EQ("getversion\r\n", receiveLine());
    ASSERT_EQ(3, ::send(first, "1\r\n", 3, MSG_NOSIGNAL));
    ASSERT_TRUE(waitFor([&] { return logs.text().find("Use message version: 1") != std::string::npos; }));

    std::thread lookUp([&] { c.lookUp("7101"); });
    const std::string request = receiveLine();
    const std::string forged = "\x1b[2Jforged\n2026-01-01 00:00:00 ERROR forged\r\n";
    ::send(first, forged.data(), forged.size(), MSG_NOSIGNAL);
    lookUp.join();
    ::close(first);
    EXPECT_EQ("get 7101\r\n", request);
    const std::string log = logs.text();
    EXPECT_NE(std::string::npos, log.find("Received message: \\x1b[2Jforged\\n2026-01-01 00:00:00 ERROR forged"));
    EXPECT_NE(std::string::npos, log.find("Unexpected size=5 in response (\\x1b[2Jforged ..)"));
    EXPECT_EQ(std::string::npos, log.find("\n2026-01-01"));
    EXPECT_EQ(std::string::npos, log.find('\x1b'));
}

TEST(StatisticServerProtocolTest, MasterBackupsRunWhileStationsLearnAndAsk)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest a("0", "127.0.0.1");
    StatisticWeightDatabaseTimings timings = test::fastTimings();
    timings.backupCheckMs = 20;
    a.config.set("STORAGE", "WEIGHT_STATISTIC_SAMPLE_LIMIT", "1000000"); // every sample stays countable
    ASSERT_TRUE(a.start(0, 0, timings));
    // A new master has no backup: the first check catches it up.
    EXPECT_NE(std::string::npos, logs.text().find(" was not made as expected"));
    StatisticStationUnderTest b("1", "127.0.0.2");
    ASSERT_TRUE(b.start(0, a.port()));
    ASSERT_TRUE(waitFor([&] { return b.front().statusIsOK(); }));

    std::atomic<bool> done(false);
    std::atomic<int> learnt(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; !done || i < 20; ++i)
            {
                const std::string barcode = "8" + std::to_string(t) + std::to_string(i % 5);
                (t == 0 ? a : b).front().update(barcode, 100 + i % 7);
                ++learnt;
                std::vector<WeightDeviationType> weights;
                (t == 0 ? a : b).front().get(barcode, weights);
            }
        });
    }
    // Bulk learning and the nightly work, forced, meanwhile on the master.
    std::atomic<int> bulkLearnt(0);
    threads.emplace_back([&] {
        for (int i = 0; !done || i < 3; ++i)
        {
            a.front().updateBulk({{"8900", 300 + i % 3}, {"8901", 400}});
            bulkLearnt += 2;
            a.front().triggerWeightRangeCalculator("");
        }
    });
    const bool backedUp = waitFor([&] {
        return a.store().getLastBackupTimestamp(SERVER_BACKUP) != kNoTimestamp;
    });
    done = true;
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    ASSERT_TRUE(backedUp);
    EXPECT_NE(std::string::npos, logs.text().find("Backup complete. Next server database backup at: "));
    bool found = false;
    for (boost::filesystem::directory_iterator it(a.folder.dat()), end; it != end; ++it)
    {
        const std::string name = it->path().filename().string();
        // Daily, or weekly or monthly on their day.
        const bool tagged = name.find("_DAY.db") != std::string::npos || name.find("_WEK.db") != std::string::npos ||
                            name.find("_MTH.db") != std::string::npos;
        found = found || (name.rfind("weights_statistic_", 0) == 0 && tagged);
    }
    EXPECT_TRUE(found);
    // Every sample is stored once: at the master, or at B while a time-out
    // under load had cut B off.
    ASSERT_TRUE(waitFor([&] {
        std::size_t total = 0;
        for (int t = 0; t < 2; ++t)
        {
            for (int k = 0; k < 5; ++k)
            {
                const std::string barcode = "8" + std::to_string(t) + std::to_string(k);
                total += a.samples(barcode).size() + b.samples(barcode).size();
            }
        }
        total += a.samples("8900").size() + a.samples("8901").size();
        return static_cast<int>(total) == learnt + bulkLearnt;
    }));
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_TRUE(b.samples("80" + std::to_string(k)).empty()); // A's own never travel
    }
}

// The module as the application drives it, twice per role: stop joins every
// thread it started, and the next pass starts clean.
TEST(StatisticServerProtocolTest, ModuleStopJoinsEveryThreadAndASecondPassIsClean)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    test::WeightDatabaseFolder folder;
    test::RecordingConfiguration config;
    config.set("STORAGE", "DATABASE_IMPLEMENTATION", "1");
    config.set("STORAGE", "DATABASE_PORT", std::to_string(nettest::freePort()));
    config.set("STORAGE", "DATABASE_ADDRESS", "127.0.0.2");
    const int before = nettest::threadCount();
    for (const char* mode : {"0", "1", "0", "1"})
    {
        config.set("STORAGE", "DATABASE_MODE", mode);
        std::unique_ptr<WeightDatabase> module(new WeightDatabase(false));
        module->setDataFolder(folder.dat());
        module->setConfigurationInterface(&config);
        ASSERT_TRUE(module->init("ZK")) << mode;
        module->start();
        EXPECT_GT(nettest::threadCount(), before);
        WeightDatabaseControlInterface& control = *module->getWeightDatabaseControlInterface();
        control.update("9001", 400);
        module->stop();
        EXPECT_EQ(before, nettest::threadCount()) << mode;
        // Stopped: look-ups answer from the local store until destruction.
        std::vector<WeightDeviationType> weights;
        EXPECT_TRUE(control.get("9002", weights));
        module.reset();
    }
    EXPECT_EQ(4, countOf(logs.text(), "Starting weight database as statistic db"));
}

} // namespace
} // namespace sco
} // namespace zarn
