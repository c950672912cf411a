/*
 * Tests LightCurtainParser, which collects bytes with add() and turns them into reports on each
 * parse() call. From the tables, parse() returns 0 after it handles a frame, 2 after it skips
 * bytes and 1 when nothing complete is left. Reports reach a RecordingObserver as strings such as
 * "enter 1", "leave 1 37", "details ...", "contour id file bmp", "rolling id" and "height id
 * rows". The cases cover the text and binary frames whole and split, bounds on frames without an
 * end, how often junk is logged, counters that wrap or saturate, status and version frames, the
 * jam timer and the time-stamp filter. ContourParserTest adds contour sampling into a temporary
 * storage folder.
 */
#include "LibLightCurtain/Source/LightCurtainParser.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibLightCurtain/Test/LightCurtainTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibConfiguration/Test/TestFolder.h"

namespace zarn {
namespace sco {
namespace {

using test::bytes;
using test::RecordingObserver;

class LightCurtainParserTest : public ::testing::Test
{
protected:
    // Id 0 becomes 1 so that log lines carry "(1)", which curtainLines counts. The one-minute junk
    // period keeps the periodic junk line out of tests that do not set a shorter one.
    std::unique_ptr<LightCurtainParser> make(const LightCurtainConfig& config = LightCurtainConfig(),
                                             std::chrono::milliseconds junkLogPeriod = std::chrono::minutes(1))
    {
        LightCurtainConfig c = config;
        if (c.m_lcId == 0)
        {
            c.m_lcId = 1;
        }
        return std::unique_ptr<LightCurtainParser>(new LightCurtainParser({&m_observer}, c, junkLogPeriod));
    }
    static std::size_t occurrences(const std::string& text, const std::string& token)
    {
        std::size_t n = 0;
        // Searching again from at + 1 counts overlapping matches as well.
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
        {
            ++n;
        }
        return n;
    }
    // Lines of curtain 1 in the log.
    static std::size_t curtainLines(const std::string& log) { return occurrences(log, " (1) "); }
    static void add(LightCurtainParser& parser, const std::string& text)
    {
        parser.add(std::vector<uint8_t>(text.begin(), text.end()), static_cast<uint32_t>(text.size()));
    }
    // Parses until nothing complete is left; the results in order.
    static std::vector<int> parseAll(LightCurtainParser& parser)
    {
        std::vector<int> results;
        int r;
        // Stops at the first 1, or after 100 results in case the parser never returns 1.
        do
        {
            r = parser.parse();
            results.push_back(r);
        } while (r != 1 && results.size() < 100);
        return results;
    }

