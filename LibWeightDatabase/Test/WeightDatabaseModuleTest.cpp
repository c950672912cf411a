/*
 * Module tests for WeightDatabase, run against real SQLite files in a temporary data folder, with
 * the log text used to observe internal behaviour. Each test builds a module with create(), which
 * sets the data folder and configuration before init(), then works through the control interface
 * and checks results by looking them up again or by reading the files directly. The fixture's
 * folder, log directory and recording configuration are shared by every module built within one
 * test, so a second module sees the files the first one left. Files are read only after stop() or
 * once the module is gone, because the stores do not wait for other connections.
 */
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibWeightDatabase/Source/WeightDatabase.h"
#include "LibWeightDatabase/Test/WeightDatabaseTestSupport.h"

namespace zarn {
namespace sco {
namespace {

class WeightDatabaseModuleTest : public ::testing::Test
{
protected:
    WeightDatabaseModuleTest()
    {
        // No other station: a port of its own keeps parallel tests apart.
        m_config.set("STORAGE", "DATABASE_PORT", "1");
    }

    // The data folder and configuration must both be set before init(), which reads them; testMode
    // picks the test file in place of the real one, as TestModeTouchesOnlyTheTestFile shows.
    std::unique_ptr<WeightDatabase> create(bool testMode = false)
    {
        std::unique_ptr<WeightDatabase> module(new WeightDatabase(testMode));
        module->setDataFolder(m_folder.dat());
        module->setConfigurationInterface(&m_config);
        return module;
    }

    // Fails the test if get() reports failure, and falls back to a default-constructed entry when
    // the barcode has no rows, so later checks compare against that default rather than indexing
    // an empty vector.
    static WeightDeviationType lookUp(WeightDatabase& module, const std::string& barcode)
    {
        std::vector<WeightDeviationType> weights;
        EXPECT_TRUE(module.getWeightDatabaseControlInterface()->get(barcode, weights));
        return weights.empty() ? WeightDeviationType() : weights[0];
    }

    test::ScopedLogDirectory m_logs;
    test::WeightDatabaseFolder m_folder;
    test::RecordingConfiguration m_config;
};

TEST_F(WeightDatabaseModuleTest, LearnsThroughTheControlInterfaceAndKeepsItAcrossARestart)
{
    {
        auto module = create();
        ASSERT_TRUE(module->init("ZK"));
        module->start();
        WeightDatabaseControlInterface& control = *module->getWeightDatabaseControlInterface();
        control.update("4006381333931", 500);
        WeightDeviationType first = lookUp(*module, "4006381333931");
        EXPECT_EQ(500, first.weight);
        EXPECT_EQ(106, first.deviation);
        // A second sample of 510 moves the learned weight to the mean, (500 + 510) / 2 = 505, and
        // the deviation changes along with it.
        control.update("4006381333931", 510);
        WeightDeviationType second = lookUp(*module, "4006381333931");
        EXPECT_EQ(505, second.weight);
        EXPECT_EQ(107, second.deviation);
        // The repeat comes from the cache: the store logs one answer per look-up.
        lookUp(*module, "4006381333931");
        EXPECT_NE(std::string::npos,
                  m_logs.text().find("Use cached ranges for barcode=4006381333931 Range size=1"));
        // Only the status is checked here: with no master in use, statusIsOK() is expected to be
        // false even though local learning works.
        EXPECT_FALSE(control.statusIsOK()) << "no master in use";
        module->stop();
    }
    auto module = create();
    ASSERT_TRUE(module->init("ZK"));
    module->start();
    // The 505 learned before the restart is read back from weights.db in the shared data folder.
    EXPECT_EQ(505, lookUp(*module, "4006381333931").weight);
    EXPECT_TRUE(module->getWeightDatabaseControlInterface()->remove("4006381333931"));
    // After remove() the barcode has no rows, so lookUp falls back to the default-constructed
    // entry.
    EXPECT_EQ(0, lookUp(*module, "4006381333931").weight);
    module->stop();
}

TEST_F(WeightDatabaseModuleTest, TestModeTouchesOnlyTheTestFile)
{
    auto module = create(true);
    ASSERT_TRUE(module->init("QB"));
    module->getWeightDatabaseControlInterface()->update("1", 100);
    // The module is stopped and then destroyed before the raw read, because queryFile must not
    // read while a store may still write the file.
    module->stop();
    module.reset();
    EXPECT_EQ(1u, test::queryFile(m_folder.file("weights_test.db"), "SELECT * FROM weights").size());
    EXPECT_FALSE(boost::filesystem::exists(m_folder.file("weights.db")));
}

TEST_F(WeightDatabaseModuleTest, PosRangesReplaceTheBarcodesRowsWhole)
{
    auto module = create();
    ASSERT_TRUE(module->init("ZK"));
    WeightDatabaseControlInterface& control = *module->getWeightDatabaseControlInterface();
    WeightRangeMinMax low;
    low.min = 100;
    low.max = 120;
    WeightRangeMinMax high;
    high.min = 240;
    high.max = 260;
    const std::string file = m_folder.file("POS_weight_ranges.db");
    const std::string rows =
        "SELECT min, max, typeof(min), typeof(max) FROM weights_range WHERE barcode='73' ORDER BY id";
    // min and max are expected to be stored as text, as the typeof columns show, and each update
    // replaces every earlier row for the barcode.
    control.updatePOSWeightRanges("73", {low, high});
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"100", "120", "text", "text"}, {"240", "260", "text", "text"}}),
              test::queryFile(file, rows));
    WeightRangeMinMax negative;
    negative.min = -5;
    negative.max = 5;
    control.updatePOSWeightRanges("73", {negative});
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"-5", "5", "text", "text"}}), test::queryFile(file, rows));
    // An empty list is refused with a log line, and the single negative range stored before it
    // stays.
    control.updatePOSWeightRanges("73", {});
    EXPECT_EQ(1u, test::queryFile(file, rows).size());
    EXPECT_NE(std::string::npos, m_logs.text().find("Received request to update empty weight ranges for barcode: 73"));
    // A hostile barcode is stored as it is.
    control.updatePOSWeightRanges("1'; DROP TABLE weights_range; --", {low});
    EXPECT_EQ(2u, test::queryFile(file, "SELECT * FROM weights_range").size());
    module->stop();
}

