// Where a station's writes end up however its connection to the master ends:
// every "update", "updateoutofrange" and "remove" is carried out by the
// master or by the station's own store, never by both and never by neither.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibUtilities/Test/NetworkTestSupport.h"
#include "LibWeightDatabase/Source/WeightDatabase.h"
#include "LibWeightDatabase/Test/OwnNetworkNamespace.h"
#include "LibWeightDatabase/Test/StatisticStationSupport.h"

namespace zarn {
namespace sco {
namespace {

using Clock = std::chrono::steady_clock;
using test::StatisticStationUnderTest;
using test::waitFor;

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++count;
    }
    return count;
}

// Samples per barcode in a stopped station's store file, in range or out of
// it. A running station's file is not read: its store holds the only
// connection to it and waits for no other, so a reader's lock would make its
// writes fail. A read that fails fails the test instead of counting nothing.
std::map<std::string, int> storedSamples(const StatisticStationUnderTest& station)
{
    std::map<std::string, int> samples;
    if (station.database)
    {
        ADD_FAILURE() << "the store of a running station is not read from its file";
        return samples;
    }
    sqlite3* db = nullptr;
    const std::string file = station.folder.file("weights_statistic.db");
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        ADD_FAILURE() << file << " not opened: " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return samples;
    }
    for (const char* table : {"weights_statistic", "weights_statistic_out_of_range"})
    {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT barcode, count(*) FROM ") + table + " GROUP BY barcode";
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW)
        {
            samples[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] +=
                sqlite3_column_int(statement, 1);
            rc = SQLITE_OK;
        }
        if (rc != SQLITE_DONE)
        {
            ADD_FAILURE() << table << " of " << file << " not read: " << sqlite3_errmsg(db);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return samples;
}

int samplesOf(const StatisticStationUnderTest& station, const std::string& barcode)
{
    const std::map<std::string, int> samples = storedSamples(station);
    const auto found = samples.find(barcode);
    return found == samples.end() ? 0 : found->second;
}

// The link goes down; the station learns a sample (or removes a barcode's),
// and the look-up of the next article runs into its reply time-out, so the
// station ends the connection itself, with the write's bytes still
// unacknowledged. The write is carried out locally and must never reach the
// master, also once the link is back: the station resets the connection, so its system does not
// send those bytes on. The master finds its side gone by its keep-alive
// after the link is back.
TEST(StatisticDeliveryTest, AWriteDuringAShortOutageTheStationEndsIsInOnePlace)
{
    struct Case
    {
        enum Write
        {
            UPDATE,
            OUT_OF_RANGE,
            REMOVE
        };
        const char* name;
        Write write;
        uint32_t outageMs;
    };
    const Case cases[] = {
        {"update, 1 s", Case::UPDATE, 1000},
        {"updateoutofrange, 3 s", Case::OUT_OF_RANGE, 3000},
        // The master's sample stays: the remove was carried out by the station alone.
        {"remove, 0.5 s", Case::REMOVE, 500},
    };
    for (const Case& c : cases)
    {
        std::string whyNot;
        const bool ran = test::runInOwnNetworkNamespace(
            [&] {
                SCOPED_TRACE(c.name);
                test::ScopedLogDirectory logs(Logger::INFO);
                // The master's keep-alive finds the connection gone only after the link is back.
                StatisticWeightDatabaseTimings master = test::fastTimings();
                master.keepAliveIdleSeconds = c.outageMs / 1000 + 2;
                master.keepAliveIntervalSeconds = 1;
                master.keepAliveProbes = 2;
                StatisticStationUnderTest a("0", "127.0.0.1");
                StatisticStationUnderTest b("1", "127.0.0.2");
                if (!a.start(0, 0, master) || !b.start(0, a.port()))
                {
                    ADD_FAILURE() << "stations not started";
                    return;
                }
                const auto versions = [&] { return countOf(logs.text(), "Use message version: 1"); };
                EXPECT_TRUE(waitFor([&] { return versions() == 1; }));
                const int atMaster = c.write == Case::REMOVE ? 1 : 0;
                if (c.write == Case::REMOVE)
                {
                    b.front().update("4401", 700);
                    // Asked of the master's own store: a reader of its file would make its writes fail.
                    EXPECT_TRUE(waitFor([&] { return a.samples("4401").size() == 1; }));
                    b.lookUp("4400"); // an answered exchange: the update is settled
                }

                EXPECT_TRUE(test::setLoopbackUp(false));
                const Clock::time_point down = Clock::now();
                switch (c.write)
                {
                case Case::UPDATE: b.front().update("4401", 700); break;
                case Case::OUT_OF_RANGE: b.front().updateOutOfRange("4401", 700); break;
                case Case::REMOVE: b.front().remove("4401"); break;
                }
                b.lookUp("4402");
                EXPECT_EQ(1, countOf(logs.text(), "Timeout while waiting for response to message: get 4402"));
                // Settled on the TCP client's thread as the connection closes.
                EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), "ended before 1 writes reached it") == 1; }));
                std::this_thread::sleep_until(down + std::chrono::milliseconds(c.outageMs));
                EXPECT_TRUE(test::setLoopbackUp(true));

                // The master reads to its connection's end before it lets it go.
                EXPECT_TRUE(waitFor([&] { return countOf(logs.text(), "Client disconnect with UUID") == 1; },
                                    std::chrono::seconds(30)))
                    << logs.text();
                EXPECT_TRUE(waitFor([&] { return versions() == 2; })) << logs.text();
                // Read once stopped; the master stores what it has read of its connections first.
                b.stop();
                a.stop();
                EXPECT_EQ(atMaster, samplesOf(a, "4401"));
                EXPECT_EQ(1 - atMaster, samplesOf(b, "4401"));
            },
            whyNot);
        if (!ran)
        {
            GTEST_SKIP() << whyNot;
        }
    }
}

