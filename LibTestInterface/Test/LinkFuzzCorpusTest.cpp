#include <fstream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibTestInterface/Test/LinkFuzzSupport.h"

namespace zarn {
namespace sco {
namespace {

TEST(LinkFuzzCorpusTest, EverySeedGivesOnlyTheLinksResults)
{
    test::ScopedLogDirectory logs;
    const boost::filesystem::path corpus =
        boost::filesystem::path(__FILE__).parent_path() / "fuzz" / "corpus" / "LinkFuzz";
    int files = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(corpus))
    {
        std::ifstream in(entry.path().string(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        EXPECT_TRUE(testlink::checkLinkInput(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
            << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0);
}

} // namespace
} // namespace sco
} // namespace zarn
