// A station killed (SIGKILL) while it learns weights: the next start finds a
// sound store with every weight reported as learnt, in both stores.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "LibLogger/Source/Logger.h"
#include "LibSql/Test/KillableChild.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/LocalWeightDatabase.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageAlgorithms.h"
#include "LibWeightDatabase/Test/StatisticTestSupport.h"
#include "LibWeightDatabase/Test/WeightDatabaseTestSupport.h"

namespace zarn {
namespace sco {
namespace {

const char* const kFolder = "SCO_LEARN_KILL_FOLDER";
const char* const kStore = "SCO_LEARN_KILL_STORE";

// The child: learns one weight after another until it is killed and
// reports each learnt barcode's number ("L <n>").
TEST(LearningChild, DISABLED_LearnsUntilKilled)
{
    const char* folder = std::getenv(kFolder);
    const char* store = std::getenv(kStore);
    ASSERT_NE(nullptr, folder);
    ASSERT_NE(nullptr, store);
    Logger::setLogBaseDirPath(std::string(folder) + "/../log");
    Logger::setReportLevel(Logger::WARNING);
    weightDatabase::WeightStorageAlgorithms filter;
    filter.init(30, 5.5f, 0.2f, 1.0f, 0.01f);
    weightDatabase::LocalWeightDatabase heuristic(filter);
    test::ColumnConfiguration configuration;
    StatisticWeightDatabaseController statistic(folder);
    const bool isHeuristic = std::string(store) == "heuristic";
    if (isHeuristic)
    {
        heuristic.setDataFolder(folder);
        ASSERT_TRUE(heuristic.init(false));
    }
    else
    {
        ASSERT_TRUE(statistic.init(&configuration, nullptr, false));
    }
    // Bounded, although the test kills it long before.
    for (int n = 0; n < 100000; ++n)
    {
        const std::string barcode = "B" + std::to_string(n);
        if (isHeuristic)
        {
            heuristic.update(barcode, 100 + n % 50);
        }
        else
        {
            statistic.update(barcode, 100 + n % 50);
        }
        test::KillableChild::report("L " + std::to_string(n));
    }
}

struct Case
{
    const char* store;
    const char* file;
    const char* table;
};

TEST(LearningKillTest, EveryLearntWeightSurvivesAKillInEitherStore)
{
    for (const Case& c : {Case{"heuristic", "weights.db", "weights"},
                          Case{"statistic", "weights_statistic.db", "weights_statistic"}})
    {
        SCOPED_TRACE(c.store);
        test::WeightDatabaseFolder folder;
        int learnt = -1;
        for (int round = 0; round < 3; ++round)
        {
            test::KillableChild child("LearningChild.DISABLED_LearnsUntilKilled",
                                      {std::string(kFolder) + "=" + folder.dat(), std::string(kStore) + "=" + c.store});
            ASSERT_TRUE(child.started());
            std::string line;
            const int until = learnt + 50 + round * 37;
            while (learnt < until)
            {
                ASSERT_TRUE(child.nextLine(line)) << "the child reported nothing for 60 s, or ended by itself";
                learnt = std::stoi(line.substr(2));
            }
            child.kill();
            // Whatever arrived until the kill was learnt.
            while (child.nextLine(line, 1000))
            {
                learnt = std::stoi(line.substr(2));
            }
            EXPECT_EQ("ok", test::SqlTestFolder::rawText(folder.file(c.file), "pragma integrity_check"));
            // Each round starts again at B0: the store keeps one row or more per barcode.
            EXPECT_EQ(learnt + 1, test::SqlTestFolder::rawInt(folder.file(c.file),
                                                        std::string("SELECT COUNT(DISTINCT barcode) FROM ") + c.table +
                                                            " WHERE CAST(substr(barcode, 2) AS INTEGER) <= " +
                                                            std::to_string(learnt)));
        }
    }
}

} // namespace
} // namespace sco
} // namespace zarn