    test::ScopedLogDirectory m_logs;
    RecordingObserver m_observer;
};

// One table row: the chunks to feed, the reports expected and the parse results expected after the
// last chunk only.
struct FrameCase
{
    const char* name;
    std::vector<std::string> chunks; // added one after the other, parsed after each
    std::vector<std::string> reports;
    std::vector<int> lastResults;    // parse results after the last chunk
};

// The frames of the wire protocol, text and binary, whole and split.
TEST_F(LightCurtainParserTest, FramesBecomeReports)
{
    // Counters are hex scan counts worth 3.744 ms each: 0x0001 to 0x000B is 10 scans, 37.44 ms, so
    // "leave 1 37". The binary bytes 0xFA 0xFF and 4 0 read as 0xFFFA and 4, which wrap to 9
    // scans, 33 ms. A state other than 0 or 1 toggles. Object min pos 300 passes and 301 is
    // dropped. "ab\r" is skipped (2) before the status frame is handled (0).
    const std::vector<FrameCase> cases = {
        {"text trigger on", {"T 00A1 1\r"}, {"enter 1"}, {0, 1}},
        {"text trigger on and off, 10 scans", {"T 0001 1\r", "T 000B 0\r"}, {"enter 1", "leave 1 37"}, {0, 1}},
        {"binary trigger split", {bytes({'T', 0, 0xFA}), bytes({0xFF, 1, 0, 0x0D}), bytes({'T', 0, 4, 0, 0, 0, 0x0D})},
         {"enter 1", "leave 1 33"}, {0, 1}},
        {"two frames at once", {"T 1 1\rT B 0\r"}, {"enter 1", "leave 1 37"}, {0, 0, 1}},
        {"object out of range toggles", {"T 1 7\r", "T 2 7\r"}, {"enter 1", "leave 1 3"}, {0, 1}},
        {"text object", {"O 1 100 300 20 2 4 1 2\r"}, {"details 1 300 20 374 2 4"}, {0, 1}},
        {"text object min pos 301 ignored", {"O 1 100 301 20 2 4 1 2\r"}, {}, {0, 1}},
        {"text object missing a number", {"O 1 100 30 20 2 4 1\r"}, {}, {0, 1}},
        {"binary object, reserved bytes set",
         {bytes({'O', 0, 1, 0, 100, 0, 10, 0, 20, 0, 0xAA, 0xBB, 2, 0, 0, 0, 4, 0, 0, 0, 1, 2, 0x0D})},
         {"details 1 10 20 374 2 4"}, {0, 1}},
        {"binary object split", {bytes({'O', 0, 1, 0, 100, 0, 10, 0, 20, 0, 0, 0}),
                                 bytes({2, 0, 0, 0, 4, 0, 0, 0, 1, 2, 0x0D})},
         {"details 1 10 20 374 2 4"}, {0, 1}},
        {"binary diagnostics", {bytes({'D', 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x0D})}, {}, {0, 1}},
        {"text diagnostics", {"Dxyz\r"}, {}, {0, 1}},
        {"unknown bytes skipped", {"ab\rSsN00 160 6 \r"}, {}, {2, 0, 1}},
        {"garbage without CR dropped", {"xyz"}, {}, {2, 1}},
        {"text contour consumed", {"Qabcd\r"}, {}, {0, 1}},
        {"version", {"$I LightCurtain $Name: LightCurtain_simulator $ \r"}, {}, {0, 1}},
    };
    for (const FrameCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_observer.clear();
        std::unique_ptr<LightCurtainParser> parser = make();
        std::vector<int> results;
        for (const std::string& chunk : c.chunks)
        {
            add(*parser, chunk);
            results = parseAll(*parser);
        }
        // results holds only the last chunk's parse run, because each chunk replaces it.
        EXPECT_EQ(c.lastResults, results);
        EXPECT_EQ(c.reports, m_observer.reports());
        // Every case must leave the buffer empty, junk included.
        EXPECT_EQ(0u, parser->bufferedBytes());
    }
}

TEST_F(LightCurtainParserTest, SplitFrameWaitsForItsRest)
{
    auto parser = make();
    add(*parser, "T 0001");
    // An incomplete frame returns 1 and stays buffered until its rest arrives.
    EXPECT_EQ(1, parser->parse());
    add(*parser, " 1\r");
    EXPECT_EQ(0, parser->parse());
    EXPECT_EQ(std::vector<std::string>{"enter 1"}, m_observer.reports());
}

// A frame head followed by bytes without a CR: the buffer stays bounded, the
// head byte is skipped with one warning, and the next frame counts.
TEST_F(LightCurtainParserTest, FrameWithoutEndIsBoundedAndTheNextFrameCounts)
{
    struct Case
    {
        std::string head;
        std::size_t limit;
        std::size_t junk;
        Logger::Level level; // ERROR: the 2 MiB run without the per-read warnings
    };
    const std::size_t text = LightCurtainParser::MaxTextFrameBytes;
    const std::size_t binary = LightCurtainParser::MaxBinaryFrameBytes;
    // Text heads are held to MaxTextFrameBytes. 'Q' followed by 0 starts a binary frame and uses
    // MaxBinaryFrameBytes, while "Qx" is text. The last case feeds 2 MiB at ERROR so the per-read
    // warnings stay out of the log.
    const std::vector<Case> cases = {
        {"S", text, 16384, Logger::WARNING},         {"$", text, 16384, Logger::WARNING},
        {"T", text, 16384, Logger::WARNING},         {"O", text, 16384, Logger::WARNING},
        {"D", text, 16384, Logger::WARNING},         {"Qx", text, 16384, Logger::WARNING},
        {bytes({'Q', 0}), binary, 16384, Logger::WARNING}, {"S", text, 2 * 1024 * 1024, Logger::ERROR},
    };
    const std::string chunk(128, '7');
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.head + " " + std::to_string(c.junk));
        m_observer.clear();
        test::ScopedLogDirectory logs(c.level);
        std::unique_ptr<LightCurtainParser> parser = make();
        add(*parser, c.head);
        std::size_t largest = 0;
        const auto started = std::chrono::steady_clock::now();
        for (std::size_t sent = 0; sent < c.junk; sent += chunk.size())
        {
            add(*parser, chunk);
            parseAll(*parser);
            largest = std::max(largest, parser->bufferedBytes());
        }
        // Searching the whole buffer again on every read takes minutes for 2 MiB.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
        // The buffer may exceed the bound by at most the one chunk just added.
        EXPECT_LE(largest, c.limit + chunk.size());
        if (c.level == Logger::WARNING)
        {
            const std::string log = logs.text();
            // Exactly one warning per case, naming the skipped head byte.
            const std::string warning = "Frame too long, skipping its first byte: " + c.head.substr(0, 1);
            const std::size_t first = log.find(warning);
            EXPECT_NE(std::string::npos, first);
            EXPECT_EQ(std::string::npos, log.find(warning, first + 1));
        }
        // After the junk a good frame still yields its report and empties the buffer.
        add(*parser, "T 0001 1\r");
        parseAll(*parser);
        EXPECT_EQ(std::vector<std::string>{"enter 1"}, m_observer.reports());
        EXPECT_EQ(0u, parser->bufferedBytes());
    }
}

// A curtain sending a long run of frame-start bytes without a CR: a few log
// lines, and the frame after the run counts.
TEST_F(LightCurtainParserTest, RunOfFrameStartBytesLogsAFewLinesAndTheNextFrameCounts)
{
    // Seven heads; std::string built from the literal holds no trailing NUL.
    for (const char head : std::string("STDOQW$"))
    {
        SCOPED_TRACE(std::string(1, head));
        m_observer.clear();
        test::ScopedLogDirectory logs(Logger::WARNING);
        std::unique_ptr<LightCurtainParser> parser = make();
        // 256 chunks of 4096 bytes make 1048576 bytes, the count the log line must show.
        const std::string chunk(4096, head);
        for (int i = 0; i < 256; ++i)
        {
            add(*parser, chunk);
            for (int guard = 0; guard < 10000000 && parser->parse() != 1; ++guard)
            {
            }
        }
        add(*parser, "T 0001 1\r");
        for (int guard = 0; guard < 10000000 && parser->parse() != 1; ++guard)
        {
        }
        EXPECT_EQ(std::vector<std::string>{"enter 1"}, m_observer.reports());
        EXPECT_EQ(0u, parser->bufferedBytes());
        const std::string log = logs.text();
        // At most three lines for curtain 1 for the whole MiB.
        EXPECT_LE(curtainLines(log), 3u) << log.substr(0, 4000);
        EXPECT_NE(std::string::npos, log.find("(1) Skipped 1048576 bytes of no frame")) << log.substr(0, 2000);
    }
}

// 1 MiB of junk, in reads of any size, logs a few lines with a count of what
// was skipped or refused, and the frame after it is read.
TEST_F(LightCurtainParserTest, JunkLogsAFewLinesWithACountWhateverTheReadSize)
{
    struct Case
    {
        const char* name;
        std::string junk;
        std::size_t readSize;
    };
    const std::size_t mib = 1024 * 1024;
    std::string random(mib, '\0');
    // A fixed seed makes the random junk the same on every run.
    std::mt19937 generator(53);
    std::generate(random.begin(), random.end(), [&] { return static_cast<char>(generator() & 0xFF); });
    std::string statusHeads, unknownAndStatus;
    // statusHeads grows by 2 bytes and unknownAndStatus by 3 each round, until statusHeads reaches
    // 1 MiB.
    while (statusHeads.size() < mib)
    {
        statusHeads += "S\r";
        unknownAndStatus += "x\rS";
    }
    const std::vector<Case> cases = {
        {"random bytes in 4-byte reads", random, 4},
        {"random bytes in 16-byte reads", random, 16},
        {"x in 1 KiB reads", std::string(mib, 'x'), 1024},
        {"S CR in 16-byte reads", statusHeads, 16},
        {"x CR S in 3-byte reads", unknownAndStatus, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_observer.clear();
        test::ScopedLogDirectory logs(Logger::DEBUG);
        std::unique_ptr<LightCurtainParser> parser = make();
        // CRs end whatever frame the junk left open.
        const std::string junk = c.junk + std::string(32, '\r');
        // Feeds the junk in reads of readSize bytes, parsing after each read; a guard caps each
        // parse loop.
        for (std::size_t at = 0; at < junk.size(); at += c.readSize)
        {
            add(*parser, junk.substr(at, c.readSize));
            for (int guard = 0; guard < 100000 && parser->parse() != 1; ++guard)
            {
            }
        }
        add(*parser, "T 0001 1\r");
        parseAll(*parser);
        ASSERT_FALSE(m_observer.reports().empty());
        EXPECT_EQ("enter 1", m_observer.reports().back());
        EXPECT_EQ(0u, parser->bufferedBytes());
        const std::string log = logs.text();
        RecordProperty(std::string("lines ") + c.name, static_cast<int>(curtainLines(log)));
        // At most 20 curtain lines, whatever the read size; RecordProperty stores the real count
        // in the test report.
        EXPECT_LE(curtainLines(log), 20u) << log.substr(0, 4000);
        EXPECT_NE(std::string::npos, log.find(" bytes of no frame")) << log.substr(0, 4000);
    }
}

// The first line of junk is written, then one a period with the count since;
// a good frame ends the junk with its count, and the next junk is written
// again.
TEST_F(LightCurtainParserTest, JunkLinesFollowTheRepeatedFailureRule)
{
    // A short period, so the periodic junk line shows up within the test.
    const std::chrono::milliseconds period(200);
    auto parser = make(LightCurtainConfig(), period);
    const auto feed = [&](const std::string& text) {
        add(*parser, text);
        parseAll(*parser);
    };
    // Repeats of the same unknown command and the same bad status are logged once.
    feed("x\r");
    feed("x\r");
    feed("SzN00 160 0 \r");
    feed("SzN00 160 0 \r");
    EXPECT_EQ(1u, occurrences(m_logs.text(), "(1) Unknown command: x"));
    EXPECT_EQ(1u, occurrences(m_logs.text(), "(1) Incorrect Reset Reason in status message, z"));
    // The status frame's own bytes behind its 'S' are skipped too.
    feed("SsN00 160 6 \r");
    // 28 = 2 + 2 for the two "x\r" plus 12 + 12 for each bad status frame's bytes after its 'S'.
    EXPECT_EQ(1u, occurrences(m_logs.text(), "(1) Skipped 28 bytes of no frame; 1 faulty frames not logged"));
    feed("x\r");
    // After a good frame ends the junk, the next junk is logged in full again.
    EXPECT_EQ(2u, occurrences(m_logs.text(), "(1) Unknown command: x"));

    // Junk that goes on: a count a period.
    EXPECT_TRUE(test::waitFor(
        [&] {
            // Feeds junk every 10 ms until two "Skipped" lines exist and one carries the repeat
            // count, or 10 s pass.
            feed("x\rSzN00 160 0 \r");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::string log = m_logs.text();
            return occurrences(log, "(1) Skipped ") >= 2 &&
                   log.find(" times since the last line)") != std::string::npos;
        },
        std::chrono::seconds(10)));
    // The repeated status failure is logged with its count in parentheses.
    EXPECT_NE(std::string::npos, m_logs.text().find("(1) Incorrect Reset Reason in status message, z ("));
}

// A CR beyond the longest frame of the head's type ends no frame of it: the
// head byte is skipped, and what follows is cut on its own.
TEST_F(LightCurtainParserTest, CrBeyondTheFrameBoundEndsNoFrame)
{
    // lastResults stays empty here; only reports and the buffer are checked. 0x0001 to 0x0010 is
    // 15 scans, 56.16 ms, so "leave 1 56" in both rows.
    const std::vector<FrameCase> cases = {
        {"run of trigger heads", {"T 0001 1\r" + std::string(2000, 'T') + "T 0010 0\r"},
         {"enter 1", "leave 1 56"}, {}},
        {"trigger head with a long tail", {"T 0001 1\rT " + std::string(100, '1') + "\rT 0010 0\r"},
         {"enter 1", "leave 1 56"}, {}},
    };
    for (const FrameCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_observer.clear();
        std::unique_ptr<LightCurtainParser> parser = make();
        // The whole case is one chunk, parsed once to the end.
        add(*parser, c.chunks[0]);
        parseAll(*parser);
        EXPECT_EQ(c.reports, m_observer.reports());
        EXPECT_EQ(0u, parser->bufferedBytes());
    }
}

// A frame whose handling fails (here: memory, every time) costs that frame
// only; it does not stay at the head of the buffer and fail every later read.
TEST_F(LightCurtainParserTest, FailureWhileAFrameIsHandledDropsThatFrameOnly)
{
    // Every leave report throws bad_alloc out of parse().
    struct FailingObserver : test::RecordingObserver
    {
        void notifyObjectLeave(int, uint16_t) override { throw std::bad_alloc(); }
    } observer;
    // Default config, so id 0: the reports read "enter 0".
    std::unique_ptr<LightCurtainParser> parser(new LightCurtainParser({&observer}, LightCurtainConfig()));
    add(*parser, "T 0001 1\rT 0005 0\rT 0006 1\r");
    // Swallows the throw and parses again; the leave frame must be gone, so the later enter still
    // comes through.
    for (int i = 0; i < 10; ++i)
    {
        try
        {
            if (parser->parse() == 1)
            {
                break;
            }
        }
        catch (const std::exception&)
        {
        }
    }
    // Two enters and no leave: the failing frame was dropped and the next frame handled.
    EXPECT_EQ((std::vector<std::string>{"enter 0", "enter 0"}), observer.reports());
    EXPECT_EQ(0u, parser->bufferedBytes());
}

TEST_F(LightCurtainParserTest, TriggerCountWrapsAtTheCounterLimit)
{
    auto parser = make();
    add(*parser, "T FFFA 1\rT 0004 0\r");
    parseAll(*parser);
    // 65535 - 65530 + 4 = 9 scans of 3.744 ms.
    EXPECT_EQ((std::vector<std::string>{"enter 1", "leave 1 33"}), m_observer.reports());
}

TEST_F(LightCurtainParserTest, BlockedMillisecondsSaturate)
{
    LightCurtainConfig config;
    // 0x1000 = 4096 scans at 100 ms is far above 65535, so the blocked time is held at 65535.
    config.m_sampleRateMs = 100;
    auto parser = make(config);
    add(*parser, "T 0 1\rT 1000 0\r");
    parseAll(*parser);
    EXPECT_EQ((std::vector<std::string>{"enter 1", "leave 1 65535"}), m_observer.reports());
}

TEST_F(LightCurtainParserTest, StatusChecks)
{
    LightCurtainConfig config;
    // 6 inactive lines are allowed; 7 raise the error.
    config.m_maxInactiveLinesAllowed = 6;
    auto parser = make(config);

    add(*parser, "SsN00 160 6 \r");
    EXPECT_EQ(0, parser->parse());
    EXPECT_FALSE(parser->getInactiveLinesError());

    add(*parser, "SsN00 160 7 \r");
    EXPECT_EQ(0, parser->parse());
    EXPECT_TRUE(parser->getInactiveLinesError());

    // Wrong selected lines: only the 'S' goes, the rest is skipped; the
    // inactive-lines error keeps its value.
    add(*parser, "SsN00 159 0 \r");
    // 159 differs from the 160 the earlier frames carried: the 'S' is handled (0), the rest
    // skipped (2).
    EXPECT_EQ((std::vector<int>{0, 2, 1}), parseAll(*parser));
    EXPECT_TRUE(parser->getInactiveLinesError());

    // Reset reason 'z' is refused; below, 'Q' in the third position is refused the same way.
    add(*parser, "SzN00 160 0 \r");
    EXPECT_EQ((std::vector<int>{0, 2, 1}), parseAll(*parser));
    EXPECT_TRUE(m_logs.text().find("(1) Incorrect Reset Reason in status message, z") != std::string::npos);
    add(*parser, "SsQ00 160 0 \r");
    EXPECT_EQ((std::vector<int>{0, 2, 1}), parseAll(*parser));

    // A complete status frame shorter than 10 bytes waits for more bytes.
    auto shortParser = make(config);
    // The frame is complete at its CR but only 8 bytes long, so parse() waits (1); two more bytes
    // let it be handled (0).
    add(*shortParser, "SsN 160\r");
    EXPECT_EQ(1, shortParser->parse());
    add(*shortParser, "xx");
    EXPECT_EQ(0, shortParser->parse());
}

TEST_F(LightCurtainParserTest, SecondIdleStatusIsAPowerFailureUntilRestart)
{
    auto parser = make();
    // A first idle status is accepted; only the second counts as unexpected.
    add(*parser, "SsI00 160 0 \r");
    parseAll(*parser);
    EXPECT_FALSE(parser->unexpectedIdleStatusReceived());
    add(*parser, "SsI00 160 0 \r");
    parseAll(*parser);
    EXPECT_TRUE(parser->unexpectedIdleStatusReceived());
    EXPECT_NE(std::string::npos, m_logs.text().find("(1) Received unexpected idle status!"));
    // prepareForRestart clears the unexpected idle flag.
    parser->prepareForRestart();
    EXPECT_FALSE(parser->unexpectedIdleStatusReceived());
}

TEST_F(LightCurtainParserTest, FirmwareVersionFromTheVersionFrame)
{
    struct Case
    {
        const char* frame;
        const char* version;
    } cases[] = {
        {"$I LightCurtain $Name: LightCurtain_simulator $ \r", "LightCurtain_simulator"},
        {"$I x:$\r", ""},      // the '$' right after the ':' leaves nothing
        {"$I x: $\r", ""},
        {"$X a: v1 $ \r", "UNKNOWN"}, // not the software version
    };
    for (const Case& c : cases)
    {
        auto parser = make();
        // Before a version frame the version is "UNKNOWN".
        EXPECT_EQ("UNKNOWN", parser->getFirmwareVersion());
        add(*parser, c.frame);
        EXPECT_EQ(0, parser->parse());
        EXPECT_EQ(c.version, parser->getFirmwareVersion()) << c.frame;
    }
}

TEST_F(LightCurtainParserTest, JamFlagFollowsTheTrigger)
{
    LightCurtainConfig config;
    // One second of being blocked counts as a jam.
    config.m_jamTimeoutSeconds = 1;
    auto parser = make(config);
    EXPECT_FALSE(parser->jammed());
    add(*parser, "T 1 1\r");
    parseAll(*parser);
    EXPECT_FALSE(parser->jammed());
    EXPECT_TRUE(test::waitFor([&] { return parser->jammed(); }, std::chrono::seconds(3)));
    add(*parser, "T 2 0\r");
    parseAll(*parser);
    // The trigger off clears the jam.
    EXPECT_FALSE(parser->jammed());

    // A trigger off just before the time-out leaves the curtain unjammed; a
    // new trigger on arms the full time again.
    add(*parser, "T 3 1\r");
    parseAll(*parser);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    add(*parser, "T 4 0\rT 5 1\r");
    parseAll(*parser);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(parser->jammed());
    EXPECT_TRUE(test::waitFor([&] { return parser->jammed(); }, std::chrono::seconds(3)));
}

TEST_F(LightCurtainParserTest, TimestampOutsideTheAllowedTextIsRefused)
{
    auto parser = make();
    parser->setTimestamp("20261212_120000");
    // A path with "../" and 33 characters are both refused.
    parser->setTimestamp("../../etc/x");
    parser->setTimestamp(std::string(33, 'a'));
    EXPECT_NE(std::string::npos, m_logs.text().find("(1) Time stamp refused"));
}

class ContourParserTest : public LightCurtainParserTest
{
protected:
    // A unique temporary folder for each test, removed with everything in it.
    ContourParserTest()
        : m_dir(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("lc-contour-%%%%-%%%%"))
    {
    }
    ~ContourParserTest() override
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(m_dir, ignored);
    }
    LightCurtainConfig contourConfig()
    {
        LightCurtainConfig config;
        config.m_lcId = 2;
        config.m_enableContourData = true;
        config.m_storagePath = (m_dir / "contours").string();
        return config;
    }
    // The 'Q', 0, 1, 0 head, then the scan bytes, then CR.
    static std::string scanFrame(const std::string& data) { return bytes({'Q', 0, 1, 0}) + data + "\r"; }

    boost::filesystem::path m_dir;
};

// A scan decoding to more rows than the curtain has beams is refused with
// one warning per passage; the honest scans around it make the contour.
TEST_F(ContourParserTest, ScanWithMoreRowsThanBeamsIsRefusedOncePerPassage)
{
    test::ScopedLogDirectory logs(Logger::WARNING);
    auto parser = make(contourConfig());
    parser->setContourDataSampling(true);
    // Runs of 1 obscured and 4032 more: 8 million rows out of 4 KiB.
    std::string flood;
    // 2045 pairs, each 0x81 then 0xFF, are 4090 bytes that decode to 2045 × 4033 = 8247485 rows.
    for (int i = 0; i < 2045; ++i)
    {
        flood += bytes({0x81, 0xFF});
    }
    const std::string honest = scanFrame(bytes({0x82}));
    // First passage: honest, flood, honest, flood. Second passage: flood, honest. Each passage's
    // contour keeps only its honest columns.
    add(*parser, "T 1 1\r" + honest + scanFrame(flood) + honest + scanFrame(flood) + "T 5 0\r");
    add(*parser, "T 6 1\r" + scanFrame(flood) + honest + "T 9 0\r");
    parseAll(*parser);
    std::vector<std::string> files;
    for (const std::string& report : m_observer.reports())
    {
        if (report.find("contour 2 ") == 0)
        {
            // The file path runs from after "contour 2 " (10 characters) to the next space.
            files.push_back(report.substr(10, report.find(' ', 10) - 10));
        }
    }
    ASSERT_EQ(2u, files.size());
    // The first file holds the two honest columns of the first passage, the second file the one of
    // the second.
    EXPECT_EQ(bytes({2, 0, 2, 0, 0xC0, 0xC0}), test::TestFolder::read(files[0]));
    EXPECT_EQ(bytes({1, 0, 2, 0, 0x80, 0x80}), test::TestFolder::read(files[1]));
    const std::string log = logs.text();
    // Two floods in the first passage but one warning: one per passage, so exactly two in all.
    const std::string warning = "(2) Scan of " + std::to_string(2045 * (1 + 63 * 64)) + " rows refused";
    const std::size_t first = log.find(warning);
    ASSERT_NE(std::string::npos, first) << log;
    const std::size_t second = log.find(warning, first + 1);
    ASSERT_NE(std::string::npos, second) << log;
    EXPECT_EQ(std::string::npos, log.find(warning, second + 1)) << log;
}

TEST_F(ContourParserTest, SampledContourIsWrittenAndAnnounced)
{
    auto parser = make(contourConfig());
    parser->setTimestamp("20261212_120000");
    // Without sampling turned on no contour is written.
    parser->setContourDataSampling(true);
    // Columns (obscured, obscured), (obscured), (): the file of the contour example.
    add(*parser, "T 1 1\r" + scanFrame(bytes({0x82})) + scanFrame(bytes({0x81})) + scanFrame(bytes({0x41})) +
                     "T 5 0\r");
    parseAll(*parser);
    const std::vector<std::string> reports = m_observer.reports();
    ASSERT_EQ(3u, reports.size());
    EXPECT_EQ("enter 2", reports[0]);
    const std::string prefix = "contour 2 " + (m_dir / "contours").string() + "/20261212_120000_lc_";
    ASSERT_EQ(0u, reports[2].find(prefix)) << reports[2];
    // Keeps the prefix without its "contour 2 " plus 36 more characters, the name of the contour
    // file itself.
    const std::string file = reports[2].substr(std::string("contour 2 ").size(), prefix.size() - 10 + 36);
    EXPECT_EQ(bytes({3, 0, 2, 0, 0x80, 0xC0}), test::TestFolder::read(file));
}

// A refused time stamp keeps the one before it in the names of the contour files.
TEST_F(ContourParserTest, RefusedTimestampKeepsTheOldOne)
{
    auto parser = make(contourConfig());
    parser->setTimestamp("20261212_120000");
    // Path parts, 33 characters, empty and a blank are each refused.
    for (const std::string& refused : {std::string("../../etc/x"), std::string(33, 'a'), std::string(), std::string("a b")})
    {
        parser->setTimestamp(refused);
    }
    parser->setContourDataSampling(true);
    add(*parser, "T 1 1\r" + scanFrame(bytes({0x82})) + "T 5 0\r");
    parseAll(*parser);
    const std::vector<std::string> reports = m_observer.reports();
    ASSERT_EQ(3u, reports.size());
    EXPECT_EQ(0u, reports[2].find("contour 2 " + (m_dir / "contours").string() + "/20261212_120000_lc_"))
        << reports[2];
}

TEST_F(ContourParserTest, RollingArticleIsReportedBeforeTheContour)
{
    LightCurtainConfig config = contourConfig();
    config.m_detectRollingArticles = true;
    config.m_minContourHeightMm = 3;
    config.m_minFrontCurveWidthSamples = 2;
    config.m_minBackCurveWidthSamples = 2;
    config.m_maxAllowedStartHeightMm = 1;
    config.m_derivatedIrregularityLimit = 0.5;
    auto parser = make(config);
    parser->setContourDataSampling(true);
    std::string frames = "T 1 1\r";
    // Heights rise and fall (1, 2, 3, 2, 1) as scans 0x81 to 0x83; the limits above make this
    // shape count as rolling.
    for (int height : {1, 2, 3, 2, 1})
    {
        frames += scanFrame(bytes({0x80 | height}));
    }
    add(*parser, frames + "T 9 0\r");
    parseAll(*parser);
    const std::vector<std::string> reports = m_observer.reports();
    ASSERT_EQ(4u, reports.size());
    EXPECT_EQ("rolling 2", reports[2]);
    EXPECT_EQ(0u, reports[3].find("contour 2 "));
}

TEST_F(ContourParserTest, WithoutStorageNothingIsStoredButRollingStillRuns)
{
    LightCurtainConfig config = contourConfig();
    // With no storage path no contour is stored or announced, yet the rolling check still runs and
    // reports.
    config.m_storagePath = "";
    config.m_detectRollingArticles = true;
    config.m_minContourHeightMm = 0;
    config.m_minFrontCurveWidthSamples = 0;
    config.m_minBackCurveWidthSamples = 0;
    auto parser = make(config);
    parser->setContourDataSampling(true);
    add(*parser, "T 1 1\r" + scanFrame(bytes({0x81})) + "T 2 0\r");
    parseAll(*parser);
    // One scan, 3.744 ms, gives "leave 2 3"; the rolling report comes after leave.
    EXPECT_EQ((std::vector<std::string>{"enter 2", "leave 2 3", "rolling 2"}), m_observer.reports());
    EXPECT_NE(std::string::npos, m_logs.text().find("(2) No storage path configured"));
}

TEST_F(ContourParserTest, HeightIsReportedEveryTenthScan)
{
    LightCurtainConfig config = contourConfig();
    config.m_measureArticleHeight = true;
    auto parser = make(config);
    std::string frames = "T 1 1\r";
    for (int i = 0; i < 25; ++i)
    {
        // Each scan 0x85 gives a height of 5 rows.
        frames += scanFrame(bytes({0x85}));
    }
    add(*parser, frames);
    parseAll(*parser);
    // The counter is shared by all curtains: at least two reports of 5 rows.
    std::vector<std::string> reports = m_observer.reports();
    // Counts the "height 2 5" reports among all reports.
    std::size_t heights = 0;
    for (const std::string& r : reports)
    {
        heights += r == "height 2 5" ? 1 : 0;
    }
    EXPECT_GE(heights, 2u);
    add(*parser, "T 2 0\r");
    parseAll(*parser);
    // Sampling was never turned on, so the passage leaves no contour files.
    EXPECT_TRUE(boost::filesystem::is_empty(m_dir / "contours"));
}

TEST_F(ContourParserTest, ContourFramesEndAtTheirCrOnSerialAndAtTheMessageOnCan)
{
    // Serial: a 0x0D inside the data ends the frame; the rest is unknown bytes.
    auto parser = make(contourConfig());
    // On a serial link the 0x0D inside the data ends the Q frame early; the rest, 0x81 and its CR,
    // is skipped (2).
    parser->setContourDataSampling(true);
    add(*parser, "T 1 1\r" + bytes({'Q', 0, 1, 0, 0x82, 0x0D, 0x81, 0x0D}));
    EXPECT_EQ((std::vector<int>{0, 0, 2, 1}), parseAll(*parser));

    // CAN: the whole message is the frame, the 0x0D inside included.
    LightCurtainConfig config = contourConfig();
    // A CAN connection type makes each added message one frame, so the inner 0x0D does not end it:
    // one 0, then 1.
    config.m_connectionType = "CAN";
    auto can = make(config);
    can->setContourDataSampling(true);
    add(*can, "T 1 1\r");
    parseAll(*can);
    add(*can, bytes({'Q', 0, 1, 0, 0x82, 0x0D, 0x81, 0x0D}));
    EXPECT_EQ((std::vector<int>{0, 1}), parseAll(*can));

    // A used frame without data neither stays nor swallows what follows.
    auto shortFrame = make(contourConfig());
    shortFrame->setContourDataSampling(true);
    // A W frame with only its head is handled (0), and "T 2 0" after it still parses as its own
    // frame.
    add(*shortFrame, "T 1 1\r" + bytes({'W', 0, 1, 0, 0x0D}) + "T 2 0\r");
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1}), parseAll(*shortFrame));
}

} // namespace
} // namespace sco
} // namespace zarn
