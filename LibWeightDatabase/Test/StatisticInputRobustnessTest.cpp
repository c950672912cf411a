#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibWeightDatabase/Test/StatisticTestSupport.h"
#include "LibWeightDatabase/Test/fuzz/StatisticFuzzChecks.h"

namespace zarn {
namespace sco {
namespace {

using test::SqlTestFolder;
using test::StatisticStation;

// Lines built from the protocol's own pieces and some bytes it does not expect.
std::string randomLine(std::mt19937& random)
{
    static const char* const pieces[] = {"get", "update", "updateoutofrange", "remove", "getversion", "getall",
                                         "endofdata", "GET", "7310865004703", "-", "123", "-2147483648",
                                         "2147483648", "12x", "1.5", "", "\xff", "\x7f", "19700101_000000"};
    static const char separators[] = {' ', ' ', ' ', '\t', '\r', '\n', '\v'};
    std::string line;
    const int count = static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
        {
            line += separators[random() % sizeof(separators)];
        }
        line += pieces[random() % (sizeof(pieces) / sizeof(pieces[0]))];
    }
    return line;
}

// Crafted lines besides the random ones.
const char* const kCorpus[] = {"get 7310865004703", "get  1", "GET 1", "update 1 123g", "update 1 -2147483648",
                               "update 1 2147483648", "updateoutofrange \t1 5", "remove", "getversion x y",
                               "getall 19700101_000000", "", " \r\n ", "endofdata", "120 3\r\nendofdata",
                               "1.5", "1 2\r\nx 3\r\n\r\nendofdata\r\n", "A\x7f 1\r\nendofdata"};

TEST(StatisticInputRobustnessTest, ArbitraryLinesGiveWellFormedRepliesOrNone)
{
    SqlTestFolder logs;
    Logger::setReportLevel(Logger::ERROR); // thousands of lines of warnings otherwise
    for (const char* line : kCorpus)
    {
        fuzz::checkDispatcher(line);
    }
    std::mt19937 random(26);
    for (int i = 0; i < 3000; ++i)
    {
        fuzz::checkDispatcher(randomLine(random));
    }
}

TEST(StatisticInputRobustnessTest, ArbitraryReplyLinesNeverYieldUnreadValues)
{
    SqlTestFolder logs;
    Logger::setReportLevel(Logger::ERROR);
    for (const char* bytes : kCorpus)
    {
        fuzz::checkReplyCollector(bytes);
    }
    std::mt19937 random(1926);
    for (int i = 0; i < 500; ++i)
    {
        std::string bytes;
        for (int j = 0; j < 6; ++j)
        {
            bytes += randomLine(random) + "\r\n";
        }
        fuzz::checkReplyCollector(bytes);
    }
}

// A text database either seeds all its records or nothing.
TEST(StatisticInputRobustnessTest, TextSeedingIsAllOrNothing)
{
    std::mt19937 random(2611);
    static const char* const fields[] = {"A", "B7", "100", "-3", "2.5", "1e3", "nan", "x", "0", "99999999999"};
    for (int round = 0; round < 12; ++round)
    {
        SqlTestFolder folder;
        Logger::setReportLevel(Logger::ERROR);
        std::string text;
        const int words = static_cast<int>(random() % 16);
        for (int i = 0; i < words; ++i)
        {
            text += fields[random() % (sizeof(fields) / sizeof(fields[0]))];
            text += (random() % 4 == 0) ? "\n" : " ";
        }
        SqlTestFolder::write(folder.dat() + "/spwdb.wdb", text);
        StatisticStation station(folder);
        ASSERT_TRUE(station.init());
        const bool seeded = station.store->createInitialRangesFromHeuristicDatabase();
        const long long ranges = station.raw("SELECT count(*) FROM weights_range;");
        if (!seeded)
        {
            EXPECT_EQ(0, ranges) << text;
        }
        else
        {
            EXPECT_LE(ranges, words / 5) << text;
        }
    }
}

} // namespace
} // namespace sco
} // namespace zarn