// A station stopped (as at a restart) right after a write: the master's
// system may not have acknowledged it yet, for want of a reply. Each sample
// ends in one place.
TEST(StatisticDeliveryTest, AStationStoppedRightAfterAWriteLeavesItInOnePlace)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest a("0", "127.0.0.1");
    ASSERT_TRUE(a.start(0, 0));
    const int delaysMs[] = {0, 1, 5, 20, 50, 300};
    struct Round
    {
        std::string barcode;
        int delayMs;
        int atStation;
    };
    std::vector<Round> rounds;
    for (const int delayMs : delaysMs)
    {
        for (int repeat = 0; repeat < 3; ++repeat)
        {
            const int round = static_cast<int>(rounds.size());
            const std::string barcode = "45" + std::to_string(100 + round);
            SCOPED_TRACE(std::to_string(delayMs) + " ms, " + barcode);
            StatisticStationUnderTest b("1", "127.0.0.2");
            ASSERT_TRUE(b.start(0, a.port()));
            ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Use message version: 1") == round + 1; }));
            b.front().update(barcode, 500 + round);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            b.stop();
            // The master has read the connection to its end when it lets it go.
            ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Client disconnect with UUID") == round + 1; }));
            rounds.push_back(Round{barcode, delayMs, samplesOf(b, barcode)});
        }
    }
    // Read once stopped; the master stores what it has read of its connections first.
    a.stop();
    const std::map<std::string, int> atMaster = storedSamples(a);
    for (const Round& round : rounds)
    {
        const auto found = atMaster.find(round.barcode);
        const int master = found == atMaster.end() ? 0 : found->second;
        EXPECT_EQ(1, master + round.atStation) << round.delayMs << " ms, " << round.barcode << ": master " << master
                                               << ", station " << round.atStation;
    }
}

