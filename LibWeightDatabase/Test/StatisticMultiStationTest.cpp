#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseNetworkInterface.h"
#include "LibWeightDatabase/Test/RawPeer.h"
#include "LibWeightDatabase/Test/StatisticStationSupport.h"

namespace zarn {
namespace sco {
namespace {

using test::StatisticStationUnderTest;
using test::waitFor;

std::string written(const test::RecordingConfiguration& config, const std::string& key)
{
    std::string value;
    for (const auto& entry : config.m_written)
    {
        if (entry.first == key)
        {
            value = entry.second;
        }
    }
    return value;
}

// A server, two clients naming it as 127.0.0.2 (loopback, not this station).
TEST(StatisticMultiStationTest, ClientsLearnAndAskThroughTheMaster)
{
    test::ScopedLogDirectory logs(Logger::TRACE);
    StatisticStationUnderTest a("0", "127.0.0.1");
    StatisticStationUnderTest b("1", "127.0.0.2");
    StatisticStationUnderTest c("1", "127.0.0.2");
    ASSERT_TRUE(a.start(0, 0));
    const uint16_t port = a.port();
    ASSERT_NE(0, port);
    ASSERT_TRUE(b.start(0, port));
    ASSERT_TRUE(c.start(0, port));
    EXPECT_EQ(WEIGHT_DATABASE_MODE_SERVER, a.front().getMode());
    EXPECT_EQ(WEIGHT_DATABASE_MODE_CLIENT, b.front().getMode());
    EXPECT_FALSE(a.front().statusIsOK());
    ASSERT_TRUE(waitFor([&] { return b.front().statusIsOK() && c.front().statusIsOK(); }));
    // Writes go to the master once it has answered.
    ASSERT_TRUE(waitFor([&] { return test::answeredVersions(logs.text()) >= 2; }));

    // Learnt on B: the sample is A's, B keeps nothing.
    b.front().update("4001", 500);
    ASSERT_TRUE(waitFor([&] { return a.hasRanges("4001"); }));
    EXPECT_EQ(std::list<int>{500}, a.samples("4001"));
    EXPECT_TRUE(b.samples("4001").empty());

    // C asks A: the range A built from B's sample (500, deviation 100).
    const std::vector<WeightDeviationType> answer = c.lookUp("4001");
    ASSERT_EQ(1u, answer.size());
    EXPECT_EQ(500, answer[0].weight);
    EXPECT_EQ(100, answer[0].deviation);
    EXPECT_TRUE(c.samples("4001").empty());

    // A forced synchronisation copies A's samples into C's store.
    c.front().triggerDatabaseSynchronization("19700101_000000");
    ASSERT_TRUE(waitFor([&] { return c.samples("4001") == std::list<int>{500}; }));
    EXPECT_TRUE(waitFor(
        [&] { return c.store().getLastSynchronizationTimestamp(CLIENT_SYNCHRONIZATION) != "19700101_000000"; }));
    // Nothing travels back: B's store still has nothing of it.
    EXPECT_TRUE(b.samples("4001").empty());

    // Synchronised samples get their ranges from the nightly work.
    EXPECT_FALSE(c.hasRanges("4001"));
    c.front().triggerWeightRangeCalculator("");
    EXPECT_TRUE(c.hasRanges("4001"));

    // A gone: C answers from its own copy and learns locally.
    a.stop();
    ASSERT_TRUE(waitFor([&] { return !c.front().statusIsOK(); }));
    const std::vector<WeightDeviationType> local = c.lookUp("4001");
    ASSERT_EQ(1u, local.size());
    EXPECT_EQ(500, local[0].weight);
    c.front().update("4002", 250);
    EXPECT_EQ(std::list<int>{250}, c.samples("4002"));

    // A back on the same port: C reconnects and asks A again.
    ASSERT_TRUE(a.start(port, 0));
    ASSERT_TRUE(waitFor([&] { return c.front().statusIsOK(); }));
    EXPECT_EQ(1u, c.lookUp("4001").size());
    EXPECT_TRUE(c.lookUp("4002").empty()); // C's local sample never went to A
}

TEST(StatisticMultiStationTest, SetAddressMovesTheStationBetweenRolesAndARestartKeepsIt)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest master("0", "127.0.0.1");
    ASSERT_TRUE(master.start(0, 0));
    const uint16_t port = master.port();
    master.front().update("5001", 700);
    ASSERT_TRUE(waitFor([&] { return master.hasRanges("5001"); }));

