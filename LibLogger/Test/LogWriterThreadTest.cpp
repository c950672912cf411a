/*
 * Exercises threaded writing. Each test gets its own ScopedLogDirectory at TRACE with threading
 * on, logs through SCO_LOG (main log) or SCO_LOG_T (a chosen log type), and reads back the files.
 * The tests cover the open notices, the fresh file and header written after a file is moved,
 * replaced, closed or made unopenable, the rate-limited stderr notice when the main log fails,
 * limits and trimming on queued lines, order, and switching threading off while lines are queued.
 * Several tests change files on disk between two statements. The Logger::flush() before each
 * change keeps the earlier line from landing in the new file.
 */
#include "LibLogger/Source/Logger.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/thread/mutex.hpp>

#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;
using test::ScopedLogDirectory;

// Stamp that opens each line. The six-digit fraction is optional because a stamp on a whole second
// has none.
const std::string kTimestamp = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?)";

// First line of the header block. It is 60 stars, " LOG_HEADER " (12 characters) and 60 stars, 132
// characters in all, as long as the star line that closes the block.
bool isHeaderStart(const std::string& line)
{
    return line == std::string(60, '*') + " LOG_HEADER " + std::string(60, '*');
}

class LogWriterThreadTest : public testing::Test
{
protected:
    // Built anew for each TEST_F, so every test starts with empty files. The level is TRACE and
    // the second argument turns threading on.
    ScopedLogDirectory m_logs{Logger::TRACE, true};
};

TEST_F(LogWriterThreadTest, FirstLineOpensTheFileAndIsNoted)
{
    SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << "[MSG] first";
    const std::vector<std::string> comm = m_logs.lines(Logger::COMM_LOG);
    ASSERT_EQ(1u, comm.size());
    // Short prefix of the communication log: stamp, " : ", then the text.
    EXPECT_TRUE(std::regex_match(comm[0], std::regex(kTimestamp + " : \\[MSG\\] first"))) << comm[0];

    // Opening the communication file is noted in the main log. So the main log exists and starts
    // with its header.
    const std::vector<std::string> main = m_logs.lines();
    ASSERT_FALSE(main.empty());
    EXPECT_TRUE(isHeaderStart(main[0]));
    EXPECT_GE(ScopedLogDirectory::find(main, "INFO  Opened file " + m_logs.path(Logger::COMM_LOG).string()), 0)
        << m_logs.text();
    // The main log's own opening is noted after its header, by its own writer.
    EXPECT_GE(ScopedLogDirectory::find(main, "INFO  Opened file " + m_logs.path().string()), 0);
}

TEST_F(LogWriterThreadTest, MovedMainLogMakesTheNextLineStartAFreshFileWithHeader)
{
    SCO_LOG("Test", INFO) << "before move";
    // Puts "before move" on disk before the rename, so it cannot be written after the move.
    ASSERT_TRUE(Logger::flush());
    const fs::path moved = m_logs.dir() / "log_moved.txt";
    fs::rename(m_logs.path(), moved);

    SCO_LOG("Test", INFO) << "after move";
    // The writer finds its path gone, so it starts a new file with the header.
    const std::vector<std::string> fresh = m_logs.lines();
    ASSERT_FALSE(fresh.empty());
    EXPECT_TRUE(isHeaderStart(fresh[0])) << m_logs.text();
    const int after = ScopedLogDirectory::find(fresh, "after move");
    ASSERT_GE(after, 10);
    // Full prefix: stamp, library and file label padded to the label width, line number, then the
    // level text padded to five characters.
    EXPECT_TRUE(std::regex_match(fresh[after], std::regex(kTimestamp + " LibLogger LogWriterThreadTest +\\d+ +INFO  after move")))
        << fresh[after];
    EXPECT_EQ(-1, ScopedLogDirectory::find(fresh, "before move"));

    // The old handle got nothing after the move: "after move" is only in the new file.
    const std::string old = ScopedLogDirectory::readFile(moved);
    EXPECT_NE(std::string::npos, old.find("before move"));
    EXPECT_EQ(std::string::npos, old.find("after move"));
}