// A master stopped (as at a restart) 20 ms, 100 ms and 1 s into a station's
// burst of 5,000 updates, one line each: what the master's system
// acknowledged is carried out, what it did not is learnt by the station.
TEST(StatisticDeliveryTest, AMasterStoppedDuringABurstLeavesEveryWriteInOnePlace)
{
    const int kBurst = 5000;
    for (const int stopMs : {20, 100, 1000})
    {
        SCOPED_TRACE(std::to_string(stopMs) + " ms into the burst");
        test::ScopedLogDirectory logs(Logger::INFO);
        StatisticStationUnderTest a("0", "127.0.0.1");
        StatisticStationUnderTest b("1", "127.0.0.2");
        // What was acknowledged is carried out whatever this machine's speed.
        StatisticWeightDatabaseTimings master = test::fastTimings();
        master.stopFinishMs = 120000;
        ASSERT_TRUE(a.start(0, 0, master));
        ASSERT_TRUE(b.start(0, a.port()));
        ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Use message version: 1") == 1; }));

        std::vector<std::pair<std::string, int>> samples;
        for (int i = 0; i < kBurst; ++i)
        {
            samples.push_back(std::make_pair("46" + std::to_string(10000 + i), 100 + i % 50));
        }
        std::thread burst([&] { b.front().updateBulk(samples); });
        std::this_thread::sleep_for(std::chrono::milliseconds(stopMs));
        a.stop();
        burst.join();
        b.stop();

        std::map<std::string, int> both = storedSamples(a);
        for (const auto& entry : storedSamples(b))
        {
            both[entry.first] += entry.second;
        }
        int atMaster = 0;
        for (const auto& entry : storedSamples(a))
        {
            atMaster += entry.second;
        }
        int once = 0;
        std::vector<std::string> wrong;
        for (int i = 0; i < kBurst; ++i)
        {
            const std::string barcode = "46" + std::to_string(10000 + i);
            if (both[barcode] == 1)
            {
                ++once;
            }
            else if (wrong.size() < 5)
            {
                wrong.push_back(barcode + " " + std::to_string(both[barcode]) + " times");
            }
        }
        EXPECT_EQ(kBurst, once) << "at the master: " << atMaster << "; first wrong: "
                                << (wrong.empty() ? std::string() : wrong.front());
    }
}

// A station that writes and never asks: its writes are confirmed by one
// exchange every 64, so what it keeps of them stays bounded.
TEST(StatisticDeliveryTest, AStationThatOnlyWritesConfirmsThemEvery64)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    nettest::TestListener master;
    StatisticStationUnderTest b("1", "127.0.0.2");
    ASSERT_TRUE(b.start(0, master.port()));
    nettest::TestPeer station(master.accept(10000));
    ASSERT_EQ("getversion\r\n", station.readUntil("\r\n", 10000));
    ASSERT_TRUE(station.send("1\r\n"));
    ASSERT_TRUE(waitFor([&] { return countOf(logs.text(), "Use message version: 1") == 1; }));

    const int kWrites = 1000;
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i)
        {
            b.front().update("47" + std::to_string(10000 + i), 100);
        }
    });
    // Answers as a master does: "getversion" after every line before it.
    int updates = 0;
    int sinceAnswer = 0;
    int most = 0;
    int exchanges = 0;
    while (updates < kWrites)
    {
        const std::string line = station.readUntil("\r\n", 10000);
        if (line.empty())
        {
            break;
        }
        if (line == "getversion\r\n")
        {
            ++exchanges;
            sinceAnswer = 0;
            station.send("1\r\n");
        }
        else if (line.compare(0, 7, "update ") == 0)
        {
            ++updates;
            most = std::max(most, ++sinceAnswer);
        }
    }
    writer.join();
    EXPECT_EQ(kWrites, updates);
    EXPECT_GE(exchanges, kWrites / 64);
    EXPECT_LE(most, 64);
    EXPECT_EQ(0, countOf(logs.text(), "Timeout while waiting"));
    b.stop();
    EXPECT_TRUE(storedSamples(b).empty());
}

} // namespace
} // namespace sco
} // namespace zarn
