/*
 * Tests ScaleParser on byte streams like a scale board's. The fixture sets the id and three report
 * callbacks that store each report as text; feed() adds bytes with add(data, count), then calls
 * parse() until it returns non-zero, and returns the reports. The cases cover accepted and
 * rejected line forms, lines split across calls, the automatic weighing status taken only from the
 * last line, overload start and end, and a buffer that stays under MaxBufferSize when no line end
 * arrives.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibScale/Source/ScaleParser.h"

namespace zarn {
namespace sco {
namespace {

class ScaleParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The id is set first so that weight reports carry ControlScale_1.
        m_parser.setId("ControlScale_1");
        m_parser.setReportWeightFunction(
            [this](const std::string& id, int weight) { m_reports.push_back(id + " weight " + std::to_string(weight)); });
        m_parser.setReportOverloadFunction(
            [this](const std::string&, bool overload) { m_reports.push_back(overload ? "overload" : "overload end"); });
        m_parser.setReportAutomaticWeighingStatusFunction(
            [this](int status) { m_reports.push_back("status " + std::to_string(status)); });
    }

    // Adds the bytes, parses until told to stop and returns the new reports.
    std::vector<std::string> feed(const std::string& bytes)
    {
        const std::vector<unsigned char> data(bytes.begin(), bytes.end());
        const unsigned int count = static_cast<unsigned int>(data.size());
        m_parser.add(data, count);
        int calls = 0;
        // parse() returns 0 while it still has work; the 10000 bound stops a parser that never
        // finishes.
        while (m_parser.parse() == 0)
        {
            EXPECT_LT(++calls, 10000);
        }
        std::vector<std::string> result;
        // The swap leaves m_reports empty for the next feed.
        result.swap(m_reports);
        return result;
    }

    test::ScopedLogDirectory m_logs;
    ScaleParser m_parser;
    std::vector<std::string> m_reports;
};

TEST_F(ScaleParserTest, LinesAsTheBoardSendsThem)
{
    struct Row
    {
        const char* bytes;
        std::vector<std::string> reports;
    };
    // A line starting with '+' or '1' gives no report but is still consumed; a status of ten
    // digits is dropped while its line's weight is kept.
    const std::vector<Row> rows{
        {" 0000250\r\n", {"ControlScale_1 weight 250"}},
        {"-0001250\r\n", {"ControlScale_1 weight -1250"}},
        {" x0000000\r\n", {"ControlScale_1 weight 0"}},
        {"+0000250\r\n", {}},
        {"10000250\r\n", {}},
        {" 0000250,048\r\n", {"ControlScale_1 weight 250", "status 48"}},
        // Ten digits: too long to be a weight.
        {" 9999999999\r\n", {}},
        {" 0000250,9999999999\r\n", {"ControlScale_1 weight 250"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(row.reports, feed(row.bytes));
        // Each row leaves nothing buffered, rejected lines included.
        EXPECT_EQ(0u, m_parser.bufferedBytes());
    }
}

TEST_F(ScaleParserTest, ShortLinesWaitForMoreBytes)
{
    EXPECT_TRUE(feed(" 12\n").empty());
    // A line this short is kept whole, all 4 bytes, until more arrive.
    EXPECT_EQ(4u, m_parser.bufferedBytes());
    EXPECT_TRUE(feed("\n").empty());
    EXPECT_EQ(5u, m_parser.bufferedBytes());
    // Ten bytes buffered: the short line is the first one reported; the next waits again.
    EXPECT_EQ((std::vector<std::string>{"ControlScale_1 weight 12"}), feed(" 0007\n"));
    // The " 12\n" line (4 bytes) is consumed as weight 12; the empty line and " 0007\n", 1 + 6 = 7
    // bytes, stay buffered.
    EXPECT_EQ(7u, m_parser.bufferedBytes());
}

TEST_F(ScaleParserTest, StatusOnlyFromTheLastLineReceived)
{
    EXPECT_EQ((std::vector<std::string>{"ControlScale_1 weight 250", "ControlScale_1 weight 260"}),
              feed(" 0000250,048\r\n 0000260\r\n"));
    EXPECT_EQ((std::vector<std::string>{"ControlScale_1 weight 250", "ControlScale_1 weight 260", "status 16"}),
              feed(" 0000250,048\r\n 0000260,016\r\n"));
}

TEST_F(ScaleParserTest, OverloadIsReportedOnceAndEndsBeforeTheNextWeight)
{
    // An 'O' anywhere in the buffer makes the first line an overload line.
    EXPECT_EQ((std::vector<std::string>{"overload"}), feed(" 0000010\r\nOOOOOOOO\r\n"));
    // While in overload, more overload lines report nothing.
    EXPECT_TRUE(feed("OOOOOOOO\r\nOOOOOOOO\r\n").empty());
    // "overload end" comes before the first weight that follows.
    EXPECT_EQ((std::vector<std::string>{"overload end", "ControlScale_1 weight 20"}), feed(" 0000020\r\n"));
}

TEST_F(ScaleParserTest, NoReceiverStillConsumes)
{
    // With no callbacks set, parsing still consumes every line.
    ScaleParser parser;
    const std::string bytes = " 0000250\r\nOOOOOOOO\r\n 0000300,048\r\n";
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    const unsigned int count = static_cast<unsigned int>(data.size());
    parser.add(data, count);
    while (parser.parse() == 0)
    {
    }
    EXPECT_EQ(0u, parser.bufferedBytes());
}

TEST_F(ScaleParserTest, InputWithoutLineEndIsBounded)
{
    const std::string noise(1000, 'x');
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_TRUE(feed(noise).empty());
        // Ten batches of 1000 bytes without a line end never leave more than MaxBufferSize
        // buffered, and a warning is logged.
        EXPECT_LE(m_parser.bufferedBytes(), ScaleParser::MaxBufferSize);
    }
    EXPECT_NE(std::string::npos, m_logs.text().find("WARN"));
    // Bytes before the last line end go; the next line is read whole.
    EXPECT_TRUE(feed(std::string(5000, 'y') + "\n 00000").empty());
    // "77\r\n" completes the buffered " 00000" into " 0000077", reported as 77.
    EXPECT_EQ((std::vector<std::string>{"ControlScale_1 weight 77", "ControlScale_1 weight 1"}),
              feed("77\r\n 0000001\r\n"));
}

} // namespace
} // namespace sco
} // namespace zarn
