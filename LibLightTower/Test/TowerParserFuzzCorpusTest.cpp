/*
 * Feeds the tower parser's fuzz harness every file in the corpus directory, then 2000 random
 * inputs. runTowerParserFuzz aborts the process on a press reported twice without its release, so
 * the random loop needs no assertions of its own.
 */
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLightTower/Test/TowerParserFuzzTarget.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

TEST(TowerParserFuzzCorpusTest, CorpusAndRandomBytesAreParsed)
{
    // Only fatal messages are logged, so thousands of malformed inputs do not flood the log.
    test::ScopedLogDirectory logs(Logger::FATAL);
    int files = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(SCO_TOWER_PARSER_CORPUS))
    {
        std::ifstream in(entry.path().string(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Each corpus file must make the parser report at least once.
        EXPECT_GT(test::runTowerParserFuzz(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        ++files;
    }
    // An empty or missing corpus directory fails here instead of passing unnoticed.
    EXPECT_GT(files, 0);
    // A fixed seed makes every run feed the same 2000 inputs, so a failure can be reproduced.
    std::mt19937 random(17);
    // The trailing 0 is a real entry; sizeof counts all 12 characters, so NUL bytes are drawn too.
    const char alphabet[] = {'A', 'a', 'B', 'b', 'E', 'F', 'g', 'h', 'X', '0', 'Z', 0};
    for (int i = 0; i < 2000; ++i)
    {
        // Lengths of 0 to 39; an empty input makes the harness return at once.
        std::vector<uint8_t> bytes(random() % 40);
        for (uint8_t& byte : bytes)
        {
            // Three times in four a byte comes from the alphabet, otherwise it is any byte value.
            byte = random() % 4 ? static_cast<uint8_t>(alphabet[random() % sizeof(alphabet)])
                                : static_cast<uint8_t>(random());
        }
        test::runTowerParserFuzz(bytes.data(), bytes.size());
    }
}

} // namespace
} // namespace sco
} // namespace zarn