    StatisticStationUnderTest x("0", "127.0.0.1");
    ASSERT_TRUE(x.start(0, port));
    EXPECT_EQ(WEIGHT_DATABASE_MODE_SERVER, x.front().getMode());

    // "localhost" names this station: a server stays one, the address is kept.
    EXPECT_TRUE(x.front().setAddress("localhost"));
    EXPECT_EQ(WEIGHT_DATABASE_MODE_SERVER, x.front().getMode());
    EXPECT_EQ("localhost (persist)", written(x.config, "STORAGE/DATABASE_ADDRESS"));

    // Invalid or empty: refused, nothing switched or written.
    const std::size_t writes = x.config.m_written.size();
    EXPECT_FALSE(x.front().setAddress(""));
    EXPECT_FALSE(x.front().setAddress("no such host!"));
    EXPECT_EQ(writes, x.config.m_written.size());
    EXPECT_EQ(WEIGHT_DATABASE_MODE_SERVER, x.front().getMode());

    // Another station: client of it, persisted.
    EXPECT_TRUE(x.front().setAddress("127.0.0.2"));
    EXPECT_EQ(WEIGHT_DATABASE_MODE_CLIENT, x.front().getMode());
    EXPECT_EQ("1 (persist)", written(x.config, "STORAGE/DATABASE_MODE"));
    EXPECT_EQ("127.0.0.2 (persist)", written(x.config, "STORAGE/DATABASE_ADDRESS"));
    ASSERT_TRUE(waitFor([&] { return x.front().statusIsOK(); }));
    EXPECT_EQ(1u, x.lookUp("5001").size());

    // The same address again: the client is kept (still connected at once).
    EXPECT_TRUE(x.front().setAddress("127.0.0.2"));
    EXPECT_TRUE(x.front().statusIsOK());

    // A restart begins in the persisted role with the persisted master.
    x.stop();
    ASSERT_TRUE(x.start(0, port));
    EXPECT_EQ(WEIGHT_DATABASE_MODE_CLIENT, x.front().getMode());
    ASSERT_TRUE(waitFor([&] { return x.front().statusIsOK(); }));

    // Its own address (by exact text) makes it the server again.
    EXPECT_TRUE(x.front().setAddress("127.0.0.1"));
    EXPECT_EQ(WEIGHT_DATABASE_MODE_SERVER, x.front().getMode());
    EXPECT_EQ("0 (persist)", written(x.config, "STORAGE/DATABASE_MODE"));
    EXPECT_NE(0, x.port());
}

TEST(StatisticMultiStationTest, APeerOutsideTheAllowedListIsRefused)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest a("0", "127.0.0.1");
    a.config.set("STORAGE", "DATABASE_ALLOWED_CLIENTS", "10.1.2.0/24|192.168.77.5");
    ASSERT_TRUE(a.start(0, 0));
    test::RawPeer peer(a.port());
    ASSERT_TRUE(peer.connected());
    peer.send("getversion\r\n");
    EXPECT_TRUE(peer.closedWithin(2000));
    EXPECT_NE(std::string::npos, logs.text().find("Refused weight database connection from 127.0.0.1"));
    EXPECT_EQ(std::string::npos, logs.text().find("Received disconnect from unidentified connection"));

    // The default list admits loopback.
    StatisticStationUnderTest open("0", "127.0.0.1");
    ASSERT_TRUE(open.start(0, 0));
    test::RawPeer allowed(open.port());
    allowed.send("getversion\r\n");
    EXPECT_EQ("1\r\n", allowed.readUntil("\r\n"));
}

TEST(StatisticMultiStationTest, ABadConfiguredMasterConnectsNowhereAndAnswersLocally)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest b("1", "bad address");
    ASSERT_TRUE(b.start(0, 1));
    EXPECT_NE(std::string::npos, logs.text().find("is no IP address or host name, connecting nowhere"));
    b.front().update("6001", 300);
    EXPECT_EQ(std::list<int>{300}, b.samples("6001"));
    EXPECT_FALSE(b.front().statusIsOK());
}

