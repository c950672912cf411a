/*
 * Exercises ContourData, whose scans go in through add or the list constructor and become columns
 * of per-beam states with one height per column. The tests then pad the columns with fillout,
 * measure them with the smoothing, derivation, irregularity and distortion helpers, judge them
 * with couldRoll, and write them as a main file, a bitmap and, with debug on, text files. The
 * helpers columnText and scan turn columns into digit strings and integer lists into scans, so
 * cases can be written as tables. File tests write into a TestFolder and read its log; the others
 * capture the log through ScopedLogDirectory to check the messages.
 */
#include "LibLightCurtain/Source/ContourData.h"

#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibConfiguration/Test/TestFolder.h"
#include "LibLightCurtain/Test/LightCurtainTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using test::bytes;
using test::TestFolder;

// Renders each beam state as one digit, so states 0, 1, 2 read "012" and a failed comparison shows
// the whole column.
std::string columnText(const ContourData::Column& column)
{
    std::string text;
    for (uint8_t state : column)
    {
        text += static_cast<char>('0' + state);
    }
    return text;
}

// Narrows each int to a byte, so tables can be written with plain hex literals.
ContourData::Scan scan(std::initializer_list<int> values)
{
    ContourData::Scan s;
    for (int v : values)
    {
        s.push_back(static_cast<uint8_t>(v));
    }
    return s;
}

struct ExtractCase
{
    std::vector<int> scan;
    std::string column;
    int height;
};

TEST(ContourDataTest, ScansDecodeIntoColumnsAndHeights)
{
    test::ScopedLogDirectory logs;
    // Each case feeds one scan into an empty contour, and the length of the expected string is
    // also the expected length. The first case expects ten states and height 8, where its run of 1
    // states ends; cases that yield no column expect height 0.
    const std::vector<ExtractCase> cases = {
        {{0x43, 0x85, 0x02, 0x41}, "0001111122", 8},
        {{0x81, 0xC1}, std::string(65, '1'), 65},
        {{0x81, 0xC1, 0x45}, std::string(65, '1'), 65},
        {{0x81, 0xC1, 0xC2}, std::string(65, '1'), 65},
        {{0x45, 0xC1}, "", 0},
        {{}, "", 0},
        {{0x80, 0xC1}, std::string(64, '1'), 64},
    };
    for (const ExtractCase& c : cases)
    {
        ContourData contour(1);
        ContourData::Scan s(c.scan.begin(), c.scan.end());
        // Starting at -1 shows that add writes the length even when the column comes out empty.
        int length = -1;
        contour.add(s, length);
        ASSERT_EQ(1, contour.size());
        EXPECT_EQ(c.column, columnText(contour.columns()[0]));
        EXPECT_EQ(static_cast<int>(c.column.size()), length);
        EXPECT_EQ(c.height, contour.heights()[0]);
    }
}

TEST(ContourDataTest, FilloutPadsWithFreeBeamsAtTheTop)
{
    // As the expected strings show, fillout pads the empty column and the three-state column with
    // 0 states up to the five of the longest.
    ContourData contour(std::list<ContourData::Scan>{scan({0x83}), scan({}), scan({0x85})});
    contour.fillout();
    ASSERT_EQ(3, contour.size());
    EXPECT_EQ("11100", columnText(contour.columns()[0]));
    EXPECT_EQ("00000", columnText(contour.columns()[1]));
    EXPECT_EQ("11111", columnText(contour.columns()[2]));
}

