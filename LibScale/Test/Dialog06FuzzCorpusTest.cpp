/*
 * Runs every file of the fuzz corpus folder, then 2000 seeded random byte strings, through one
 * Dialog 06 object's reply path. Nothing is asserted about the replies, so any fault shows up only
 * through the sanitizers; the one check is that the corpus was not empty.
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
#include "LibScale/Test/Dialog06FuzzTarget.h"

namespace zarn {
namespace sco {
namespace {

// The fuzz target's corpus, and seeded random bytes, through the reply path:
// the sanitizers catch what a fault would do.
TEST(Dialog06FuzzCorpusTest, CorpusAndRandomRepliesAreHandled)
{
    test::ScopedLogDirectory logs(Logger::FATAL);
    Dialog06Timing timing;
    // With no answer steps, the status request made for each input returns without waiting.
    timing.answerSteps = 0;
    CertScaleFlintabDialog06 dialog(nullptr, timing);
    dialog.setDebugLogs(true);
    int files = 0;
    for (const auto& entry : boost::filesystem::directory_iterator(SCO_DIALOG06_CORPUS))
    {
        std::ifstream in(entry.path().string(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        test::dialog06FuzzOne(dialog, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++files;
    }
    // An empty or misnamed corpus folder would otherwise pass unnoticed.
    EXPECT_GT(files, 0);
    // A fixed seed gives the same 2000 inputs on every run.
    std::mt19937 random(16);
    const char alphabet[] = {0x02, 0x03, 0x06, 0x15, 0x1b, '0', '1', '2', '9', 'A', 'f', '-', ' '};
    for (int i = 0; i < 2000; ++i)
    {
        std::vector<uint8_t> bytes(random() % 40);
        for (uint8_t& byte : bytes)
        {
            // Half the bytes come from this alphabet of framing bytes, digits and signs so inputs
            // reach the parsers, and half are any byte.
            byte = random() % 2 ? static_cast<uint8_t>(alphabet[random() % sizeof(alphabet)])
                                : static_cast<uint8_t>(random());
        }
        test::dialog06FuzzOne(dialog, bytes.data(), bytes.size());
    }
}

} // namespace
} // namespace sco
} // namespace zarn
