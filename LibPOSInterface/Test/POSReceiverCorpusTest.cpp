// The receiver fuzz target's work on its seed corpus and on damaged copies of
// it: every input ends in a result from 0 to 5 or a refusal of the reader.
#include <chrono>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibConfiguration/Test/TestFolder.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibPOSInterface/Test/fuzz/POSReceiverFuzzTarget.h"

namespace zarn {
namespace sco {
namespace {

std::vector<std::string> corpus()
{
    std::vector<std::string> texts;
    for (boost::filesystem::directory_iterator it(SCO_POS_FUZZ_CORPUS), end; it != end; ++it)
    {
        texts.push_back(test::TestFolder::read(it->path().string()));
    }
    return texts;
}

TEST(POSReceiverCorpusTest, EveryInputEndsInAResultOrARefusal)
{
    test::ScopedLogDirectory logs(Logger::ERROR);
    const float negotiated = pos::XmlMessage::getHighestAPIVersion();
    const std::vector<std::string> seeds = corpus();
    ASSERT_EQ(86u, seeds.size()) << "one seed per dispatched type";
    {
        pos::fuzz::ReceiverBench bench;
        const auto started = std::chrono::steady_clock::now();
        for (const std::string& seed : seeds)
        {
            const int result = bench.dispatch(seed);
            EXPECT_GE(result, 0) << seed;
            EXPECT_LE(result, 5) << seed;
            // Damaged copies: cut short, a parameter lost, a value replaced.
            for (const std::string& damaged :
                 {seed.substr(0, seed.size() / 2), seed.substr(0, seed.find("<parameters>")) + "<parameters/></message></ZARN_SCO>",
                  seed.substr(0, seed.find("<parameters>") + 12) + "<x>&#1;</x>" + seed.substr(seed.find("<parameters>") + 12)})
            {
                const int other = bench.dispatch(damaged);
                EXPECT_GE(other, -1) << damaged;
                EXPECT_LE(other, 5) << damaged;
            }
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    }
    pos::XmlMessage::setHighestAPIVersion(negotiated);
}

} // namespace
} // namespace sco
} // namespace zarn
