/*
 * Tests of the logger's output and settings. They cover the main log header, the line prefix of
 * each log type, the report-level filter, label padding, the character limit and cuts that respect
 * escapes, trimming, one-line entries, file names and paths, the echoes of settings, and
 * concurrent writers. Each test makes its own ScopedLogDirectory, sometimes with a report level
 * and a threading flag. The label width is kept for the whole process and only grows. Tests that
 * check padding therefore first measure the width in force instead of assuming a value.
 */
#include "LibLogger/Source/Logger.h"

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;
using test::ScopedLogDirectory;

// Stamp: date, T, time and an optional six-digit fraction.
const std::string kTimestamp = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?)";
// Middle of the ending appended to a cut line.
const std::string kEnding = " CHARACTERS THAT ARE ABOVE MAX CHARACTER LIMIT: ";

bool matches(const std::string& line, const std::string& pattern)
{
    // Whole-string match, so a pattern must cover the full line.
    return std::regex_match(line, std::regex(pattern));
}

std::string overflowEnding(size_t cut, unsigned limit)
{
    // For example, (10, 450) gives "... (OMITTING 10 CHARACTERS THAT ARE ABOVE MAX CHARACTER
    // LIMIT: 450)".
    return "... (OMITTING " + std::to_string(cut) + kEnding + std::to_string(limit) + ")";
}

// Writes one full-prefix line as if made in the given source file.
void logFrom(const std::string& sourcePath, int line, Logger::Level level, const std::string& text)
{
    // The temporary Logger writes its line when it is destroyed at the end of the statement.
    Logger().add("Test", sourcePath, line, SCO_REVISION, level, Logger::MAIN_LOG) << text;
}

std::string sourceWithLabelLength(size_t length)
{
    // Label: "LibWidth " + stem + " ".
    return Logger::getWorkspacePath() + "LibWidth/Source/" + std::string(length - 10, 'w') + ".cpp";
}

// Column at which the line number starts in a full-prefix line.
size_t lineNumberColumn(const std::string& line, const std::string& label)
{
    // Returns npos when the label is not on the line.
    const size_t at = line.find(label);
    if (at == std::string::npos)
    {
        return std::string::npos;
    }
    size_t column = at + label.size();
    // Skips the padding between the label and the line number.
    while (column < line.size() && line[column] == ' ')
    {
        ++column;
    }
    // Counted from the first character after the stamp. For example, if the stamp ends at index 26
    // and padding ends at 67, the column is 67 - 26 - 1 = 40.
    return column - line.find(' ') - 1;
}

TEST(LoggerTest, MainLogBeginsWithHeaderBlockThenMainLogLines)
{
    ScopedLogDirectory logs;
    SCO_LOG("Test", INFO) << "first line";
    SCO_LOG("Test", WARNING) << "second line " << true << ' ' << 42;

    const std::vector<std::string> lines = logs.lines();
    ASSERT_EQ(12u, lines.size()) << logs.text();
    EXPECT_EQ(std::string(60, '*') + " LOG_HEADER " + std::string(60, '*'), lines[0]);
    EXPECT_EQ("Product:\tLOMBRIX", lines[1]);
    EXPECT_EQ("Version:\t6.3.28.0", lines[2]);
    EXPECT_EQ("SCM revision:\t16801", lines[3]);
    EXPECT_EQ("Build path:\t" + Logger::getWorkspacePath(), lines[4]);
    EXPECT_EQ("Log level:\tTRACE", lines[5]);
    EXPECT_TRUE(matches(lines[6], "OS version:\tKernel Release: .+")) << lines[6];
    EXPECT_TRUE(matches(lines[7], "\t\tKernel Version: .+")) << lines[7];
    EXPECT_TRUE(matches(lines[8], "\t\tMachine Type: .+")) << lines[8];
    EXPECT_EQ(std::string(132, '*'), lines[9]);
    EXPECT_TRUE(matches(lines[10], kTimestamp + " LibLogger LoggerTest +\\d+ +INFO  first line")) << lines[10];
    // true prints as 1, and WARNING's level text is "WARN ".
    EXPECT_TRUE(matches(lines[11], kTimestamp + " LibLogger LoggerTest +\\d+ +WARN  second line 1 42")) << lines[11];
}

