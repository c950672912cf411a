#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticReplyCollector.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestDispatcher.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestTarget.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticStationProtocol.h"
#include "LibWeightDatabase/Test/StatisticTestSupport.h"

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

class CheckingTarget : public StatisticRequestTarget
{
public:
    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override
    {
        checkBarcode(barcode);
        weights.assign(1, WeightDeviationType{500, 3});
        return true;
    }
    void update(const std::string& barcode, int) override { checkBarcode(barcode); }
    void updateOutOfRange(const std::string& barcode, int) override { checkBarcode(barcode); }
    bool remove(const std::string& barcode) override
    {
        checkBarcode(barcode);
        return true;
    }
    bool getArticleWeights(const std::string&, const std::string& barcode, StatisticWeightList& weights) override
    {
        EXPECT_TRUE(barcode.empty());
        weights["73"] = {1, 2};
        return true;
    }

private:
    static void checkBarcode(const std::string& barcode)
    {
        for (char c : barcode)
        {
            EXPECT_FALSE(StatisticStationProtocol::isSpace(c));
        }
    }
};

TEST(StatisticInputRobustnessTest, ArbitraryLinesGiveWellFormedRepliesOrNone)
{
    SqlTestFolder logs;
    Logger::setReportLevel(Logger::ERROR); // thousands of lines of warnings otherwise
    CheckingTarget target;
    StatisticRequestDispatcher dispatcher(target, 1.0);
    std::mt19937 random(26);
    for (int i = 0; i < 3000; ++i)
    {
        const std::string reply = dispatcher.dispatch(randomLine(random), "uuid");
        if (!reply.empty())
        {
            ASSERT_EQ("\r\n", reply.substr(reply.size() - 2));
        }
    }
}

TEST(StatisticInputRobustnessTest, ArbitraryReplyLinesNeverYieldUnreadValues)
{
    SqlTestFolder logs;
    Logger::setReportLevel(Logger::ERROR);
    std::mt19937 random(1926);
    for (int i = 0; i < 500; ++i)
    {
        StatisticReplyCollector get = StatisticReplyCollector::forGet("get 1\r\n");
        StatisticReplyCollector all = StatisticReplyCollector::forGetAll("getall 19700101_000000\r\n");
        for (int j = 0; j < 6; ++j)
        {
            const std::vector<std::string> words =
                StatisticStationProtocol::splitWords(StatisticStationProtocol::trim(randomLine(random)));
            get.feed(words);
            all.feed(words);
        }
        for (const auto& line : get.replies())
        {
            int32_t number = 0;
            ASSERT_EQ(2u, line.size());
            ASSERT_TRUE(StatisticStationProtocol::parseWeight(line[0], number));
            ASSERT_TRUE(StatisticStationProtocol::parseWeight(line[1], number));
        }
        EXPECT_EQ(get.replies().size(), get.weights().size());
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