TEST(ContourDataTest, SmoothingDerivationAndIrregularity)
{
    test::ScopedLogDirectory logs;
    std::vector<float> values = {1, 2, 3, 4};
    // With radius 1, each expected value is the mean of the values within reach: (1+2)/2 = 1.5 at
    // the left edge, (1+2+3)/3 = 2 inside, (3+4)/2 = 3.5 at the right edge.
    ContourData::smoothe(values, 1);
    EXPECT_EQ((std::vector<float>{1.5f, 2, 3, 3.5f}), values);

    ContourData contour(1);
    std::vector<float> heights = {0, 1, 2, 3, 2, 1, 0};
    // The expected result is half the difference of the two neighbours at each inner place, e.g.
    // (2-0)/2 = 1 at the second place and (2-2)/2 = 0 at the peak, and 0 at both ends.
    ContourData::derive(heights, 1);
    EXPECT_EQ((std::vector<float>{0, 1, 1, 0, -1, -1, 0}), heights);
    // The seven derived values are expected to give an irregularity of 1/7.
    EXPECT_DOUBLE_EQ(1.0 / 7, contour.calculateDerivatedIrregularity(heights));

    std::vector<float> flat = {0, 1, 2};
    // A steady slope derived with 0 is expected to show no irregularity at all.
    ContourData::derive(flat, 0);
    EXPECT_DOUBLE_EQ(0.0, contour.calculateDerivatedIrregularity(flat));
}

TEST(ContourDataTest, DistortionCountsColumnsWithHoles)
{
    test::ScopedLogDirectory logs;
    std::list<ContourData::Scan> scans;
    scans.push_back(scan({0x83, 0x42, 0x84})); // 3 obscured, 2 free, 4 obscured
    for (int i = 0; i < 9; ++i)
    {
        scans.push_back(scan({0x89}));
    }
    // Ten columns, of which only the first has a free gap between obscured runs, so 1 of 10 gives
    // 0.1.
    ContourData contour(scans);
    EXPECT_DOUBLE_EQ(0.1, contour.calculatePercentualColumnDistortion(9));
    // Rows beyond a short column are not read.
    ContourData shortColumns(std::list<ContourData::Scan>{scan({0x81})});
    EXPECT_DOUBLE_EQ(0.0, shortColumns.calculatePercentualColumnDistortion(50));
}

struct RollCase
{
    const char* name;
    std::vector<int> heights;
    unsigned maxStart, minHeight, minFront, minBack;
    bool result;
    const char* logText;
};

TEST(ContourDataTest, RollingDecision)
{
    // Each case turns a height list into one scan per sample, then checks the decision and a piece
    // of the log that names its reason.
    const std::vector<RollCase> cases = {
        {"no heights", {}, 10, 0, 0, 0, false, ". Quit rolling article check since heightHistory is empty"},
        {"max equal to minimum passes", {1, 2, 3, 2, 1}, 10, 3, 1, 1, true, ". maxHeight: 3 firstHeight: 1 lastHeight: 1"},
        {"max below minimum", {1, 2, 3, 2, 1}, 10, 4, 1, 1, false, "is below config value MIN_CONTOUR_HEIGHT: 4"},
        {"front and back of a plateau", {0, 0, 4, 8, 8, 6, 0}, 10, 0, 2, 2, true,
         "first curve width: 2 second curve width: 2"},
        {"start too high", {12, 12, 12}, 10, 0, 0, 0, false, "first recorded contour height: 12"},
        {"front too narrow", {5, 3}, 10, 0, 60, 0, false, "is smaller than configured MIN_FRONT_CURVE_WIDTH_SAMPLES: 60"},
        {"back too narrow", {1, 5}, 10, 0, 0, 40, false, "is smaller than configured MIN_BACK_CURVE_WIDTH_SAMPLEs: 40"},
        {"no obscured beam", {0, 0}, 10, 0, 0, 0, true, "firstHeight: -1 lastHeight: -1"},
    };
    for (const RollCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::ScopedLogDirectory logs;
        std::list<ContourData::Scan> scans;
        for (int h : c.heights)
        {
            // Following the hex comment above, 0x80|h makes one obscured run of h beams, and zero
            // height uses a scan without obscured beams.
            scans.push_back(h > 0 ? scan({0x80 | h}) : scan({0x41}));
        }
        ContourData contour(scans);
        contour.fillout();
        // The four case values are the maximum start height, the minimum height and the minimum
        // front and back curve widths, as the log texts name them; the trailing arguments stay the
        // same for every case.
        EXPECT_EQ(c.result, contour.couldRoll("x.couldroll", c.maxStart, c.minHeight, c.minFront, c.minBack, 0.1, 0.5,
                                              10, 1));
        EXPECT_NE(std::string::npos, logs.text().find(c.logText)) << logs.text();
    }
}