TEST(LoggerTest, BuildPathIsTheCheckoutHoldingTheSources)
{
    const std::string workspace = Logger::getWorkspacePath();
    ASSERT_FALSE(workspace.empty());
    // The trailing slash lets a relative source path be appended directly.
    EXPECT_EQ('/', workspace.back());
    EXPECT_TRUE(fs::exists(workspace + "LibLogger/Source/Logger.cpp")) << workspace;
}

TEST(LoggerTest, HeaderShowsTheReportLevelText)
{
    ScopedLogDirectory logs(Logger::WARNING);
    // The level text keeps its padding to five characters, hence "WARN " with a space before the
    // newline.
    EXPECT_NE(std::string::npos, Logger::generateLogHeader().find("\nLog level:\tWARN \nOS version:\t"));
}

TEST(LoggerTest, DeletedMainLogStartsAgainWithHeader)
{
    ScopedLogDirectory logs;
    SCO_LOG("Test", INFO) << "before delete";
    fs::remove(logs.path());
    // The missing file is recreated with a header, and "before delete" goes with the old file: 10
    // header lines plus one.
    SCO_LOG("Test", INFO) << "after delete";

    const std::vector<std::string> lines = logs.lines();
    ASSERT_EQ(11u, lines.size()) << logs.text();
    EXPECT_NE(std::string::npos, lines[0].find(" LOG_HEADER "));
    EXPECT_NE(std::string::npos, lines[10].find("after delete"));
}

TEST(LoggerTest, LinePrefixOfEachLogType)
{
    struct Case
    {
        Logger::LogTypes type;
        std::string pattern; // after the time stamp
    };
    const std::vector<Case> cases = {
        {Logger::COMM_LOG, " : \\[MSG\\] text"},
        {Logger::SERVICE_LOG, " : \\[MSG\\] text"},
        {Logger::DORVANEL_LOG, " : \\[MSG\\] text"},
        {Logger::PAY_LOG, "  \\[MSG\\] text"},
        {Logger::SCRP_LOG, "\t\\[MSG\\] text"},
        {Logger::FILE_MANAGER_LOG, " LibLogger LoggerTest +\\d+ +DEBUG \\[MSG\\] text"},
    };
    ScopedLogDirectory logs;
    for (const Case& c : cases)
    {
        SCO_LOG_T("Test", DEBUG, c.type) << "[MSG] text";
        const std::vector<std::string> lines = logs.lines(c.type);
        // ASSERT stops at the first type whose file does not hold exactly one line.
        ASSERT_EQ(1u, lines.size()) << "log type " << c.type;
        EXPECT_TRUE(matches(lines[0], kTimestamp + c.pattern)) << lines[0];
    }
    // Writing to the other six types created no main log file in this setup.
    EXPECT_FALSE(fs::exists(logs.path(Logger::MAIN_LOG)));
}

TEST(LoggerTest, BoolFormOfAddChoosesMainOrFileManagerLog)
{
    ScopedLogDirectory logs;
    // The bool form selects the main log with true and the file-manager log with false.
    Logger().add("Test", __FILE__, __LINE__, SCO_REVISION, Logger::INFO, true) << "to main";
    Logger().add("Test", __FILE__, __LINE__, SCO_REVISION, Logger::INFO, false) << "to manager";
    EXPECT_NE(std::string::npos, logs.text(Logger::MAIN_LOG).find("INFO  to main"));
    EXPECT_NE(std::string::npos, logs.text(Logger::FILE_MANAGER_LOG).find("INFO  to manager"));
    EXPECT_EQ(std::string::npos, logs.text(Logger::MAIN_LOG).find("to manager"));
}

