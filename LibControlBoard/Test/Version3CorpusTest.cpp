/*
 * Runs the Version3 fuzz target's checks as ordinary tests. Generated frame streams with random
 * damage, and then pure noise, are fed to a fresh rig for each of four targets, while every seed
 * corpus file goes through runVersion3Input. The fixed seed makes each run feed the same inputs,
 * and logging is kept to FATAL.
 */
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "LibControlBoard/Test/MK3FakeBoard.h"
#include "LibControlBoard/Test/Version3FuzzSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Test/FuzzCorpus.h"

namespace zarn {
namespace sco {
namespace {

// Frames of every incoming id with random payloads, damaged at random: the
// corpus of the fuzz target, run as a test.
std::vector<uint8_t> makeInput(std::mt19937& random)
{
    static const std::vector<unsigned char> ids = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
                                                   0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0xFE, 0xFF, 0x20, 0x50};
    std::string stream;
    // Each input has 1 to 12 frames, each with a frame id from 0 to 129, one of the listed message
    // ids and 0 to 33 payload bytes; one frame in eight has a bad checksum.
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i)
    {
        std::vector<unsigned char> payload(random() % 34);
        for (unsigned char& b : payload)
        {
            b = static_cast<unsigned char>(random());
        }
        stream += test::mk3::frame(static_cast<unsigned char>(random() % 130), ids[random() % ids.size()], payload,
                                   random() % 8 == 0);
        if (random() % 5 == 0)
        {
            // One time in five, a single bit is flipped at a random position anywhere in the
            // stream built so far, which can land in an earlier frame.
            stream[random() % stream.size()] ^= static_cast<char>(1u << (random() % 8));
        }
        if (random() % 6 == 0)
        {
            // One time in six, a random extra byte is appended between frames.
            stream.push_back(static_cast<char>(random()));
        }
    }
    return std::vector<uint8_t>(stream.begin(), stream.end());
}

TEST(Version3CorpusTest, AnyChunksKeepTheDriverSound)
{
    test::ScopedLogDirectory logs(Logger::FATAL);
    std::mt19937 random(2026);
    // Each target gets its own rig with 150 inputs and then 4096 noise bytes, and any failure
    // reports the target and the input index.
    for (const int target : {-1, 0, 1, 2})
    {
        test::Version3FuzzRig rig(target);
        for (int i = 0; i < 150; ++i)
        {
            const std::vector<uint8_t> input = makeInput(random);
            EXPECT_TRUE(test::feedAndCheck(rig, input.data(), input.size())) << target << " " << i;
        }
        std::vector<uint8_t> noise(4096);
        for (uint8_t& b : noise)
        {
            b = static_cast<uint8_t>(random());
        }
        EXPECT_TRUE(test::feedAndCheck(rig, noise.data(), noise.size())) << target;
    }
}

TEST(Version3CorpusTest, SeedCorpusKeepsTheDriversSound)
{
    test::ScopedLogDirectory logs(Logger::FATAL);
    // The directory comes from a build-defined macro. An empty corpus fails the test, and each
    // failing file is reported by name.
    const auto corpus = test::readCorpus(SCO_CONTROL_BOARD_FUZZ_CORPUS "/Version3Fuzz");
    EXPECT_FALSE(corpus.empty());
    for (const auto& file : corpus)
    {
        EXPECT_TRUE(test::runVersion3Input(reinterpret_cast<const uint8_t*>(file.second.data()), file.second.size()))
            << file.first;
    }
}

} // namespace
} // namespace sco
} // namespace zarn
