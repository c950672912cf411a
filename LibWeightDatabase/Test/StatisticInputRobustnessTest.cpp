/*
 * Robustness tests that feed the statistic protocol, its reply collector and the text database
 * reader with inputs outside what they expect. Each of the three tests first runs the matching
 * fuzz target's seed corpus, then runs inputs from a seeded mt19937, so every run repeats the same
 * sequence. Dispatcher and reply inputs are passed to the shared fuzz checks. Text inputs are
 * written as spwdb.wdb in a fresh folder each, and the range count that seeding produces is
 * checked.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibUtilities/Test/FuzzCorpus.h"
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
    // Mixes command words, an upper-case variant, integer bounds one past the 32-bit range,
    // malformed numbers, an empty piece and single non-printable bytes.
    static const char* const pieces[] = {"get", "update", "updateoutofrange", "remove", "getversion", "getall",
                                         "endofdata", "GET", "7310865004703", "-", "123", "-2147483648",
                                         "2147483648", "12x", "1.5", "", "\xff", "\x7f", "19700101_000000"};
    // Space appears three times, so about three in seven joins are plain spaces, and the rest are
    // other whitespace and line ends.
    static const char separators[] = {' ', ' ', ' ', '\t', '\r', '\n', '\v'};
    std::string line;
    // Zero to four pieces, so an empty line is one of the possible results.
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

TEST(StatisticInputRobustnessTest, ArbitraryLinesGiveWellFormedRepliesOrNone)
{
    SqlTestFolder logs;
    Logger::setReportLevel(Logger::ERROR); // thousands of lines of warnings otherwise
    // The fuzz target's seed corpus, then random lines.
    const auto corpus = test::readCorpus(WEIGHT_DATABASE_FUZZ_CORPUS "/StatisticDispatcherFuzz");
    EXPECT_FALSE(corpus.empty());
    for (const auto& file : corpus)
    {
        fuzz::checkDispatcher(file.second);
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
    const auto corpus = test::readCorpus(WEIGHT_DATABASE_FUZZ_CORPUS "/StatisticReplyFuzz");
    EXPECT_FALSE(corpus.empty());
    for (const auto& file : corpus)
    {
        fuzz::checkReplyCollector(file.second);
    }
    // Each input is six random lines, each ending in CRLF, so the collector sees several replies
    // in one buffer.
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

// A text database either seeds all its records or nothing: the fuzz
// target's seed corpus and random texts.
TEST(StatisticInputRobustnessTest, TextSeedingIsAllOrNothing)
{
    std::vector<std::string> texts;
    for (const auto& file : test::readCorpus(WEIGHT_DATABASE_FUZZ_CORPUS "/SpwdbReaderFuzz"))
    {
        texts.push_back(file.second);
    }
    EXPECT_FALSE(texts.empty());
    std::mt19937 random(2611);
    static const char* const fields[] = {"A", "B7", "100", "-3", "2.5", "1e3", "nan", "x", "0", "99999999999"};
    for (int round = 0; round < 12; ++round)
    {
        std::string text;
        // Up to fifteen words per text, with about one join in four being a newline instead of a
        // space.
        const int words = static_cast<int>(random() % 16);
        for (int i = 0; i < words; ++i)
        {
            text += fields[random() % (sizeof(fields) / sizeof(fields[0]))];
            text += (random() % 4 == 0) ? "\n" : " ";
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts)
    {
        SqlTestFolder folder;
        Logger::setReportLevel(Logger::ERROR);
        SqlTestFolder::write(folder.dat() + "/spwdb.wdb", text);
        StatisticStation station(folder);
        ASSERT_TRUE(station.init());
        // Each text gets its own folder and station, so no ranges from an earlier text can be
        // counted.
        const bool seeded = station.store->createInitialRangesFromHeuristicDatabase();
        const long long ranges = station.raw("SELECT count(*) FROM weights_range;");
        if (!seeded)
        {
            EXPECT_EQ(0, ranges) << text;
        }
        else
        {
            const long long words = static_cast<long long>(StatisticStationProtocol::splitWords(text).size());
            // A seeded text may give at most one range per five words, so a 10-word text is
            // allowed at most 2 ranges.
            EXPECT_LE(ranges, words / 5) << text;
        }
    }
}

} // namespace
} // namespace sco
} // namespace zarn