TEST(LoggerTest, LevelTextsAndReportLevelFilter)
{
    const std::vector<std::pair<Logger::Level, std::string>> levels = {
        {Logger::TRACE, "TRACE"}, {Logger::DEBUG, "DEBUG"}, {Logger::INFO, "INFO "},
        {Logger::WARNING, "WARN "}, {Logger::ERROR, "ERROR"}, {Logger::FATAL, "FATAL"}};
    // With INFO as the report level, TRACE and DEBUG lines are dropped.
    ScopedLogDirectory logs(Logger::INFO);
    for (const auto& level : levels)
    {
        EXPECT_EQ(level.second, Logger::levelText(level.first));
        logFrom(__FILE__, 1, level.first, "level " + level.second);
    }
    const std::string text = logs.text(Logger::MAIN_LOG);
    for (const auto& level : levels)
    {
        // The level text appears both in the level column and in the message. So this matches only
        // a line that was actually written, not the header.
        const bool written = text.find(" " + level.second + " level " + level.second) != std::string::npos;
        EXPECT_EQ(level.first >= Logger::INFO, written) << level.second;
    }
}

TEST(LoggerTest, LabelsPadToTheWidestLabelSeenEvenWhenDropped)
{
    ScopedLogDirectory logs(Logger::INFO);
    const std::string shortLabel = "LibLogger LoggerTest ";
    auto afterStamp = [](const std::string& line) { return line.substr(line.find(' ') + 1); };

    // The width only grows during the process: start from the one in force.
    logFrom(__FILE__, 1, Logger::INFO, "width now");
    // Column where the line number starts under the current width. Each later width is measured
    // against it.
    const size_t now = lineNumberColumn(logs.lines().back(), shortLabel);
    ASSERT_NE(std::string::npos, now);
    const size_t wide = now + 20;
    const size_t wider = now + 30;

    // Dropped for its level, yet its label still raises the width for every later line.
    logFrom(sourceWithLabelLength(wide), 7, Logger::DEBUG, "dropped"); // below the report level: widens all the same
    logFrom(__FILE__, 123, Logger::INFO, "short after wide");
    logFrom(sourceWithLabelLength(wider), 12345, Logger::INFO, "wider");
    logFrom(__FILE__, 9, Logger::INFO, "short after wider");

    const std::vector<std::string> lines = logs.lines();
    const int first = ScopedLogDirectory::find(lines, "short after wide");
    ASSERT_GE(first, 0);
    ASSERT_EQ(first + 3, static_cast<int>(lines.size())) << logs.text();
    EXPECT_EQ(-1, ScopedLogDirectory::find(lines, "dropped"));

    // The short label is padded to the wide width. The line number is padded to four characters
    // and followed by one space: "123" plus two spaces.
    EXPECT_EQ(shortLabel + std::string(wide - shortLabel.size(), ' ') + "123  INFO  short after wide",
              afterStamp(lines[first]));
    // A five-digit line number pushes the level text one column to the right.
    EXPECT_EQ("LibWidth " + std::string(wider - 10, 'w') + " 12345 INFO  wider", afterStamp(lines[first + 1]));
    // A single digit gets four spaces: "9" padded to four, plus the separator.
    EXPECT_EQ(shortLabel + std::string(wider - shortLabel.size(), ' ') + "9    INFO  short after wider",
              afterStamp(lines[first + 2]));
}