class ContourFileTest : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_folder.root() + "/" + name; }
    TestFolder m_folder;
};

TEST_F(ContourFileTest, MainFileAndImageOfTheExample)
{
    ContourData contour(1);
    ContourData::Scan a = scan({0x82}), b = scan({0x81}), c = scan({0x41});
    int length = 0;
    contour.add(a, length);
    contour.add(b, length);
    contour.add(c, length);
    // The expected main file holds the column count and row count as 16-bit little-endian values,
    // then one byte per row, topmost row first, with the first column in the top bit. Row 2 holds
    // only the first column (0x80), and row 1 holds the first two (0xC0).
    EXPECT_EQ(0, contour.writeToFile(path("contour")));
    EXPECT_EQ(bytes({3, 0, 2, 0, 0x80, 0xC0}), TestFolder::read(path("contour")));
    EXPECT_EQ(0, contour.writeBMPToFile(path("contour.bmp")));
    // The expected bitmap is 70 bytes: size 3 by 2 at offset 18, a white and a black palette entry
    // from 54, and pixel rows from 62 padded to 4 bytes, bottom row first as BMP stores them.
    const std::string bmp = TestFolder::read(path("contour.bmp"));
    ASSERT_EQ(70u, bmp.size());
    EXPECT_EQ("BM", bmp.substr(0, 2));
    EXPECT_EQ(bytes({70, 0, 0, 0}), bmp.substr(2, 4));
    EXPECT_EQ(bytes({3, 0, 0, 0, 2, 0, 0, 0}), bmp.substr(18, 8));
    EXPECT_EQ(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF}), bmp.substr(54, 8));
    EXPECT_EQ(bytes({0xC0, 0, 0, 0, 0x80, 0, 0, 0}), bmp.substr(62));
    // Without debug, no raw text file is written.
    EXPECT_FALSE(TestFolder::exists(path("contour.Raw.txt")));
}

TEST_F(ContourFileTest, DebugFilesAndRowSizes)
{
    // Raw data is kept at class level, so it is cleared first to start from a known state.
    ContourData::clearRawData();
    ContourData contour(1);
    contour.ContourDebug(true);
    int length = 0;
    ContourData::Scan first = scan({0x43, 0x85, 0x0a});
    contour.add(first, length);
    for (int i = 0; i < 8; ++i)
    {
        ContourData::Scan s = scan({0x81});
        contour.add(s, length);
    }
    EXPECT_EQ(0, contour.writeToFile(path("c")));
    // Writing the main file empties the class-level raw store.
    EXPECT_EQ(0u, ContourData::rawDataSize());
    const std::string raw = TestFolder::read(path("c.Raw.txt"));
    // The bytes of each scan are written as hex, each followed by a space, one scan to a line.
    EXPECT_EQ("43 85 0a \n", raw.substr(0, 10));
    EXPECT_EQ("X=9   Y=18\n", TestFolder::read(path("c.extracted.txt")).substr(0, 11));
    // 9 columns: rows of 2 bytes in the main file, 4 in the image.
    EXPECT_EQ(4u + 18 * 2, TestFolder::read(path("c")).size());
    EXPECT_EQ(0, contour.writeBMPToFile(path("c.bmp")));
    // A 62-byte header with palette, then 18 rows of 4 bytes.
    EXPECT_EQ(62u + 18 * 4, TestFolder::read(path("c.bmp")).size());
    // The expected size is three characters for each of the 18 × 4 image bytes.
    EXPECT_EQ(18u * 4 * 3, TestFolder::read(path("c.bmp.txt")).size());
}

