#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibTestInterface/Test/LinkFuzzSupport.h"
#include "LibUtilities/Test/FuzzCorpus.h"

namespace zarn {
namespace sco {
namespace {

TEST(LinkFuzzCorpusTest, EverySeedGivesOnlyTheLinksResults)
{
    test::ScopedLogDirectory logs;
    const auto corpus = test::readCorpus(SCO_LINK_FUZZ_CORPUS);
    EXPECT_FALSE(corpus.empty());
    for (const auto& file : corpus)
    {
        EXPECT_TRUE(testlink::checkLinkInput(reinterpret_cast<const uint8_t*>(file.second.data()), file.second.size()))
            << file.first;
    }
}

} // namespace
} // namespace sco
} // namespace zarn