TEST(LoggerTest, DroppedStatementEvaluatesNothingButStillWidensTheLabels)
{
    ScopedLogDirectory logs(Logger::INFO);
    const std::string shortLabel = "LibLogger LoggerTest ";
    int evaluated = 0;
    const auto touch = [&evaluated] {
        ++evaluated;
        return std::string("touched");
    };
    // A dropped statement never calls touch(), so its operands cost nothing.
    SCO_LOG("Test", DEBUG) << touch();
    SCO_LOG_T("Test", TRACE, Logger::COMM_LOG) << touch();
    EXPECT_EQ(0, evaluated);
    SCO_LOG("Test", INFO) << touch() << " and written";
    EXPECT_EQ(1, evaluated);
    EXPECT_NE(-1, ScopedLogDirectory::find(logs.lines(), "INFO  touched and written"));

    // "LibLogger LoggerTest " is 9 + 1 + 10 + 1 = 21 characters. A source outside the workspace
    // gives 0.
    EXPECT_EQ(shortLabel.size(), Logger::labelWidth(__FILE__));
    EXPECT_EQ(0u, Logger::labelWidth("/elsewhere/file.cpp"));
    logFrom(__FILE__, 1, Logger::INFO, "width now");
    const size_t now = lineNumberColumn(logs.lines().back(), shortLabel);
    ASSERT_NE(std::string::npos, now);
    const unsigned wide = static_cast<unsigned>(now + 20);
    // Returns true and raises the width to wide.
    EXPECT_TRUE(Logger::dropped(Logger::DEBUG, Logger::MAIN_LOG, wide));
    // Written statements widen in add(); short-prefix logs have no label column.
    EXPECT_FALSE(Logger::dropped(Logger::INFO, Logger::MAIN_LOG, wide + 20));
    EXPECT_TRUE(Logger::dropped(Logger::DEBUG, Logger::COMM_LOG, wide + 20));
    logFrom(__FILE__, 2, Logger::INFO, "after the dropped one");
    // Only the first dropped() call widened the label column, since the other two left it at wide.
    EXPECT_EQ(wide, lineNumberColumn(logs.lines().back(), shortLabel));
}

TEST(LoggerTest, SourceOutsideTheWorkspaceIsNamedAndDoesNotWiden)
{
    ScopedLogDirectory logs;
    const std::string shortLabel = "LibLogger LoggerTest ";
    logFrom(__FILE__, 1, Logger::INFO, "before");
    logFrom("/elsewhere/Other.cpp", 2, Logger::INFO, "outside");
    logFrom(__FILE__, 3, Logger::INFO, "after");

    const std::vector<std::string> lines = logs.lines();
    const int before = ScopedLogDirectory::find(lines, "before");
    ASSERT_GE(before, 0);
    ASSERT_EQ(before + 3, static_cast<int>(lines.size()));
    const std::string workspace = Logger::getWorkspacePath();
    // A source outside the workspace is labelled with its full path and the workspace path and
    // size, instead of a library and file name.
    const std::string named = "file(/elsewhere/Other.cpp), m_workspacePath(" + workspace +
                              "), m_workspacePath.size(" + std::to_string(workspace.size()) + ")";
    EXPECT_NE(std::string::npos, lines[before + 1].find(" " + named)) << lines[before + 1];
    EXPECT_NE(std::string::npos, lines[before + 1].find("INFO  outside"));
    // The outside label did not widen: the workspace lines before and after it keep one column.
    EXPECT_EQ(lineNumberColumn(lines[before], shortLabel), lineNumberColumn(lines[before + 2], shortLabel));
}

// Writes one line of the communication log and returns it as written.
std::string writeCommLine(const std::string& message, ScopedLogDirectory& logs)
{
    // Removing the file first leaves only this line in it.
    fs::remove(logs.path(Logger::COMM_LOG));
    SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << message;
    const std::vector<std::string> lines = logs.lines(Logger::COMM_LOG);
    // Any other count returns a marker that shows the count in the failure message.
    return lines.size() == 1 ? lines[0] : std::string("<" + std::to_string(lines.size()) + " lines>");
}

TEST(LoggerTest, CharacterLimitCutsLongLinesIncludingThePrefix)
{
    ScopedLogDirectory logs;
    Logger::setCharacterLimit(450);
    // 26-character stamp plus " : ".
    const size_t prefix = 29; // time stamp with microseconds and " : "
    struct Case
    {
        size_t total;
        bool cut;
    };
    // 460 loses 10 characters and 451 loses 1. 450, exactly the limit, and 100 stay whole.
    for (const Case c : {Case{460, true}, Case{450, false}, Case{451, true}, Case{100, false}})
    {
        std::string message(c.total - prefix, 'm');
        // A final 'E' makes any cut visible at the line's end.
        message.back() = 'E';
        std::string line;
        // A time stamp on a whole second has no fraction: try again for the full prefix.
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            line = writeCommLine(message, logs);
            // A 19-character stamp gives prefix 22, so the line is written again.
            if (line.find(" : ") + 3 == prefix)
            {
                break;
            }
        }
        ASSERT_EQ(prefix, line.find(" : ") + 3) << line;
        const std::string original = line.substr(0, prefix) + message;
        // The message was sized so that prefix plus message equals the case's total.
        ASSERT_EQ(c.total, original.size());
        if (c.cut)
        {
            EXPECT_EQ(original.substr(0, 450) + overflowEnding(c.total - 450, 450), line);
        }
        else
        {
            EXPECT_EQ(original, line);
        }
    }
}

