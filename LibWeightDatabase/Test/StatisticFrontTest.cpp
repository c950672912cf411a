/*
 * Tests of the statistic weight database front: which configured mode values give a client and
 * which a server, how the server role handles the synchronisation hook and answers update, get and
 * remove from its store, how an out-of-range port is replaced, and how init fails without
 * configuration. Each test opens a log directory first and reads its text back to check what was
 * logged, and polls with waitFor wherever results depend on the background calculator.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibWeightDatabase/Test/StatisticStationSupport.h"

namespace zarn {
namespace sco {
namespace {

using test::StatisticStationUnderTest;

TEST(StatisticFrontTest, OnlyModeOneStartsAClient)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    // Every value other than "1", including negative ones and values above one, is expected to
    // give the server role.
    const std::vector<std::pair<std::string, WeightDatabaseMode_t>> cases = {
        {"0", WEIGHT_DATABASE_MODE_SERVER},
        {"2", WEIGHT_DATABASE_MODE_SERVER},
        {"-1", WEIGHT_DATABASE_MODE_SERVER},
        {"1", WEIGHT_DATABASE_MODE_CLIENT}};
    for (const auto& entry : cases)
    {
        StatisticStationUnderTest station(entry.first, "127.0.0.2");
        // Each start is expected to succeed, but the client's status is still expected not to be
        // OK right after it.
        ASSERT_TRUE(station.start(0, 1)) << entry.first;
        EXPECT_EQ(entry.second, station.front().getMode()) << entry.first;
        EXPECT_FALSE(station.front().statusIsOK()) << entry.first;
    }
}

TEST(StatisticFrontTest, ServerRoleIgnoresTheSynchronisationHookAndAnswersFromItsStore)
{
    test::ScopedLogDirectory logs(Logger::TRACE);
    StatisticStationUnderTest a("0", "127.0.0.1");
    ASSERT_TRUE(a.start(0, 0));
    // The server is expected to write no "Trigger database synchronization" log line for this
    // call, while its store reports this timestamp as the last client synchronisation.
    a.front().triggerDatabaseSynchronization("19700101_000000");
    EXPECT_EQ(std::string::npos, logs.text().find("Trigger database synchronization"));
    EXPECT_EQ("19700101_000000", a.store().getLastSynchronizationTimestamp(CLIENT_SYNCHRONIZATION));

    // 498, 500 and 502 g: one range, its deviation answered rounded up.
    a.front().update("4401", 498);
    // The three samples arrive one after another, and the calculator may handle them later, so the
    // result is polled rather than read once.
    a.front().update("4401", 500);
    a.front().update("4401", 502);
    std::vector<WeightDeviationType> weights;
    ASSERT_TRUE(test::waitFor([&] {
        // Cleared on every poll, so each try checks only what that get call returned.
        weights.clear();
        return a.front().get("4401", weights) && weights.size() == 1 && weights[0].deviation == 11;
    }));
    EXPECT_EQ(500, weights[0].weight);
    EXPECT_EQ(11, weights[0].deviation);
    // Removed while the calculator may still hold queued samples of it: no
    // range comes back once the calculator has caught up.
    EXPECT_TRUE(a.front().remove("4401"));
    // A sample for a second key marks progress: once 4402 has ranges, the test treats the samples
    // queued before it as handled.
    a.front().update("4402", 90);
    ASSERT_TRUE(test::waitFor([&] { return a.hasRanges("4402"); }));
    weights.clear();
    // get still succeeds for a removed key and is expected to return no ranges.
    EXPECT_TRUE(a.front().get("4401", weights));
    EXPECT_TRUE(weights.empty());
}

TEST(StatisticFrontTest, APortOutOfRangeIsReplacedByTheDefault)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticStationUnderTest b("1", "127.0.0.2");
    b.config.set("STORAGE", "DATABASE_PORT", "70000");
    // A new database is built and wired by hand, with fast timings, so that its init reads the
    // port set just above.
    b.database.reset(new StatisticWeightDatabase(false));
    b.database->setDataFolder(b.folder.dat());
    b.database->setConfigurationInterface(&b.config);
    b.front().setTimings(test::fastTimings());
    ASSERT_TRUE(b.database->init());
    EXPECT_NE(std::string::npos, logs.text().find("Weight database port 70000 is out of range, using 65001"));
    // The trailing space keeps a longer port number that begins with 65001 from matching.
    EXPECT_TRUE(test::waitFor([&] { return logs.text().find("Socket 127.0.0.2:65001 ") != std::string::npos; }));
}

TEST(StatisticFrontTest, InitWithoutConfigurationFails)
{
    test::ScopedLogDirectory logs(Logger::INFO);
    StatisticWeightDatabase database(false);
    EXPECT_FALSE(database.init());
    EXPECT_NE(std::string::npos, logs.text().find("Configuration interface has not been initialized"));
    std::vector<WeightDeviationType> weights;
    // After the failed init, the control interface still exists, but a get through it is expected
    // to fail.
    EXPECT_FALSE(database.getWeightDatabaseControlInterface()->get("1", weights));
}

} // namespace
} // namespace sco
} // namespace zarn
