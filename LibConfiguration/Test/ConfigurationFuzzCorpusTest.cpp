#include <gtest/gtest.h>

#include "LibConfiguration/Test/fuzz/ConfigurationFuzzTarget.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Test/FuzzCorpus.h"

namespace zarn {
namespace sco {
namespace {

// The seed corpus of the configuration fuzz target, read and parsed on as the
// target does; the sanitizers catch what a fault would do.
TEST(ConfigurationFuzzCorpusTest, EverySeedIsReadAndParsedOn)
{
    test::ScopedLogDirectory logs(Logger::FATAL);
    const auto corpus = test::readCorpus(SCO_CONFIGURATION_FUZZ_CORPUS);
    EXPECT_FALSE(corpus.empty());
    for (const auto& file : corpus)
    {
        SCOPED_TRACE(file.first);
        fuzz::runConfigurationInput(reinterpret_cast<const uint8_t*>(file.second.data()), file.second.size());
    }
}

} // namespace
} // namespace sco
} // namespace zarn