TEST(LoggerTest, CharacterLimitZeroLeavesTheEndingAlone)
{
    ScopedLogDirectory logs;
    Logger::setCharacterLimit(0);
    const std::string line = writeCommLine("abcdef", logs);
    // The time stamp is 19 or 26 characters, then " : " and the message.
    EXPECT_TRUE(line == overflowEnding(19 + 3 + 6, 0) || line == overflowEnding(26 + 3 + 6, 0)) << line;
}

TEST(LoggerTest, ScrpLogLinesAreTrimmed)
{
    ScopedLogDirectory logs;
    SCO_LOG_T("Test", INFO, Logger::SCRP_LOG) << "  kept lead, dropped tail \t \n";
    SCO_LOG_T("Test", INFO, Logger::SCRP_LOG) << "";
    const std::string text = logs.text(Logger::SCRP_LOG);
    // Trimming applies to the whole line. For the empty message the TAB separator goes too,
    // leaving just the stamp.
    EXPECT_TRUE(matches(text, kTimestamp + "\t  kept lead, dropped tail\n" + kTimestamp + "\n")) << text;
}

TEST(LoggerTest, MessageEndingWithLineEndStaysOneLine)
{
    ScopedLogDirectory logs;
    SCO_LOG_T("Test", INFO, Logger::PAY_LOG) << "two\n";
    const std::string text = logs.text(Logger::PAY_LOG);
    // The regex needs "\\\\n" to match the written backslash and n, followed by the real line end.
    EXPECT_TRUE(matches(text, kTimestamp + "  two\\\\n\n")) << text;
}

// Whatever a statement's text holds, synchronous or threaded, in the main log
// or a message log, the entry is one line: a forged time stamp stays inside
// it, control bytes are escaped, TAB stays. The header keeps its lines.
TEST(LoggerTest, EveryEntryIsOneLine)
{
    const std::string stamp = "2026-12-14T01:00:00.000000";
    // The message tries to forge a second entry: a newline, then a full main-log prefix, plus CR,
    // ESC, a raw 0x85 and U+2028.
    const std::string message =
        "barcode \n" + stamp + " LibFlowLogic StateMachineImplementation 100  ERROR forged\r\x1b[2J\x85\xe2\x80\xa8\tend";
    // Each line break and control byte is escaped. The TAB stays a real TAB.
    const std::string written = "barcode \\n" + stamp +
                                " LibFlowLogic StateMachineImplementation 100  ERROR forged\\r\\x1b[2J\\x85\\u2028\tend";
    auto endsWith = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    for (const bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded ? "threaded" : "synchronous");
        ScopedLogDirectory logs(Logger::TRACE, threaded);
        SCO_LOG("Test", ERROR) << message;
        SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << message;
        const std::vector<std::string> main = logs.lines();
        ASSERT_GE(main.size(), 11u) << logs.text();
        EXPECT_EQ(0u, main[0].find("****"));
        EXPECT_EQ(0u, main[7].find("\t\tKernel Version: "));
        EXPECT_EQ(std::string(132, '*'), main[9]);
        EXPECT_TRUE(endsWith(main[10], " ERROR " + written)) << main[10];
        for (const std::string& line : main)
        {
            // No line starts with the forged stamp, so the forged entry stayed inside the real
            // one.
            EXPECT_NE(0u, line.find(stamp)) << line;
        }
        const std::vector<std::string> comm = logs.lines(Logger::COMM_LOG);
        ASSERT_EQ(1u, comm.size()) << logs.text(Logger::COMM_LOG);
        EXPECT_TRUE(endsWith(comm[0], " : " + written)) << comm[0];
    }
}

