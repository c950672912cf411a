// The built controller as master of the statistic weight database, played
// against by raw stations on loopback: what a station sent is kept, and no
// peer takes the master's memory or holds up the other stations.
#include <poll.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibWeightDatabase/Test/RawPeer.h"
#include "main/Test/ScenarioStation.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using zarn::sco::nettest::TestPeer;
using zarn::sco::test::RawPeer;
using Clock = std::chrono::steady_clock;

// A station holding the master of the statistic database, open to loopback.
class Master : public Station
{
public:
    Master()
        : Station("ZK", {{"STORAGE", "DATABASE_IMPLEMENTATION", "1"},
                         {"STORAGE", "DATABASE_MODE", "0"},
                         {"STORAGE", "DATABASE_ADDRESS", "127.0.0.1"},
                         {"STORAGE", "DATABASE_ALLOWED_CLIENTS", "127.0.0.0/8"}})
    {
    }

    std::string storeFile() const { return (root() / "dat" / "weights_statistic.db").string(); }

    // True once a station's "getversion" is answered.
    bool serving()
    {
        return waitUntil(
            [&] {
                RawPeer peer(databasePort());
                return peer.connected() && peer.send("getversion\r\n") && peer.readUntil("\r\n", 1000) == "1\r\n";
            },
            60s);
    }

    // Every sample the master holds, as "getall" gives it.
    std::string all()
    {
        RawPeer peer(databasePort());
        peer.send("getall 19700101_000000\r\n");
        return peer.readBulkUntil("endofdata\r\n", 60000);
    }
};

std::string updates(const std::string& prefix, int count)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
    {
        lines += "update " + prefix + std::to_string(1000 + i) + " " + std::to_string(100 + i) + "\r\n";
    }
    return lines;
}

// Samples a station sent whole are stored, though it closed right after
// sending them, or gave up waiting for a look-up and closed.
TEST(StatisticMasterEndToEnd, SamplesSentBeforeTheStationClosesAreAllStored)
{
    Master master;
    ASSERT_TRUE(master.running()) << master.out();
    ASSERT_TRUE(master.serving()) << tail(master.mainLog(), 60);

    {
        RawPeer burst(master.databasePort());
        ASSERT_TRUE(burst.send(updates("A", 50)));
    }
    {
        RawPeer station(master.databasePort());
        ASSERT_TRUE(station.send(updates("B", 200)));
        ASSERT_TRUE(station.send("get B1000\r\n"));
        station.readUntil("endofdata\r\n", 500);
    }
    std::string all;
    const bool stored = waitUntil(
        [&] {
            all = "\n" + master.all();
            return count(all, "\nA") + count(all, "\nB") >= 250;
        },
        60s);
    EXPECT_TRUE(stored) << count(all, "\nA") << " of 50, " << count(all, "\nB") << " of 200";
    EXPECT_NE(std::string::npos, all.find("A1049 149\r\n"));
    EXPECT_NE(std::string::npos, all.find("B1199 299\r\n"));
    EXPECT_EQ(0, master.stop()) << tail(master.out(), 40);
}

// A station that asks, then learns, then goes away without reading the
// answers, closing plainly or with a reset: every sample it sent is stored,
// and the answers it never read cost no ERROR line each.
TEST(StatisticMasterEndToEnd, SamplesAfterUnreadLookUpsAreStoredWhenTheStationGoes)
{
    Master master;
    ASSERT_TRUE(master.running()) << master.out();
    ASSERT_TRUE(master.serving()) << tail(master.mainLog(), 60);
    const struct
    {
        const char* prefix;
        int lookUps;
        bool reset;
    } cases[] = {{"P", 5, false}, {"Q", 10, false}, {"R", 5, true}, {"S", 10, true}};
    for (const auto& c : cases)
    {
        TestPeer station;
        ASSERT_TRUE(station.connect(master.databasePort()));
        ASSERT_TRUE(station.send("getversion\r\n"));
        ASSERT_EQ("1\r\n", station.readUntil("\r\n", 10000));
        std::string lines;
        for (int i = 0; i < c.lookUps; ++i)
        {
            lines += "get P1000\r\n";
        }
        ASSERT_TRUE(station.send(lines + updates(c.prefix, 20)));
        if (c.reset)
        {
            station.reset();
        }
    }
    // Before the mend none of them.
    std::string all;
    const auto stored = [&](const char* prefix) { return count(all, std::string("\n") + prefix); };
    const bool kept = waitUntil(
        [&] {
            all = "\n" + master.all();
            return stored("P") + stored("Q") + stored("R") + stored("S") == 80;
        },
        60s);
    EXPECT_TRUE(kept) << stored("P") << ", " << stored("Q") << ", " << stored("R") << ", " << stored("S")
                      << " of 20\n"
                      << tail(master.mainLog(), 40);
    // The first failed write ends a connection's answers.
    EXPECT_LE(count(master.mainLog(), "Error writing to socket"), 4u) << tail(master.mainLog(), 80);
    EXPECT_EQ(0, master.stop()) << tail(master.out(), 40);
}

