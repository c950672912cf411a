/*
 * Runs the MK2 parser's whole-versus-split check over many generated byte streams and over the
 * fuzz target's seed corpus files, so the fuzz properties also hold in an ordinary test run.
 * makeInput builds each stream from fixed message pieces, flipping random bits and inserting stray
 * bytes. checkInput then parses the stream in one piece and again in chunks, and compares the
 * reports.
 */
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "LibControlBoard/Test/MK2ParserFuzzSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Test/FuzzCorpus.h"

namespace zarn {
namespace sco {
namespace {

// Streams built from the board's messages, damaged at random: the corpus of
// the fuzz target, run as a test.
std::vector<uint8_t> makeInput(std::mt19937& random)
{
    static const std::vector<std::vector<uint8_t>> pieces = {
        {0x06, 0xF9}, {0x15, 0xEA}, {0x0E, 0xF1}, {0x12, 0xED}, {0x13, 0xEC}, {0x16, 0xE9}, {0x17, 0xE8},
        {0x18, 0xE7}, {0x19, 0xE6}, {0xC8, 0x37}, {0xC9, 0x36}, {0xD2, 0x2D}, {0xD3, 0x2C}, {0xD4, 0x2B},
        {0x1C, 0xE3, 0x5A, 0xA5}, {0x1C, 0xE3, 0x01, 0xFE, 0xC3, 0x3C},
        {0xFE, 0x01, 0x31, 0xCE, 0x32, 0xCD, 0x33, 0xCC}, {0x21, 0xDE}};
    // These two random bytes lead every stream because checkInput uses them as the machine-type
    // selector and the split seed, not as parser data.
    std::vector<uint8_t> input = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
    const int count = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i)
    {
        const std::vector<uint8_t>& piece = pieces[random() % pieces.size()];
        input.insert(input.end(), piece.begin(), piece.end());
        if (random() % 4 == 0)
        {
            // Flips one random bit in the part after those two bytes; a piece was just appended,
            // so input.size() - 2 is at least 2 and the modulo never divides by zero.
            input[2 + random() % (input.size() - 2)] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        if (random() % 6 == 0)
        {
            input.push_back(static_cast<uint8_t>(random()));
        }
    }
    return input;
}

TEST(MK2ParserCorpusTest, AnyStreamIsParsedToTheEndAlikeWholeOrSplit)
{
    test::ScopedLogDirectory logs(Logger::FATAL);
    // A fixed seed makes the 300 streams identical on every run, so an index streamed by << i can
    // be reproduced.
    std::mt19937 random(2026);
    for (int i = 0; i < 300; ++i)
    {
        const std::vector<uint8_t> input = makeInput(random);
        EXPECT_TRUE(test::checkInput(input.data(), input.size())) << i;
    }
    // Pure noise with no message structure must also be parsed to the end.
    std::vector<uint8_t> noise(4096);
    for (uint8_t& b : noise)
    {
        b = static_cast<uint8_t>(random());
    }
    EXPECT_TRUE(test::checkInput(noise.data(), noise.size()));
}

TEST(MK2ParserCorpusTest, SeedCorpusIsParsedAlikeWholeOrSplit)
{
    test::ScopedLogDirectory logs(Logger::FATAL);
    const auto corpus = test::readCorpus(SCO_CONTROL_BOARD_FUZZ_CORPUS "/MK2ParserFuzz");
    // An empty corpus would let the loop pass without checking anything, so it is flagged
    // separately.
    EXPECT_FALSE(corpus.empty());
    for (const auto& file : corpus)
    {
        EXPECT_TRUE(test::checkInput(reinterpret_cast<const uint8_t*>(file.second.data()), file.second.size()))
            << file.first;
    }
}

} // namespace
} // namespace sco
} // namespace zarn