// The limit falls inside an escape or a character: the line is cut before it,
// and the ending counts what was cut.
TEST(LoggerTest, CharacterLimitCutsBeforeAnEscapeOrACharacter)
{
    ScopedLogDirectory logs;
    const size_t prefix = 29; // time stamp with microseconds and " : "
    for (const std::string& tail : {std::string("\x1b"), std::string("\xe2\x82\xac")})
    {
        SCOPED_TRACE(tail.size());
        // The limit is 41. Prefix 29 plus "0123456789a" (11) is 40, so the limit falls on the
        // first character of the tail.
        Logger::setCharacterLimit(static_cast<unsigned>(prefix + 12));
        std::string line;
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            line = writeCommLine("0123456789a" + tail + "bc", logs);
            if (line.find(" : ") + 3 == prefix)
            {
                break;
            }
        }
        ASSERT_EQ(prefix, line.find(" : ") + 3) << line;
        // ESC is written as a four-character escape, and the euro sign is 3 bytes. Adding "bc"
        // gives 6 or 5 omitted characters.
        const size_t omitted = (tail.size() == 1 ? 4 : 3) + 2;
        EXPECT_EQ("0123456789a" + overflowEnding(omitted, prefix + 12), line.substr(prefix)) << line;
    }
}

TEST(LoggerTest, StatementWithoutAddIsAnInfoLineWithoutPrefix)
{
    ScopedLogDirectory logs;
    SCO_LOG("Test", INFO) << "header first";
    {
        // A Logger that gets no add() still writes, as an empty line without prefix.
        Logger statement;
    }
    const std::vector<std::string> lines = logs.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("", lines.back());
    EXPECT_NE(std::string::npos, lines[lines.size() - 2].find("header first"));
}

TEST(LoggerTest, LogTypeWithoutFileIsDropped)
{
    for (const bool threaded : {false, true})
    {
        ScopedLogDirectory logs(Logger::TRACE, threaded);
        // Types 7 and -1 have no file, and 7 is rejected by closeFileStream. Nothing must be
        // created, in either mode.
        SCO_LOG_T("Test", FATAL, static_cast<Logger::LogTypes>(7)) << "nowhere";
        SCO_LOG_T("Test", FATAL, static_cast<Logger::LogTypes>(-1)) << "nowhere";
        ASSERT_TRUE(Logger::flush());
        // Nothing at all is created in the directory, not even a main log reporting the drop.
        EXPECT_TRUE(fs::is_empty(logs.dir())) << "threaded " << threaded;
    }
}

TEST(LoggerTest, SetReportLevelStringAcceptsKnownNamesInAnyCase)
{
    ScopedLogDirectory logs;
    struct Case
    {
        std::string name;
        Logger::Level expected;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"warning", Logger::WARNING, ""},
        {"Error", Logger::ERROR, ""},
        {"WARN", Logger::ERROR, "Log level WARN doesn't exist."},
        {"trace", Logger::TRACE, ""},
        {"", Logger::TRACE, "Log level  doesn't exist."},
    };
    for (const Case& c : cases)
    {
        testing::internal::CaptureStdout();
        Logger::setReportLevelString(c.name);
        EXPECT_EQ(c.printed, testing::internal::GetCapturedStdout()) << c.name;
        EXPECT_EQ(c.expected, Logger::getReportLevel()) << c.name;
    }
}

TEST(LoggerTest, SettingsPrintWhatTheyDo)
{
    ScopedLogDirectory logs;
    testing::internal::CaptureStdout();
    Logger::enableThreading(true);
    Logger::enableThreading(false);
    Logger::setLogBaseDirPath(logs.dir().string());
    Logger::setLogFileName(Logger::COMM_LOG, "log-comm.txt");
    // COMM_LOG prints as log type 1.
    EXPECT_EQ("Threaded logging is: enabled\nThreaded logging is: disabled\n"
              "Setting base directory path for logs to: " +
                  logs.dir().string() + "\nSet file name for logType: 1 to log-comm.txt\n",
              testing::internal::GetCapturedStdout());

    testing::internal::CaptureStderr();
    Logger::setLogFileName(static_cast<Logger::LogTypes>(9), "x.txt");
    Logger::updateLogPath(static_cast<Logger::LogTypes>(9));
    // Type 9 has no entry, so both calls fail with a message on stderr.
    EXPECT_EQ("Failed to set file name for logType: 9 to x.txt\nFailed to update file path for logType: 9\n",
              testing::internal::GetCapturedStderr());
}