TEST_F(WeightDatabaseModuleTest, FailedRangeUpdateKeepsTheOldRanges)
{
    auto module = create();
    ASSERT_TRUE(module->init("ZK"));
    WeightDatabaseControlInterface& control = *module->getWeightDatabaseControlInterface();
    WeightRangeMinMax range;
    range.min = 1;
    range.max = 2;
    control.updatePOSWeightRanges("9", {range, range});
    // A trigger makes the second insert of the next update fail.
    const std::string file = m_folder.file("POS_weight_ranges.db");
    // The trigger compares NEW.min with the text '7' because ranges are stored as text. The first
    // row of the next update passes and only the second one aborts.
    ASSERT_TRUE(test::execFile(file, "CREATE TRIGGER refuse BEFORE INSERT ON weights_range WHEN NEW.min = '7' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    WeightRangeMinMax refused;
    refused.min = 7;
    refused.max = 8;
    control.updatePOSWeightRanges("9", {range, refused});
    // Both old rows remaining proves that the delete and the first insert were undone when the
    // second insert failed.
    EXPECT_EQ(2u, test::queryFile(file, "SELECT * FROM weights_range WHERE barcode='9'").size());
    EXPECT_NE(std::string::npos, m_logs.text().find("Failed to insert new POS weight range sample for barcode: 9, min: 7"));
    module->stop();
}

TEST_F(WeightDatabaseModuleTest, EveryImplementationSettingButOneGivesTheHeuristicDatabase)
{
    // Each value tried here is expected to start the heuristic database, and init() still succeeds
    // for each of them.
    for (const char* value : {"0", "2", "-1"})
    {
        m_config.set("STORAGE", "DATABASE_IMPLEMENTATION", value);
        auto module = create();
        EXPECT_TRUE(module->init("ZK")) << value;
        module->stop();
    }
    const std::vector<std::string> lines = m_logs.lines();
    int heuristic = 0;
    for (const std::string& line : lines)
    {
        // The bool result of the comparison adds 0 or 1, so the loop counts the matching lines:
        // one per module, three in all.
        heuristic += line.find("Starting weight database as heuristic db") != std::string::npos;
    }
    EXPECT_EQ(3, heuristic);
}

TEST_F(WeightDatabaseModuleTest, AnUnusableFolderOrRangeStoreFailsInit)
{
    // The range store cannot open its file: the implementation is never initialised.
    m_config.set("STORAGE", "POS_WEIGHT_RANGE_DB_PATH", "missing/folder/ranges.db");
    auto module = create();
    EXPECT_FALSE(module->init("ZK"));
    EXPECT_NE(std::string::npos, m_logs.text().find("Failed to connect to the POS weight range database: "));
    EXPECT_NE(std::string::npos, m_logs.text().find("Failed to initialize POS weight range controller"));
    EXPECT_FALSE(boost::filesystem::exists(m_folder.file("weights.db")));
    std::vector<WeightDeviationType> weights;
    EXPECT_FALSE(module->getWeightDatabaseControlInterface()->get("1", weights));
    module->stop();

    // A plain file where the data folder should be.
    test::writeFile((m_folder.root() / "plain").string(), "x");
    WeightDatabase blocked(false);
    blocked.setDataFolder((m_folder.root() / "plain").string());
    blocked.setConfigurationInterface(&m_config);
    EXPECT_FALSE(blocked.init("ZK"));

    // A missing one is created; the default range file lives in it, whatever its name.
    WeightDatabase fresh(false);
    // The range path is relative, yet the test expects the file inside the newly created data
    // folder, next to weights.db.
    m_config.set("STORAGE", "POS_WEIGHT_RANGE_DB_PATH", "../dat/POS_weight_ranges.db");
    fresh.setDataFolder((m_folder.root() / "new" / "data").string());
    fresh.setConfigurationInterface(&m_config);
    EXPECT_TRUE(fresh.init("ZK"));
    fresh.stop();
    EXPECT_TRUE(boost::filesystem::exists(m_folder.root() / "new" / "data" / "weights.db"));
    EXPECT_TRUE(boost::filesystem::exists(m_folder.root() / "new" / "data" / "POS_weight_ranges.db"));
}

} // namespace
} // namespace sco
} // namespace zarn
