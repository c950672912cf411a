/*
 * Replays each file of the "request" and "reply" corpus folders through the matching fuzz target.
 * A failure inside a target on any stored input shows up in this test. Each folder must hold at
 * least one file.
 */
#include <fstream>
#include <iterator>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibWeightDatabase/Fuzz/HeuristicProtocolFuzz.h"

namespace zarn {
namespace sco {
namespace weightDatabase {
namespace {

template <typename Target>
int runCorpus(const std::string& folder, Target target)
{
    int inputs = 0;
    // WEIGHT_DATABASE_FUZZ_CORPUS is a build-time macro. boost's directory_iterator throws when
    // the folder is missing.
    for (const auto& entry : boost::filesystem::directory_iterator(std::string(WEIGHT_DATABASE_FUZZ_CORPUS) + "/" + folder))
    {
        std::ifstream in(entry.path().string(), std::ios::binary);
        // The whole file is read in binary mode, so the bytes reach the target unchanged.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
    }
    return inputs;
}

TEST(FuzzCorpusTest, ProtocolReadersHoldTheirInvariantsOnTheCorpus)
{
    EXPECT_LT(0, runCorpus("request", fuzz::requestReader));
    EXPECT_LT(0, runCorpus("reply", fuzz::replyReader));
}

} // namespace
} // namespace weightDatabase
} // namespace sco
} // namespace zarn