TEST_F(ContourFileTest, UnwritableMainFileFailsAndDropsTheColumns)
{
    ContourData contour(1);
    int length = 0;
    ContourData::Scan s = scan({0x81});
    contour.add(s, length);
    // A failed main-file write logs, returns -1 and also clears the columns.
    EXPECT_EQ(-1, contour.writeToFile(path("missing/dir/contour")));
    EXPECT_EQ(0, contour.size());
    EXPECT_TRUE(m_folder.logHas("(1) Failed to write contour file"));
}

TEST_F(ContourFileTest, FailedWriteOnAFullDeviceIsAFailure)
{
    ContourData contour(1);
    int length = 0;
    ContourData::Scan s = scan({0x81});
    contour.add(s, length);
    // /dev/full opens but fails every write, so this reaches the failure of writing, not of
    // opening.
    EXPECT_EQ(-1, contour.writeToFile("/dev/full"));
    EXPECT_TRUE(m_folder.logHas("(1) Failed to write contour file /dev/full"));
    // The column is added again because the failed main write cleared it.
    contour.add(s, length);
    EXPECT_EQ(-1, contour.writeBMPToFile("/dev/full"));
    EXPECT_TRUE(m_folder.logHas("(1) Failed to write contour image /dev/full"));
}

// A passage that never ends: the contour stops at its cap with one warning,
// and a new passage starts empty and warns again.
TEST(ContourDataTest, ColumnsStopAtTheCap)
{
    test::ScopedLogDirectory logs(Logger::WARNING);
    ContourData contour(3);
    ContourData::Scan s = scan({0x81});
    int length = 0;
    // Adding 50 scans past the cap shows that extra columns are refused rather than wrapped.
    for (std::size_t i = 0; i < ContourData::MaxColumns + 50; ++i)
    {
        contour.add(s, length);
    }
    EXPECT_EQ(static_cast<int>(ContourData::MaxColumns), contour.size());
    EXPECT_EQ(ContourData::MaxColumns, contour.heights().size());
    // The length still reports the decoded scan, even when its column is refused.
    EXPECT_EQ(1, length);
    const std::string warning = "(3) Contour holds " + std::to_string(ContourData::MaxColumns) + " columns";
    std::string log = logs.text();
    EXPECT_NE(std::string::npos, log.find(warning));
    // Searching again from past the first hit shows the warning appears only once.
    EXPECT_EQ(std::string::npos, log.find(warning, log.find(warning) + 1));
    // erase starts a new passage, so the cap and its warning apply afresh.
    contour.erase();
    contour.add(s, length);
    EXPECT_EQ(1, contour.size());
}

// The main file holds the column count in 16 bits: the contour never holds
// more, so the header always describes the body.
TEST_F(ContourFileTest, ColumnCountFitsTheFileHeader)
{
    test::ScopedLogDirectory logs(Logger::ERROR);
    ContourData contour(1);
    ContourData::Scan s = scan({0x81});
    int length = 0;
    // 70000 is more than the 65535 that a 16-bit count can hold.
    for (int i = 0; i < 70000; ++i)
    {
        contour.add(s, length);
    }
    ASSERT_EQ(0, contour.writeToFile(path("c")));
    const std::string file = TestFolder::read(path("c"));
    ASSERT_GE(file.size(), 4u);
    // The count is read back little-endian from the first two bytes.
    const std::size_t x = static_cast<uint8_t>(file[0]) | static_cast<uint8_t>(file[1]) << 8;
    EXPECT_EQ(static_cast<std::size_t>(contour.size()), x);
    // One row of one-beam columns packs into (x+7)/8 bytes after the 4-byte header.
    EXPECT_EQ(4u + (x + 7) / 8, file.size());
}

} // namespace
} // namespace sco
} // namespace zarn