TEST_F(LogWriterThreadTest, LinesReachTheFileOnceTheQueueRunsEmptyWithoutAnExplicitFlush)
{
    SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << "opens the file";
    // The file is open before the burst, so only queue draining is tested, not the opening.
    ASSERT_TRUE(Logger::flush());
    for (int i = 0; i < 200; ++i)
    {
        SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << "line " << i;
    }
    // Read the file itself, not through Logger::flush().
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string text;
    while (text.find(" : line 199\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(m_logs.path(Logger::COMM_LOG).string(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        text = content.str();
    }
    EXPECT_NE(std::string::npos, text.find(" : line 199\n"));
    EXPECT_NE(std::string::npos, text.find(" : line 0\n"));
}

TEST_F(LogWriterThreadTest, ReplacedFileIsReopenedAndTheLineWrittenAgain)
{
    SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << "first";
    ASSERT_TRUE(Logger::flush());
    const fs::path comm = m_logs.path(Logger::COMM_LOG);
    const fs::path moved = m_logs.dir() / "log-comm_old.txt";
    fs::rename(comm, moved);
    // An empty file now sits at the path, while the writer's stream still points at the moved one.
    std::ofstream(comm.string()).close(); // a new empty file in its place

    // The old stream writes "second" into the moved file. The file at the path stays at size 0
    // before and after, so the writer reopens the path and writes the line again. That is why it
    // appears in both files.
    SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << "second";
    const std::vector<std::string> now = m_logs.lines(Logger::COMM_LOG);
    ASSERT_EQ(1u, now.size());
    EXPECT_NE(std::string::npos, now[0].find(" : second"));
    // "first" and then "second" in the moved file.
    const std::vector<std::string> old = ScopedLogDirectory::splitLines(ScopedLogDirectory::readFile(moved));
    ASSERT_EQ(2u, old.size());
    EXPECT_NE(std::string::npos, old[1].find(" : second"));

    EXPECT_GE(ScopedLogDirectory::find(m_logs.lines(), "INFO  Reopened filestream to " + comm.string() +
                                                           " since filesize didn't increase after last write "
                                                           "(size before: 0 size after: 0)"),
              0)
        << m_logs.text();
}

TEST_F(LogWriterThreadTest, ClosedStreamThenRenameStartsANewMainLogWithHeader)
{
    SCO_LOG("Test", INFO) << "one";
    ASSERT_TRUE(Logger::flush());
    std::string error = "unchanged";
    {
        // The log-file manager holds the mutex itself while it rotates.
        boost::mutex::scoped_lock lock(*Logger::getMutex(Logger::MAIN_LOG));
        ASSERT_TRUE(Logger::closeFileStream(Logger::MAIN_LOG, false, error));
        // The renamed name mimics a rotated main log.
        fs::rename(m_logs.path(), m_logs.dir() / "log_20240131T080509.txt");
    }
    // A successful close leaves the error text untouched.
    EXPECT_EQ("unchanged", error);
    // The stream is closed and the path is empty, so this line starts a new file with the header,
    // without "one".
    SCO_LOG("Test", INFO) << "two";
    const std::vector<std::string> lines = m_logs.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(isHeaderStart(lines[0]));
    EXPECT_GE(ScopedLogDirectory::find(lines, "INFO  two"), 0);
    EXPECT_EQ(-1, ScopedLogDirectory::find(lines, "INFO  one"));
}

TEST_F(LogWriterThreadTest, CloseFileStreamResults)
{
    std::string error;
    // Not open yet: nothing to do.
    EXPECT_TRUE(Logger::closeFileStream(Logger::PAY_LOG, true, error));
    EXPECT_TRUE(error.empty());
    SCO_LOG_T("Test", INFO, Logger::PAY_LOG) << "open it";
    ASSERT_TRUE(Logger::flush());
    EXPECT_TRUE(Logger::closeFileStream(Logger::PAY_LOG, true, error));
    // A second close of an already closed stream still succeeds.
    EXPECT_TRUE(Logger::closeFileStream(Logger::PAY_LOG, true, error));

    for (const bool lock : {true, false})
    {
        error.clear();
        // Type 7 has no file. It fails with the same message whether or not the call locks.
        EXPECT_FALSE(Logger::closeFileStream(static_cast<Logger::LogTypes>(7), lock, error));
        EXPECT_EQ("since logType: 7 isn't supported", error);
    }
    // After a close the next line opens the file again and keeps appending.
    SCO_LOG_T("Test", INFO, Logger::PAY_LOG) << "again";
    // "open it" plus "again": the reopen appends rather than truncating.
    EXPECT_EQ(2u, m_logs.lines(Logger::PAY_LOG).size());
}

TEST_F(LogWriterThreadTest, FileThatCannotBeOpenedLosesTheLineAndWarns)
{
    const fs::path comm = m_logs.path(Logger::COMM_LOG);
    // A directory at the file's path makes opening fail.
    fs::create_directory(comm); // a folder where the file should be
    SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << "lost";
    ASSERT_TRUE(Logger::flush());
    const std::vector<std::string> main = m_logs.lines();
    // The failure is reported as a warning in the main log, and the line is dropped.
    const int warning = ScopedLogDirectory::find(main, "WARN  Exception ");
    ASSERT_GE(warning, 0) << m_logs.text();
    EXPECT_NE(std::string::npos,
              main[warning].find(" caught when writing to, opening or closing file " + comm.string() + ". Cleared filestream."));

    fs::remove(comm);
    // Once the directory is gone, the line opens the file normally. "lost" is not retried, so
    // "kept" is the only line.
    SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << "kept";
    const std::vector<std::string> lines = m_logs.lines(Logger::COMM_LOG);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(" : kept"));
}

