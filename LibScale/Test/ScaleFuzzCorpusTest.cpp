/*
 * Runs ScaleFuzzHarness over every file in the SCO_SCALE_CORPUS directory, then over 2000 seeded
 * random inputs. Corpus files whose names start with "garbage-" must cause no report, and all
 * other files must cause at least one. The random inputs only have to run without a fault.
 */
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibScale/Test/ScaleFuzzTarget.h"

namespace zarn {
namespace sco {
namespace {

// The scale fuzz target's corpus, and seeded random bytes, through every reply
// path; the sanitizers catch what a fault would do, and garbage reports nothing.
TEST(ScaleFuzzCorpusTest, CorpusAndRandomRepliesAreHandled)
{
    test::ScopedLogDirectory logs(Logger::FATAL);
    test::ScaleFuzzHarness harness;
    int files = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(SCO_SCALE_CORPUS))
    {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path().string(), std::ios::binary);
        // The whole file is read as raw bytes, with no newline translation.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int reports = harness.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // The check compares only the first 8 characters, so a name shorter than the prefix counts
        // as a normal file and must report.
        if (entry.path().filename().string().compare(0, 8, "garbage-") == 0)
        {
            EXPECT_EQ(0, reports);
        }
        else
        {
            EXPECT_GT(reports, 0);
        }
        ++files;
    }
    // Guards against an empty or wrong corpus directory letting the test pass with nothing
    // checked.
    EXPECT_GT(files, 0);
    // The fixed seed 17 makes the random inputs the same on every run, so a failure reproduces.
    std::mt19937 random(17);
    const char alphabet[] = {0x02, 0x03, 0x05, 0x06, 0x0a, 0x0d, 0x15, 0x18, 0x1e, 0x00,
                             '0',  '1',  '9',  '.',  ',',  ' ',  '-',  '?',  'O',  'e'};
    for (int i = 0; i < 2000; ++i)
    {
        // Each input is 0 to 59 bytes long.
        std::vector<uint8_t> bytes(random() % 60);
        for (uint8_t& byte : bytes)
        {
            // When random() % 4 is 1, 2 or 3 the byte is taken from the alphabet, and when it is 0
            // it is any byte value, so about three bytes in four come from the alphabet.
            byte = random() % 4 ? static_cast<uint8_t>(alphabet[random() % sizeof(alphabet)])
                                : static_cast<uint8_t>(random());
        }
        harness.run(bytes.data(), bytes.size());
    }
}

} // namespace
} // namespace sco
} // namespace zarn
