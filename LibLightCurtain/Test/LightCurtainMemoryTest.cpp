// What a light curtain's passage costs in memory, counted in bytes allocated
// (the sanitizers inflate resident memory, not what is allocated).
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLightCurtain/Source/ContourData.h"
#include "LibLightCurtain/Source/LightCurtainParser.h"
#include "LibLightCurtain/Test/LightCurtainTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Test/AllocationCounter.h"

namespace zarn {
namespace sco {
namespace {

using test::AllocationCounter;
using test::bytes;

// 63 + 63 * 64 + 1 obscured rows: the most a curtain of 4096 lines admits.
const std::string TallScan = bytes({0xBF, 0xFF, 0x81});
const std::string ShortScan = bytes({0x81});
// The same rows in 4000 bytes (runs of no length first): the most a frame
// carries into the raw scans of the debug files.
const std::string WideScan = std::string(3997, '\x80') + TallScan;

std::string scanFrame(const std::string& data)
{
    return bytes({'Q', 0, 1, 0}) + data + "\r";
}

struct PassageCase
{
    const char* name;
    bool debugLogs;
    bool measureHeight;
    std::string scan;
    bool alternate; // short and long columns, each short one filled out to the long ones
};

class PassageMemoryTest : public ::testing::Test
{
protected:
    PassageMemoryTest()
        : m_dir(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("lc-memory-%%%%-%%%%"))
    {
        ContourData::clearRawData();
    }
    ~PassageMemoryTest() override
    {
        ContourData::clearRawData();
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_dir, ignored);
    }
    LightCurtainConfig config(const PassageCase& c) const
    {
        LightCurtainConfig config;
        config.m_lcId = 1;
        config.m_selectedLines = 4096;
        config.m_enableContourData = true;
        config.m_detectRollingArticles = !c.measureHeight;
        config.m_measureArticleHeight = c.measureHeight;
        config.m_debugLogs = c.debugLogs;
        config.m_storagePath = (m_dir / "contours").string();
        return config;
    }
    static void feed(LightCurtainParser& parser, const std::string& text)
    {
        parser.add(std::vector<uint8_t>(text.begin(), text.end()), static_cast<uint32_t>(text.size()));
        for (int guard = 0; guard < 1000 && parser.parse() != 1; ++guard)
        {
        }
    }

    boost::filesystem::path m_dir;
};

// The worst passage outside bytes can build: every scan obscured at the most
// rows the configuration admits, longer than a passage is kept, through the
// files, the rolling decision or the height report, with and without the
// debug files; and the hand-over of short and long columns alternating. Each
// stays within the curtain's budget, and what it took is given back.
TEST_F(PassageMemoryTest, WorstPassageStaysWithinTheCurtainsBudget)
{
    const std::vector<PassageCase> cases = {
        {"tall columns, files and rolling decision", false, false, TallScan, false},
        {"short and long columns alternating", false, false, TallScan, true},
        {"wide scans with the debug files", true, false, WideScan, false},
        {"height measured with the debug files", true, true, WideScan, false},
    };
    for (const PassageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::ScopedLogDirectory logs(Logger::ERROR);
        test::RecordingObserver observer;
        LightCurtainParser parser({&observer}, config(c));
        parser.setContourDataSampling(true);
        const long long before = AllocationCounter::start();
        feed(parser, "T 0001 1\r");
        std::size_t largestRawStore = 0;
        for (std::size_t i = 0; i < ContourData::MaxColumns + 1000; ++i)
        {
            feed(parser, scanFrame(c.alternate && i % 2 == 0 ? ShortScan : c.scan));
            largestRawStore = std::max(largestRawStore, ContourData::rawDataBytes());
        }
        feed(parser, "T 0002 0\r");
        const long long peak = AllocationCounter::peak() - before;
        const long long after = AllocationCounter::live() - before;
        RecordProperty(std::string("peakBytes ") + c.name, static_cast<int>(peak));
        EXPECT_LE(peak, static_cast<long long>(ContourData::PassageBudgetBytes));
        // The observer's reports stay; the contour does not.
        EXPECT_LE(after, 256 * 1024);
        EXPECT_LE(largestRawStore, ContourData::MaxRawBytes);
        EXPECT_EQ(0u, ContourData::rawDataSize());
        const std::vector<std::string> reports = observer.reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(c.measureHeight ? "leave" : "contour", reports.back().substr(0, reports.back().find(' ')));
    }
}

// The contour alone, all it takes from the first scan to the files: every
// entry a byte, no copy of the columns for the files.
TEST(ContourMemoryTest, ContourOfAPassageStaysWithinItsEntries)
{
    test::ScopedLogDirectory logs(Logger::ERROR);
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("lc-contour-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    {
        ContourData contour(1);
        const long long before = AllocationCounter::start();
        ContourData::Scan tall(TallScan.begin(), TallScan.end());
        ContourData::Scan low(ShortScan.begin(), ShortScan.end());
        int length = 0;
        for (std::size_t i = 0; i < ContourData::MaxColumns; ++i)
        {
            contour.add(i % 2 == 0 ? low : tall, length);
        }
        EXPECT_EQ(static_cast<int>(ContourData::MaxEntries / ContourData::MaxRows), contour.size());
        EXPECT_EQ(0, contour.writeToFile((dir / "c").string()));
        EXPECT_EQ(0, contour.writeBMPToFile((dir / "c.bmp").string()));
        contour.couldRoll((dir / "c.couldroll").string(), 10, 50, 60, 40, 0.1, 0.1, 10, 1);
        // The entries and a little for the column and height lists.
        EXPECT_LE(AllocationCounter::peak() - before,
                  static_cast<long long>(ContourData::MaxEntries + ContourData::MaxEntries / 8));
    }
    boost::system::error_code ignored;
    boost::filesystem::remove_all(dir, ignored);
}

} // namespace
} // namespace sco
} // namespace zarn