TEST_F(LogWriterThreadTest, FailuresOfTheMainLogGoToStandardErrorRateLimited)
{
    // Sets a one-hour notice interval, and resets it to 10000 on scope exit, even when an ASSERT
    // returns early.
    struct IntervalGuard
    {
        IntervalGuard() { Logger::setMainLogFailureNoticeInterval(3600 * 1000); }
        ~IntervalGuard() { Logger::setMainLogFailureNoticeInterval(10000); }
    } interval;
    const std::string notice =
        " caught when writing to, opening or closing file " + m_logs.path().string() + ". Cleared filestream.";
    // The main log cannot report its own failure, so notices go to stderr.
    fs::create_directory(m_logs.path()); // the main log cannot be opened

    testing::internal::CaptureStderr();
    SCO_LOG("Test", ERROR) << "lost";
    SCO_LOG("Test", ERROR) << "lost too";
    // Capture ends before any ASSERT, so a failed flush cannot leave stderr captured.
    bool flushed = Logger::flush();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(flushed);
    // One notice; the next within the interval is held back (no endless chain).
    EXPECT_EQ(0u, err.find("Exception ")) << err;
    EXPECT_NE(std::string::npos, err.find(notice + "\n")) << err;
    // Exactly one newline: the second failure within the interval printed nothing.
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;

    // With interval 0 the next notice goes out at once and counts the one held back before it.
    Logger::setMainLogFailureNoticeInterval(0);
    testing::internal::CaptureStderr();
    SCO_LOG("Test", ERROR) << "lost as well";
    flushed = Logger::flush();
    err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(flushed);
    EXPECT_NE(std::string::npos, err.find(notice + " (1 similar notices suppressed)\n")) << err;

    fs::remove(m_logs.path());
    SCO_LOG("Test", INFO) << "back";
    const std::vector<std::string> lines = m_logs.lines();
    EXPECT_GE(ScopedLogDirectory::find(lines, "INFO  back"), 0);
    // No lost line was written later, once the file could be opened.
    EXPECT_EQ(-1, ScopedLogDirectory::find(lines, "lost"));
}

TEST_F(LogWriterThreadTest, CharacterLimitAndTrimmingApplyToThreadedLines)
{
    // The limit counts the whole line, prefix included. Forty characters are kept, followed by the
    // ending that gives the omitted count.
    Logger::setCharacterLimit(40);
    SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << std::string(100, 'x');
    SCO_LOG_T("Test", INFO, Logger::SCRP_LOG) << "trimmed   ";
    const std::vector<std::string> comm = m_logs.lines(Logger::COMM_LOG);
    ASSERT_EQ(1u, comm.size());
    EXPECT_TRUE(std::regex_match(
        comm[0], std::regex(".{40}\\.\\.\\. \\(OMITTING \\d+ CHARACTERS THAT ARE ABOVE MAX CHARACTER LIMIT: 40\\)")))
        << comm[0];
    const std::string scrp = m_logs.text(Logger::SCRP_LOG);
    // The script log separates stamp and text with TAB and drops the trailing spaces.
    EXPECT_TRUE(std::regex_match(scrp, std::regex(kTimestamp + "\ttrimmed\n"))) << scrp;
}

TEST_F(LogWriterThreadTest, LinesOfOneTypeKeepTheirOrder)
{
    for (int i = 0; i < 500; ++i)
    {
        // A single writer handles all 500 lines of one type, and the file must keep the order they
        // were queued in.
        SCO_LOG_T("Test", INFO, Logger::SERVICE_LOG) << "n=" << i;
    }
    const std::vector<std::string> lines = m_logs.lines(Logger::SERVICE_LOG);
    ASSERT_EQ(500u, lines.size());
    for (int i = 0; i < 500; ++i)
    {
        EXPECT_NE(std::string::npos, lines[i].find(" : n=" + std::to_string(i))) << lines[i];
    }
}

TEST_F(LogWriterThreadTest, SwitchingThreadingOffWithLinesQueuedDoesNotDeadlock)
{
    {
        // Hold writer 0 until threading is off: its "Opened file" notice is
        // then written synchronously, and must not be made under this mutex.
        boost::mutex::scoped_lock lock(*Logger::getMutex(Logger::MAIN_LOG));
        SCO_LOG("Test", INFO) << "queued";
        Logger::enableThreading(false);
    }
    // A true result shows the queued line was written after the switch, and that nothing hung on
    // the held mutex.
    ASSERT_TRUE(Logger::flush(10000));
    SCO_LOG("Test", INFO) << "synchronous";
    const std::vector<std::string> lines = m_logs.lines();
    const int queued = ScopedLogDirectory::find(lines, "INFO  queued");
    ASSERT_GE(queued, 0) << m_logs.text();
    // The main log's open notice comes at or after the queued line, which opened the file.
    EXPECT_GE(ScopedLogDirectory::find(lines, "INFO  Opened file " + m_logs.path().string()), queued);
    EXPECT_GE(ScopedLogDirectory::find(lines, "INFO  synchronous"), queued);
}

} // namespace
} // namespace sco
} // namespace zarn
