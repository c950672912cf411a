/*
 * Runs every kind of store work from five threads for about 1.5 seconds against one
 * StatisticStation: single and bulk learning over seven barcodes, look-ups with out-of-range
 * samples and full reads, repeated range-calculator triggers, and backups that record their stamp.
 * A watchdog thread aborts the process if the workers and the calculator's stop have not ended
 * within 120 seconds, because a deadlocked join would otherwise hang the suite. Afterwards raw SQL
 * checks the file's integrity, that no write lock is left, and that every sample and range belongs
 * to the seven barcodes.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "LibUtilities/Source/Time.h"
#include "LibWeightDatabase/Test/StatisticTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using test::SqlTestFolder;
using test::StatisticStation;

// Learning, bulks, look-ups, nightly runs (timer and trigger) and backups from
// their own threads at once: ends without deadlock, the file sound and every
// sample and range in place.
TEST(StatisticStoreStressTest, EverythingAtOnceEndsWithoutDeadlock)
{
    SqlTestFolder folder;
    // The check timer finds the nightly run always due.
    StatisticStation station(folder, std::chrono::milliseconds(15),
                             []() { return Time::localTimeToSecond() + boost::posix_time::hours(48); });
    // A low sample limit makes the seven barcodes reach it early in the run.
    station.configuration.setValue("STORAGE", "WEIGHT_STATISTIC_SAMPLE_LIMIT", "30");
    ASSERT_TRUE(station.init());
    StatisticWeightDatabaseController& store = *station.store;

    std::atomic<bool> finished(false);
    std::thread watchdog([&finished]() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!finished && std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!finished)
        {
            std::cerr << "Deadlock: the stress did not end within 120 s" << std::endl;
            // Aborts instead of failing an expectation, because the stuck threads could never be
            // joined.
            std::abort();
        }
    });

    // One shared deadline, so all workers stop together.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    auto running = [until]() { return std::chrono::steady_clock::now() < until; };
    std::atomic<int> singles(0);
    std::atomic<int> bulks(0);
    std::vector<std::thread> threads;
    threads.emplace_back([&]() {
        for (int i = 0; running(); ++i)
        {
            // i % 7 spreads the writes over S0 to S6, the same seven barcodes the bulk writer
            // uses.
            store.update("S" + std::to_string(i % 7), 100 + i % 5);
            ++singles;
        }
    });
    threads.emplace_back([&]() {
        for (int i = 0; running(); ++i)
        {
            StatisticBulkList bulk;
            for (int j = 0; j < 10; ++j)
            {
                bulk.emplace_back("S" + std::to_string(j % 7), 200 + (i + j) % 9);
            }
            store.updateBulk(bulk);
            ++bulks;
        }
    });
    threads.emplace_back([&]() {
        while (running())
        {
            std::vector<WeightDeviationType> weights;
            store.get("S3", weights);
            // S4 may have no range yet when this runs, which produces the one error the log check
            // allows.
            store.updateOutOfRange("S4", 900);
            StatisticWeightList all;
            store.getArticleWeights("19700101_000000", "", all);
        }
    });
    threads.emplace_back([&]() {
        while (running())
        {
            station.calculator->triggerWeightRangeCalculator("");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    threads.emplace_back([&]() {
        while (running())
        {
            if (store.createDatabaseBackup())
            {
                store.setLastBackupTimestamp(SERVER_BACKUP, Time::getLocalTimestampString());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // The calculator is stopped before finished is set, so a hang in its stop also trips the
    // watchdog.
    station.calculator->stop();
    finished = true;
    watchdog.join();

    EXPECT_GT(singles.load(), 0);
    EXPECT_GT(bulks.load(), 0);
    EXPECT_EQ("ok", station.rawText("pragma integrity_check;"));
    // No transaction was left open: another connection can write.
    EXPECT_TRUE(SqlTestFolder::rawExec(station.path, "BEGIN IMMEDIATE; COMMIT;"));
    // No range may have a negative count or an empty barcode, and all seven barcodes must end up
    // with ranges.
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_range WHERE count<0 OR barcode='';"));
    EXPECT_EQ(0, station.raw("SELECT count(*) FROM weights_statistic WHERE barcode NOT LIKE 'S%';"));
    EXPECT_EQ(7, station.raw("SELECT count(DISTINCT barcode) FROM weights_range;"));
    const std::string log = folder.log();
    EXPECT_NE(std::string::npos, log.find("Set last successful backup timestamp"));
    // The only error: a waiting sample of S4 before S4 had a range.
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
    {
        // Any ERROR line must be the S4 one.
        if (line.find(" ERROR ") != std::string::npos)
        {
            EXPECT_NE(std::string::npos, line.find("Failed to get weight ranges for barcode: S4")) << line;
        }
    }
}

} // namespace
} // namespace sco
} // namespace zarn