// One address opening 1,000 silent connections to a master whose descriptor
// limit is the usual 1024: the master keeps 64 and closes the others at
// once, with one WARNING; a station connected before has its samples stored,
// and a new station is served.
TEST(StatisticMasterEndToEnd, OneAddressHoldingManyConnectionsLeavesTheMasterItsDescriptors)
{
    const int flood = 1000;
    rlimit own{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &own));
    if (own.rlim_cur < flood + 200)
    {
        own.rlim_cur = std::min<rlim_t>(own.rlim_max, flood + 200);
        ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &own));
        if (own.rlim_cur < flood + 200)
        {
            GTEST_SKIP() << "this process may hold " << own.rlim_cur << " descriptors only";
        }
    }
    Master master;
    ASSERT_TRUE(master.running()) << master.out();
    ASSERT_TRUE(master.serving()) << tail(master.mainLog(), 60);
    const rlimit usual{1024, 1024};
    ASSERT_EQ(0, ::prlimit(master.pid(), RLIMIT_NOFILE, &usual, nullptr));
    TestPeer station;
    ASSERT_TRUE(station.connect(master.databasePort(), "127.0.0.1", "127.0.0.2"));
    ASSERT_TRUE(station.send("getversion\r\n"));
    ASSERT_EQ("1\r\n", station.readUntil("\r\n", 10000));

    std::vector<TestPeer> silent(flood);
    for (TestPeer& peer : silent)
    {
        ASSERT_TRUE(peer.connect(master.databasePort(), "127.0.0.1", "127.0.0.1"));
    }
    std::vector<pollfd> open;
    for (const TestPeer& peer : silent)
    {
        open.push_back(pollfd{peer.fd(), POLLIN, 0});
    }
    const Clock::time_point end = Clock::now() + 60s;
    while (open.size() > 64 && Clock::now() < end)
    {
        ::poll(open.data(), open.size(), 100);
        open.erase(std::remove_if(open.begin(), open.end(),
                                  [](const pollfd& entry) {
                                      char byte;
                                      return entry.revents != 0 && ::recv(entry.fd, &byte, 1, 0) <= 0;
                                  }),
                   open.end());
    }
    EXPECT_EQ(64u, open.size()) << tail(master.mainLog(), 40);
    EXPECT_EQ(1u, count(master.mainLog(), "Refused weight database connection from 127.0.0.1"));

    ASSERT_TRUE(station.send(updates("T", 20)));
    std::string all;
    const bool stored = waitUntil(
        [&] {
            all = "\n";
            return station.send("getall 19700101_000000\r\n") &&
                   count(all += station.readUntil("endofdata\r\n", 10000), "\nT") == 20;
        },
        60s);
    EXPECT_TRUE(stored) << count(all, "\nT") << " of 20\n" << tail(master.mainLog(), 40);
    TestPeer newcomer;
    ASSERT_TRUE(newcomer.connect(master.databasePort(), "127.0.0.1", "127.0.0.3"));
    ASSERT_TRUE(newcomer.send("get T1000\r\n"));
    const std::string answer = newcomer.readUntil("endofdata\r\n", 10000);
    EXPECT_EQ(0u, answer.find("100 ")) << answer << "\n" << tail(master.mainLog(), 40);
    EXPECT_EQ(0, master.stop()) << tail(master.out(), 40);
}