TEST(StatisticMultiStationTest, BulkSamplesThatCannotBeSentAreLearntLocally)
{
    test::ScopedLogDirectory logs(Logger::TRACE);
    StatisticStationUnderTest a("0", "127.0.0.1");
    ASSERT_TRUE(a.start(0, 0));
    StatisticStationUnderTest b("1", "127.0.0.2");
    ASSERT_TRUE(b.start(0, a.port()));
    ASSERT_TRUE(waitFor([&] { return b.front().statusIsOK(); }));
    ASSERT_TRUE(waitFor([&] { return test::answeredVersions(logs.text()) >= 1; }));

    b.front().updateBulk({{"4101", 300}, {"bad code", 20}, {"4102", 400}});
    ASSERT_TRUE(waitFor([&] { return a.samples("4102").size() == 1; }));
    EXPECT_EQ(std::list<int>{300}, a.samples("4101"));
    EXPECT_EQ(std::list<int>{20}, b.samples("bad code"));
    EXPECT_TRUE(a.samples("bad code").empty());
    EXPECT_TRUE(b.samples("4101").empty());
    EXPECT_NE(std::string::npos, logs.text().find("Barcode cannot be sent to the statistic weight database server"));

    // A look-up of an unsendable barcode is answered locally.
    ASSERT_TRUE(waitFor([&] { return b.hasRanges("bad code"); }));
    EXPECT_EQ(1u, b.lookUp("bad code").size());
}

TEST(StatisticMultiStationTest, ANeverSynchronisedClientSynchronisesAtItsFirstCheck)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest a("0", "127.0.0.1");
    ASSERT_TRUE(a.start(0, 0));
    a.front().update("4201", 610);
    ASSERT_TRUE(waitFor([&] { return a.hasRanges("4201"); }));

    StatisticStationUnderTest c("1", "127.0.0.2");
    StatisticWeightDatabaseTimings timings = test::fastTimings();
    timings.synchronizationCheckMs = 50;
    ASSERT_TRUE(c.start(0, a.port(), timings));
    EXPECT_NE(std::string::npos, logs.text().find(" was not made as expected"));
    ASSERT_TRUE(waitFor([&] { return c.samples("4201") == std::list<int>{610}; }));
    ASSERT_TRUE(waitFor([&] {
        return logs.text().find("Synchronization attempt complete. Next server database synchronization at: ") !=
               std::string::npos;
    }));
    // Done for today: later checks fetch nothing again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(std::list<int>{610}, c.samples("4201"));
}

TEST(StatisticMultiStationTest, LegacyUpdatesFeedTheHeuristicStoreToo)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest a("0", "127.0.0.1");
    a.config.set("STORAGE", "LEGACY_UPDATES", "1");
    a.database.reset(new StatisticWeightDatabase(true));
    a.database->setDataFolder(a.folder.dat());
    a.database->setConfigurationInterface(&a.config);
    a.front().overrideServerPort(0);
    ASSERT_TRUE(a.database->init());
    a.front().update("4301", 500);
    a.front().updateBulk({{"4302", 200}});
    a.front().updateOutOfRange("4303", 900);
    const std::string legacy = a.folder.file("weights_test.db");
    EXPECT_EQ(1u, test::queryFile(legacy, "SELECT * FROM weights WHERE barcode='4301'").size());
    EXPECT_EQ(1u, test::queryFile(legacy, "SELECT * FROM weights WHERE barcode='4302'").size());
    EXPECT_TRUE(test::queryFile(legacy, "SELECT * FROM weights WHERE barcode='4303'").empty());
    EXPECT_FALSE(boost::filesystem::exists(a.folder.file("weights.db")));
    EXPECT_TRUE(boost::filesystem::exists(a.folder.file("weights_statistic_test.db")));
}

} // namespace
} // namespace sco
} // namespace zarn