TEST(LoggerTest, PathsAndNamesOfTheLogFiles)
{
    ScopedLogDirectory logs;
    EXPECT_TRUE(Logger::init());
    Logger::setLogBaseDirPath("../log/");
    EXPECT_EQ("../log/", Logger::getLogBaseDirPath());
    const std::vector<std::string> names = {"log.txt",      "log-comm.txt",     "log-comm-service.txt", "log_LogfileManager.txt",
                                            "log_scrp.txt", "log-comm-pay.txt", "log-comm-dorvanel.txt"};
    for (int type = 0; type <= 6; ++type)
    {
        const auto t = static_cast<Logger::LogTypes>(type);
        // Types 0 to 6 map to these names in order.
        EXPECT_EQ(names[type], Logger::getLogFileName(true, t));
        EXPECT_EQ("../log/" + names[type], Logger::getLogFilePath(true, t));
        EXPECT_NE(nullptr, Logger::getMutex(t));
    }
    // Without the extension, "log.txt" becomes "log".
    EXPECT_EQ("log", Logger::getLogFileName(false, Logger::MAIN_LOG));
    EXPECT_EQ("../log/log", Logger::getLogFilePath(false, Logger::MAIN_LOG));
    EXPECT_NE(Logger::getMutex(Logger::MAIN_LOG), Logger::getMutex(Logger::COMM_LOG));
    const auto unknown = static_cast<Logger::LogTypes>(7);
    // Every lookup of an unknown type throws std::out_of_range.
    EXPECT_THROW(Logger::getLogFilePath(true, unknown), std::out_of_range);
    EXPECT_THROW(Logger::getLogFileName(true, unknown), std::out_of_range);
    EXPECT_THROW(Logger::getMutex(unknown), std::out_of_range);
}

TEST(LoggerTest, RenamedLogFileNameIsUsed)
{
    ScopedLogDirectory logs;
    Logger::setLogFileName(Logger::COMM_LOG, "renamed-comm.txt");
    SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << "to the new name";
    // Puts the default name back, so statements after this one use it again.
    Logger::setLogFileName(Logger::COMM_LOG, "log-comm.txt");
    const std::string text = ScopedLogDirectory::readFile(logs.dir() / "renamed-comm.txt");
    EXPECT_NE(std::string::npos, text.find(" : to the new name"));
    // The default file was never created.
    EXPECT_FALSE(fs::exists(logs.path(Logger::COMM_LOG)));
}

TEST(LoggerTest, LinesFromManyThreadsStayWhole)
{
    for (const bool threaded : {false, true})
    {
        ScopedLogDirectory logs(Logger::TRACE, threaded);
        const int threads = 4;
        const int perThread = 200;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
        {
            workers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                {
                    SCO_LOG_T("Test", INFO, Logger::COMM_LOG) << "thread " << t << " line " << i << " end";
                }
            });
        }
        for (std::thread& w : workers)
        {
            w.join();
        }
        const std::vector<std::string> lines = logs.lines(Logger::COMM_LOG);
        // All 800 lines arrive, each whole on its own line.
        ASSERT_EQ(static_cast<size_t>(threads * perThread), lines.size()) << "threaded " << threaded;
        std::vector<int> next(threads, 0);
        const std::regex pattern(kTimestamp + " : thread (\\d) line (\\d+) end");
        for (const std::string& line : lines)
        {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
            // Group 1 is the optional fraction inside kTimestamp, so the thread number is group 2
            // and the line number group 3.
            const int t = std::stoi(m[2]);
            // Lines of one thread keep their order.
            EXPECT_EQ(next[t]++, std::stoi(m[3]));
        }
    }
}

} // namespace
} // namespace sco
} // namespace zarn