// A station that asks as fast as it can while reading every reply: it waits
// in its own socket, the master's memory stays where it was.
TEST(StatisticMasterEndToEnd, AStationAskingWithoutPauseDoesNotGrowTheMastersMemory)
{
    std::unique_ptr<Master> master;
    {
        SmallQuarantine quarantine;
        master.reset(new Master());
    }
    ASSERT_TRUE(master->running()) << master->out();
    ASSERT_TRUE(master->serving()) << tail(master->mainLog(), 60);

    RawPeer station(master->databasePort());
    ASSERT_TRUE(station.connected());
    std::atomic<bool> running(true);
    std::atomic<long long> answered(0);
    std::thread reader([&] {
        std::string buffer(65536, '\0');
        while (running)
        {
            pollfd entry{station.fd(), POLLIN, 0};
            if (::poll(&entry, 1, 100) > 0)
            {
                const ssize_t n = ::recv(station.fd(), &buffer[0], buffer.size(), 0);
                if (n <= 0)
                {
                    return;
                }
                answered += std::count(buffer.begin(), buffer.begin() + n, '\n');
            }
        }
    });
    std::string block;
    for (int i = 0; i < 4096; ++i)
    {
        block += "getversion\r\n";
    }
    auto send = [&](Clock::duration period) {
        const Clock::time_point end = Clock::now() + period;
        while (Clock::now() < end)
        {
            pollfd entry{station.fd(), POLLOUT, 0};
            if (::poll(&entry, 1, 100) > 0 && ::send(station.fd(), block.data(), block.size(), MSG_NOSIGNAL) < 0)
            {
                return;
            }
        }
    };
    send(3s);
    const long before = residentKb(master->pid());
    long highest = before;
    const long long answeredBefore = answered;
    const Clock::time_point end = Clock::now() + 8s;
    while (Clock::now() < end)
    {
        send(200ms);
        highest = std::max(highest, residentKb(master->pid()));
    }
    running = false;
    reader.join();
    RecordProperty("residentKbBefore", static_cast<int>(before));
    RecordProperty("residentKbHighest", static_cast<int>(highest));
    // Before the mend the master queued what it could not answer yet, some
    // 13 MB a second.
    EXPECT_LT(highest - before, 24 * 1024) << before << " kB, then up to " << highest << " kB";
    EXPECT_GT(answered - answeredBefore, 1000);
    EXPECT_EQ(0, master->stop()) << tail(master->out(), 40);
}

// Stations that ask for every sample and never read: another station's
// look-up is answered within its time-out.
TEST(StatisticMasterEndToEnd, StationsThatNeverReadHoldUpNoOtherStation)
{
    Master master;
    ASSERT_TRUE(master.running()) << master.out();
    ASSERT_TRUE(master.serving()) << tail(master.mainLog(), 60);
    ASSERT_EQ(0, master.stop());
    // About 4 MB of reply each, more than the socket buffers take.
    const std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 40000) "
        "INSERT INTO weights_statistic (barcode, weight, timestamp) SELECT 'C' || (100000 + i / 10) || '" +
        std::string(90, 'x') + "', 100 + i % 10, '20260101_000000' FROM n;";
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(master.storeFile().c_str(), &db));
    const int seeded = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, seeded);
    master.start();
    ASSERT_TRUE(master.running()) << master.out();
    ASSERT_TRUE(master.serving()) << tail(master.mainLog(), 60);
    {
        RawPeer station(master.databasePort());
        station.send("update D1000 500\r\n");
    }

    std::vector<std::unique_ptr<RawPeer>> stalled;
    for (int i = 0; i < 30; ++i)
    {
        stalled.emplace_back(new RawPeer(master.databasePort(), "127.0.0.1", 4096));
        ASSERT_TRUE(stalled.back()->send("getall 19700101_000000\r\n"));
    }
    // Look-ups from when more replies are on their way than the master has
    // network threads, until every one has been taken up, and for 3 s at least.
    const std::string taken = "Get all samples added after timestamp";
    ASSERT_TRUE(waitUntil([&] { return count(master.mainLog(), taken) >= 12; }, 120s)) << tail(master.mainLog(), 60);
    RawPeer station(master.databasePort());
    const Clock::time_point least = Clock::now() + 3s;
    const Clock::time_point end = Clock::now() + 120s;
    for (int i = 0; Clock::now() < least || (count(master.mainLog(), taken) < 30 && Clock::now() < end); ++i)
    {
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(station.send("get D1000\r\n"));
        const std::string reply = station.readUntil("endofdata\r\n", 60000);
        const long long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_NE(std::string::npos, reply.find("endofdata\r\n"));
        EXPECT_LT(took, 500) << "look-up " << i;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(0, master.stop()) << tail(master.out(), 40);
}

} // namespace
