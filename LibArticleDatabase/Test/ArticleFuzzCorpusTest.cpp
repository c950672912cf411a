/*
 * Runs the two fuzz targets outside a fuzzer. It first feeds them every file of the corpus folder,
 * then 3000 seeded random lines. One manager, never initialised, is shared by all row round trips.
 * The sum of what runLearnedRowFuzz returns must show that round trips actually happened.
 */
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibArticleDatabase/Test/ArticleDatabaseTestSupport.h"
#include "LibArticleDatabase/Test/ArticleFuzzTargets.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

// The corpus and seeded random lines through the reader and the row round
// trip; a round-trip mismatch aborts.
TEST(ArticleFuzzCorpusTest, CorpusAndRandomLinesReadAndRoundTrip)
{
    // FATAL keeps the many rejected lines from filling the log.
    test::ScopedLogDirectory logs(Logger::FATAL);
    // Needed so that the weight-priced piece "2312345615008" takes the normalising path.
    test::setWeightBarcodeRules();
    ArticleDatabaseManager writer;
    int files = 0;
    int roundTrips = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(SCO_ARTICLE_FILE_CORPUS))
    {
        std::ifstream in(entry.path().string(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        test::runArticleFileFuzz(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // Only the first line goes to the row round trip; a file without a line feed is used
        // whole, since find returns npos.
        std::string line = bytes.substr(0, bytes.find('\n'));
        roundTrips += test::runLearnedRowFuzz(writer, reinterpret_cast<const uint8_t*>(line.data()), line.size());
        ++files;
    }
    EXPECT_GT(files, 0);
    EXPECT_GT(roundTrips, 0);
    // A fixed seed makes every run produce the same 3000 lines.
    std::mt19937 random(27);
    const std::vector<std::string> pieces = {"\t", " ", "|", ",", ".", "1", "23", "2312345615008", "age", "att",
                                             "bch", "con=", "crate=", "posid=", "upr", "wgt", "-", "\r", "e5", "nan",
                                             "\x01", "x"};
    for (int i = 0; i < 3000; ++i)
    {
        // Mostly well-formed rows with random pieces in every column.
        auto some = [&](int most) {
            std::string text;
            // Gives 0 to most-1 pieces, so any column may come out empty.
            for (int p = random() % most; p > 0; --p)
            {
                text += pieces[random() % pieces.size()];
            }
            return text;
        };
        const std::vector<std::string> prices = {"1", "1,25", "-0.5", "1e3", "nan", "12,50", "x"};
        // Always three columns; the price list mixes comma decimals, negative, exponent, nan and
        // non-numeric text.
        std::string line = some(4) + "\t" + some(4) + "\t" + prices[random() % prices.size()];
        // Three lines in four get a fourth flag column of up to 11 pieces.
        if (random() % 4)
        {
            line += "\t" + some(12);
        }
        test::runArticleFileFuzz(reinterpret_cast<const uint8_t*>(line.data()), line.size());
        roundTrips += test::runLearnedRowFuzz(writer, reinterpret_cast<const uint8_t*>(line.data()), line.size());
    }
    EXPECT_GT(roundTrips, 1000);
}

} // namespace
} // namespace sco
} // namespace zarn
