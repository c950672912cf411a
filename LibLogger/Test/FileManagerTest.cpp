/*
 * Tests the file manager's storage checks against real files in a scratch log folder, then its
 * background threads. The checks cover size-based rotation to a timestamped copy, which files
 * count as candidates, deletion of the oldest copies when the total size or free disk space is
 * short, and the handling of errors. Most tests call manageFileStorage directly with a record
 * built here. They pass a FileManagerEnvironment whose free-space query and rotation stamp are
 * replaced, so the results depend on neither the clock nor the disk. Results are read from
 * directory listings and from the file-manager log, whose messages are searched by position to
 * check their order.
 */
#include "LibLogger/Source/FileManager.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;
using test::FakeConfigurationInterface;
using test::ScopedLogDirectory;
using test::waitFor;

// Stands for an unlimited file size, total size or free space. It is a quarter of the uint64
// range, so adding it to the few hundred bytes used here cannot wrap.
const uint64_t kLarge = std::numeric_limits<uint64_t>::max() / 4;
const std::string kHeaderStart = std::string(60, '*') + " LOG_HEADER " + std::string(60, '*');

// Creates or truncates the file to exactly size bytes of 'x'; a size of 0 leaves an empty file.
// Binary mode keeps the byte count equal to the file size the manager measures.
void writeFile(const fs::path& path, size_t size)
{
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out << std::string(size, 'x');
}

// Collects the bare names of every entry in dir, files and folders alike, in sorted order. The
// directory iterator throws if dir does not exist.
std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (fs::directory_iterator it(dir), end; it != end; ++it)
    {
        names.insert(it->path().filename().string());
    }
    return names;
}

// Builds the record that manageFileStorage takes. The tests pass a null mutex for files that the
// logger does not write.
FileManager::FileManagerInfo record(const fs::path& path, boost::mutex* mutex, uint64_t maxFileSize,
                                    uint64_t maxTotalFileSize, Logger::LogTypes logType)
{
    FileManager::FileManagerInfo info;
    info.path = path;
    info.mutex = mutex;
    info.maxFileSize = maxFileSize;
    info.maxTotalFileSize = maxTotalFileSize;
    info.logType = logType;
    return info;
}

// Returns an environment with unlimited free space and a fixed rotation stamp, so every rotation
// names its copy <stem>_20250303T140509<extension>.
FileManagerEnvironment plenty(const std::string& stamp = "20250303T140509")
{
    FileManagerEnvironment environment;
    environment.availableSpace = [](const std::string&) { return kLarge; };
    environment.rotationTimestamp = [stamp] { return stamp; };
    return environment;
}

// Position of the text in the file manager's own log, or npos.
size_t at(const std::string& log, const std::string& text)
{
    return log.find(text);
}

// Runs once with synchronous writing and once with threaded writing. The main log is flushed,
// measured, and then checked with a 100-byte limit, so the file must be rotated. Its old text must
// then be only in the copy. The next statement must start a new file with the header. The
// file-manager log must report, in this order, that the limit was exceeded, that the stream is
// being closed, that it was closed, and that the file was renamed.
TEST(FileManagerCheckTest, MainLogOverItsLimitIsRotatedAndTheNextLineStartsAFreshFile)
{
    for (const bool threaded : {false, true})
    {
        ScopedLogDirectory logs(Logger::TRACE, threaded);
        SCO_LOG("Test", INFO) << "before rotation";
        // Puts every queued line on disk, so that file_size counts it and the rotation moves it.
        ASSERT_TRUE(Logger::flush());
        const fs::path current = logs.path();
        const uint64_t size = fs::file_size(current);
        ASSERT_GT(size, 100u);

        FileManager manager(plenty());
        // The logger's own mutex for the main log is handed over, so the manager can close the
        // logger's stream before renaming the file.
        manager.manageFileStorage(record(current, Logger::getMutex(Logger::MAIN_LOG), 100, kLarge, Logger::MAIN_LOG));

        const fs::path rotated = logs.dir() / "log_20250303T140509.txt";
        ASSERT_TRUE(fs::exists(rotated)) << threaded;
        // (With threaded writing the logger's own notices may start the new file at once.)
        EXPECT_EQ(std::string::npos, ScopedLogDirectory::readFile(current).find("before rotation"));
        EXPECT_NE(std::string::npos, ScopedLogDirectory::readFile(rotated).find("before rotation"));

        // The logger's stream was closed by the rotation, so this statement reopens the path. The
        // resulting file must begin with the header and hold only the new line.
        SCO_LOG("Test", INFO) << "after rotation";
        const std::vector<std::string> fresh = logs.lines();
        ASSERT_FALSE(fresh.empty());
        EXPECT_EQ(kHeaderStart, fresh[0]) << threaded;
        EXPECT_GE(ScopedLogDirectory::find(fresh, "after rotation"), 1);
        EXPECT_EQ(-1, ScopedLogDirectory::find(fresh, "before rotation"));

        const std::string log = logs.text(Logger::FILE_MANAGER_LOG);
        const std::string quotedPath = "\"" + current.string() + "\"";
        // Built from the measured size. For example, a 230-byte file gives "Current file size
        // (230) bytes exceeds configured max limit (100) bytes".
        const size_t exceeds = at(log, "TRACE Current file size (" + std::to_string(size) +
                                           ") bytes exceeds configured max limit (100) bytes");
        const size_t closing = at(log, "Closing filestream to: " + quotedPath + " before renaming");
        const size_t closed = at(log, "Successfully closed filestream to: " + quotedPath);
        const size_t renamed = at(log, "Current file renamed to " + rotated.string());
        // Only the last message is asserted to be present. If an earlier one were missing, its
        // position would be npos, the largest size_t, and the EXPECT_LT below would fail.
        ASSERT_NE(std::string::npos, renamed) << log;
        EXPECT_LT(exceeds, closing);
        EXPECT_LT(closing, closed);
        EXPECT_LT(closed, renamed);
    }
}

// Leaves rotationTimestamp unset, so the manager makes its own stamp. The call is bracketed by the
// local time before and after it, in the same fixed-width ISO form (for example
// "20250303T140509"). Because that form sorts as a string in time order, the copy's stamp must lie
// between the two readings. Exactly one copy must exist, and the current file must be gone.
TEST(FileManagerCheckTest, RotationNameIsTheLocalTimeToTheSecond)
{
    ScopedLogDirectory logs;
    const fs::path current = logs.dir() / "app.log";
    writeFile(current, 10);
    FileManagerEnvironment environment;
    environment.availableSpace = [](const std::string&) { return kLarge; };
    FileManager manager(environment);

    const std::string before = boost::posix_time::to_iso_string(boost::posix_time::second_clock::local_time());
    // A 10-byte file against a 10-byte limit, so it rotates: an equal size is enough (see
    // RotationBySize).
    manager.manageFileStorage(record(current, nullptr, 10, kLarge, Logger::SCRP_LOG));
    const std::string after = boost::posix_time::to_iso_string(boost::posix_time::second_clock::local_time());

    std::vector<std::string> copies;
    for (const std::string& name : namesIn(logs.dir()))
    {
        std::smatch match;
        if (std::regex_match(name, match, std::regex(R"(app_(\d{8}T\d{6})\.log)")))
        {
            EXPECT_LE(before, match[1].str());
            EXPECT_GE(after, match[1].str());
            copies.push_back(name);
        }
    }
    EXPECT_EQ(1u, copies.size());
    EXPECT_FALSE(fs::exists(current));
}

TEST(FileManagerCheckTest, RotationBySize)
{
    struct Case
    {
        size_t size;
        uint64_t maxFileSize;
        bool copyExists; // a copy of the same second is there already
        // Whether the current file is expected to be renamed to the copy.
        bool rotated;
    };
    // A file rotates once its size reaches the limit, so a 0-byte limit rotates even an empty
    // file, and 9 bytes against 10 does not rotate. When a copy with the same stamp exists
    // already, both files stay as they are and a warning is logged.
    const std::vector<Case> cases = {
        {10, 10, false, true}, // equal size rotates
        {0, 0, false, true},   // limit 0 rotates even an empty file
        {9, 10, false, false},
        {50, 10, true, false}, // never replaces an existing copy
    };
    ScopedLogDirectory logs;
    for (const Case& c : cases)
    {
        // Each case gets its own folder, named by its index in the vector (&c - &cases[0]), so
        // copies made by one case never meet another case's files.
        const fs::path dir = logs.dir() / ("case" + std::to_string(&c - &cases[0]));
        fs::create_directories(dir);
        const fs::path current = dir / "data.txt";
        const fs::path copy = dir / "data_20250303T140509.txt";
        writeFile(current, c.size);
        if (c.copyExists)
        {
            writeFile(copy, 3);
        }
        FileManager manager(plenty());
        manager.manageFileStorage(record(current, nullptr, c.maxFileSize, kLarge, Logger::SCRP_LOG));

        // A rotated file no longer exists at its path, because nothing here writes to it again.
        EXPECT_EQ(!c.rotated, fs::exists(current)) << c.size << "/" << c.maxFileSize;
        ASSERT_EQ(c.rotated || c.copyExists, fs::exists(copy));
        if (fs::exists(copy))
        {
            // The copy's size shows which file it is: c.size bytes for the renamed current file,
            // or 3 bytes for the older copy that was left untouched.
            EXPECT_EQ(c.copyExists ? 3u : c.size, fs::file_size(copy));
        }
        const std::string log = logs.text(Logger::FILE_MANAGER_LOG);
        // The "continue" message is checked only for the case where neither a rotation nor a clash
        // happened.
        if (!c.rotated && !c.copyExists)
        {
            EXPECT_NE(std::string::npos, at(log, "Continue using current file: " + current.string()));
        }
        if (c.copyExists)
        {
            EXPECT_NE(std::string::npos, at(log, "WARN  Rotated file \"" + copy.string() + "\" already exists"));
        }
    }
}

// The expected candidates are the current file plus the names made of "log_" and digits, with or
// without ".txt". These are returned as absolute paths in name order ('.' sorts before '_').
// Excluded are "log_" followed by letters, other prefixes, log.txt.bak, other.txt, and a folder
// named like a copy.
TEST(FileManagerCheckTest, OnlyTheCurrentFileAndItsRotatedCopiesAreCandidates)
{
    ScopedLogDirectory logs;
    const fs::path dir = logs.dir() / "files";
    fs::create_directories(dir);
    for (const char* name : {"log.txt", "log_20240101T000000.txt", "log_1.txt", "log_9", "log_backup.txt",
                             "mylog_1.txt", "xlog_2.txt", "log_LogfileManager.txt", "log.txt.bak", "other.txt"})
    {
        writeFile(dir / name, 1);
    }
    fs::create_directories(dir / "log_5.txt"); // not a regular file

    FileManager manager;
    std::vector<fs::path> candidates;
    manager.getFilesSorted(dir / "log.txt", candidates);
    std::vector<std::string> names;
    for (const fs::path& candidate : candidates)
    {
        EXPECT_TRUE(candidate.is_absolute());
        names.push_back(candidate.filename().string());
    }
    EXPECT_EQ((std::vector<std::string>{"log.txt", "log_1.txt", "log_20240101T000000.txt", "log_9"}), names);
    // A candidate without an extension is still reported as found in the file-manager log.
    EXPECT_NE(std::string::npos, at(logs.text(Logger::FILE_MANAGER_LOG), "Found file: log_9"));

    candidates.clear();
    // A folder that does not exist gives no candidates, and the call must not throw.
    manager.getFilesSorted(logs.dir() / "missing" / "log.txt", candidates);
    EXPECT_TRUE(candidates.empty());
}

// The three candidates add up to 900 bytes. A total limit of 600 means 300 bytes must be freed, so
// the older copy goes. A limit of 100 means 800, so both copies go. A limit of 50 means 850, and
// the copies give only 800, so the current file goes too. For free space, 1000 available against a
// minimum of 1000 is enough. 400 available means 600 must be freed: 300 then 800 deleted, keeping
// the current file. 100 available means 900, so everything goes.
TEST(FileManagerCheckTest, LimitsDeleteOldestCopiesFirstThenTheCurrentFile)
{
    struct Case
    {
        uint64_t maxTotal;
        uint64_t minAvailable;
        uint64_t available;
        std::set<std::string> remaining;
        std::vector<std::string> logged;
    };
    const std::string older = "data_20240101T000000.txt"; // 300 bytes
    const std::string newer = "data_20240102T000000.txt"; // 500 bytes
    const std::string current = "data.txt";               // 100 bytes
    const std::vector<Case> cases = {
        {900, 0, 1000, {older, newer, current}, {"Total file storage size (900) bytes is below configured limit (900) bytes"}},
        {600, 0, 1000, {newer, current},
         {"Total file storage size (900) bytes exceeds configured limit (600) bytes", "Need to free 300 bytes",
          "Deleting file: \"" + older + "\"", "Total bytes deleted 300"}},
        {100, 0, 1000, {current}, {"Need to free 800 bytes", "Total bytes deleted 800"}},
        {50, 0, 1000, {}, {"Need to free 850 bytes", "also deleted", "Continue using current file: "}},
        {kLarge, 1000, 1000, {older, newer, current},
         {"Avaliable disk space (1000) bytes is greater than configured min limit (1000) bytes"}},
        {kLarge, 1000, 400, {current},
         {"Available disk space is 400 bytes",
          "Avaliable disk space (400) bytes is less than configured min limit (1000) bytes",
          "New size to free is 600 bytes"}},
        {kLarge, 1000, 100, {}, {"New size to free is 900 bytes"}},
        {600, 1000, 400, {current}, {"Need to free 300 bytes", "New size to free is 600 bytes"}},
    };
    ScopedLogDirectory logs;
    int index = 0;
    for (const Case& c : cases)
    {
        const fs::path dir = logs.dir() / ("case" + std::to_string(index++));
        fs::create_directories(dir);
        writeFile(dir / older, 300);
        writeFile(dir / newer, 500);
        writeFile(dir / current, 100);
        // A 1000-byte file that is not a candidate. It is added to every expected set, so it is
        // never counted in the 900 bytes and never deleted.
        writeFile(dir / "data_backup.txt", 1000);

        FakeConfigurationInterface configuration;
        // init reads MIN_AVAILABLE_DISC_SPACE from the configuration. That is why the interface is
        // set and init is called before manageFileStorage.
        configuration.set("LOG", "MIN_AVAILABLE_DISC_SPACE", std::to_string(c.minAvailable));
        FileManagerEnvironment environment = plenty();
        const uint64_t available = c.available;
        environment.availableSpace = [available](const std::string&) { return available; };
        FileManager manager(environment);
        manager.setConfigurationInterface(&configuration);
        ASSERT_TRUE(manager.init());
        // An unlimited maximum file size means no rotation, so only the total-size and free-space
        // rules act.
        manager.manageFileStorage(record(dir / current, nullptr, kLarge, c.maxTotal, Logger::SCRP_LOG));

        std::set<std::string> expected = c.remaining;
        expected.insert("data_backup.txt");
        EXPECT_EQ(expected, namesIn(dir)) << "case " << index - 1;
        const std::string log = logs.text(Logger::FILE_MANAGER_LOG);
        for (const std::string& text : c.logged)
        {
            EXPECT_NE(std::string::npos, log.find(text)) << "case " << index - 1 << ": " << text;
        }
        // Each case reads only its own lines.
        fs::remove(logs.path(Logger::FILE_MANAGER_LOG));
    }
}

// Uses the real free-space query with a minimum of kLarge, so everything deletable must go. The
// copies are deleted oldest first (300 bytes, then 800 in total). Then the logger's stream to
// log.txt is closed and the file is deleted. Files that are not candidates stay.
TEST(FileManagerCheckTest, FreeSpaceBelowTheRealOneDeletesCopiesOldestFirstThenTheMainLog)
{
    ScopedLogDirectory logs(Logger::TRACE, true);
    // One flushed line, so log.txt exists with content before the check.
    SCO_LOG("Test", INFO) << "current line";
    ASSERT_TRUE(Logger::flush());
    writeFile(logs.dir() / "log_20240101T000000.txt", 300);
    writeFile(logs.dir() / "log_20240102T000000.txt", 500);
    for (const char* name : {"log_backup.txt", "mylog_1.txt", "xlog_2.txt"})
    {
        writeFile(logs.dir() / name, 10);
    }

    // Above the real free space of any disk here.
    const uint64_t minAvailable = kLarge;
    FakeConfigurationInterface configuration;
    configuration.set("LOG", "MIN_AVAILABLE_DISC_SPACE", std::to_string(minAvailable));
    FileManager manager; // the real free-space query
    manager.setConfigurationInterface(&configuration);
    ASSERT_TRUE(manager.init());
    const fs::path current = logs.path();
    manager.manageFileStorage(record(current, Logger::getMutex(Logger::MAIN_LOG), kLarge, kLarge, Logger::MAIN_LOG));

    const std::set<std::string> left = namesIn(logs.dir());
    EXPECT_EQ(0u, left.count("log_20240101T000000.txt"));
    EXPECT_EQ(0u, left.count("log_20240102T000000.txt"));
    // log.txt was deleted; the logger's notices may have started a new one since.
    for (const char* name : {"log_backup.txt", "mylog_1.txt", "xlog_2.txt"})
    {
        EXPECT_EQ(1u, left.count(name)) << name;
    }

    const std::string log = logs.text(Logger::FILE_MANAGER_LOG);
    const std::string quotedPath = "\"" + current.string() + "\"";
    const std::vector<std::string> inOrder = {
        "bytes is less than configured min limit (" + std::to_string(minAvailable) + ") bytes",
        "New size to free is ",
        "Deleting file: \"log_20240101T000000.txt\"",
        "Total bytes deleted 300",
        "Deleting file: \"log_20240102T000000.txt\"",
        "Total bytes deleted 800",
        "Closing filestream to: " + quotedPath + " before deleting",
        "Successfully closed filestream to: " + quotedPath,
        "Current file " + quotedPath + " also deleted",
        "Continue using current file: " + current.string(),
    };
    // Each search starts where the previous text was found, so the texts must appear in the listed
    // order.
    size_t last = 0;
    for (const std::string& text : inOrder)
    {
        const size_t found = log.find(text, last);
        ASSERT_NE(std::string::npos, found) << text << "\n" << log;
        last = found;
    }

    // The main log was deleted, so this statement reopens it. The new file must begin with the
    // header and must not contain the old line.
    SCO_LOG("Test", INFO) << "next line";
    const std::vector<std::string> fresh = logs.lines();
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(kHeaderStart, fresh[0]);
    EXPECT_GE(ScopedLogDirectory::find(fresh, "next line"), 1);
    EXPECT_EQ(-1, ScopedLogDirectory::find(fresh, "current line"));
}

// A file in a missing folder, checked with a 0-byte limit. The real free-space query of that
// folder must produce the file-system error message with its code. A std::runtime_error thrown by
// the injected query must produce the generic message instead. In both cases the mutex that was
// passed in must be free again afterwards.
TEST(FileManagerCheckTest, ErrorsEndTheCheckOfOneFileAndReleaseItsMutex)
{
    struct Case
    {
        std::string what;
        std::function<uint64_t(const std::string&)> availableSpace; // empty: the real query
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"real space query of a missing folder", {}, "ERROR Exception while managing files. Code: "},
        {"a failure that is no file-system error",
         [](const std::string&) -> uint64_t { throw std::runtime_error("clock broke"); },
         "ERROR Unexpected exception caught while managing "},
    };
    for (const Case& c : cases)
    {
        ScopedLogDirectory logs;
        boost::mutex mutex;
        FileManagerEnvironment environment = plenty();
        // Replaces the stub from plenty(); an empty function selects the real query.
        environment.availableSpace = c.availableSpace;
        FileManager manager(environment);
        manager.manageFileStorage(record(logs.dir() / "missing" / "log.txt", &mutex, 0, kLarge, Logger::SCRP_LOG));
        EXPECT_NE(std::string::npos, logs.text(Logger::FILE_MANAGER_LOG).find(c.logged)) << c.what;
        // try_lock succeeds only if the manager did not keep the mutex locked on its error path.
        EXPECT_TRUE(mutex.try_lock()) << c.what;
        mutex.unlock();
    }
}

// A stubbed free space of 10 against a minimum of 1000, on a missing folder. The total size counts
// as 0 and the current file is still reported as deleted, without any ERROR line.
TEST(FileManagerCheckTest, MissingFolderWithShortDiskStillRemovesTheCurrentFile)
{
    ScopedLogDirectory logs;
    FakeConfigurationInterface configuration;
    configuration.set("LOG", "MIN_AVAILABLE_DISC_SPACE", "1000");
    FileManagerEnvironment environment = plenty();
    environment.availableSpace = [](const std::string&) { return uint64_t(10); };
    FileManager manager(environment);
    manager.setConfigurationInterface(&configuration);
    ASSERT_TRUE(manager.init());
    const fs::path current = logs.dir() / "missing" / "log.txt";
    manager.manageFileStorage(record(current, nullptr, kLarge, kLarge, Logger::SCRP_LOG));
    const std::string log = logs.text(Logger::FILE_MANAGER_LOG);
    EXPECT_NE(std::string::npos, log.find("Total file storage size (0) bytes is below configured limit"));
    EXPECT_NE(std::string::npos, log.find("Current file \"" + current.string() + "\" also deleted"));
    EXPECT_NE(std::string::npos, log.find("Continue using current file: " + current.string()));
    EXPECT_EQ(std::string::npos, log.find("ERROR"));
}

// Fixture for the background threads. It sets interval 0 (expected to be raised to 1 with a
// warning), a 10-byte file limit, no free-space minimum, and 5 ms passes.
class FileManagerThreadTest : public testing::Test
{
protected:
    FileManagerThreadTest()
    {
        m_configuration.set("LOG", "CHECK_INTERVAL_MINUTES", "0");
        m_configuration.set("LOG", "MAX_FILE_SIZE", "10");
        m_configuration.set("LOG", "MIN_AVAILABLE_DISC_SPACE", "0");
        m_environment.passPeriod = std::chrono::milliseconds(5);
        m_environment.availableSpace = [](const std::string&) { return kLarge; };
        // Distinct names, so no rotation waits for the next second.
        auto counter = std::make_shared<std::atomic<int>>(0);
        m_environment.rotationTimestamp = [counter] {
            // The shared counter gives "20250101T000010" on the first call, then ...11, up to
            // ...59. The sequence repeats after 50 calls, so each copy within a run gets its own
            // name.
            return "20250101T0000" + std::to_string(10 + (*counter)++ % 50);
        };
    }

    // Counts the names that begin with stem + "_", which are the rotated copies of stem.log.
    size_t copiesOf(const std::string& stem)
    {
        size_t count = 0;
        for (const std::string& name : namesIn(m_logs.dir()))
        {
            count += name.compare(0, stem.size() + 1, stem + "_") == 0 ? 1 : 0;
        }
        return count;
    }

    ScopedLogDirectory m_logs;
    FakeConfigurationInterface m_configuration;
    FileManagerEnvironment m_environment;
};

// Two managers, each started and stopped twice. Each run registers a fresh 20-byte file, over the
// 10-byte limit, and waits for a copy. It then rewrites the file and waits for a second copy,
// which shows that registered files are checked again in later passes. The main log must contain
// the interval warning, the thread start notices, and the stop steps in order.
TEST_F(FileManagerThreadTest, RegisteredFilesAreCheckedEveryPassAndBothThreadsStop)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        FileManager manager(m_environment);
        manager.setConfigurationInterface(&m_configuration);
        ASSERT_TRUE(manager.init());
        // On one object twice, as on a new one.
        for (int run = 0; run < 2; ++run)
        {
            manager.start();
            const std::string stem = "app" + std::to_string(pass) + std::to_string(run);
            writeFile(m_logs.dir() / (stem + ".log"), 20);
            manager.addFile((m_logs.dir() / (stem + ".log")).string(), nullptr, Logger::SCRP_LOG);
            ASSERT_TRUE(waitFor([&] { return copiesOf(stem) == 1; })) << stem;
            writeFile(m_logs.dir() / (stem + ".log"), 20);
            ASSERT_TRUE(waitFor([&] { return copiesOf(stem) == 2; })) << stem;
            manager.stop();
        }
    }
    const std::string log = m_logs.text();
    EXPECT_NE(std::string::npos, log.find("WARN  CHECK_INTERVAL_MINUTES 0 is below 1, using 1"));
    // The threads log their start in their own time.
    EXPECT_NE(std::string::npos, log.find("Worker service thread started"));
    EXPECT_NE(std::string::npos, log.find("Starting file manager thread"));
    // Only the first run's registration (app00) is searched for, and the stop steps are sought
    // after it, so they are matched to the first stop.
    const std::vector<std::string> inOrder = {
        "Starting File Manager", "File Manager started",
        "Add file to file manager: " + (m_logs.dir() / "app00.log").string(), "Stopping FileManager",
        "Stopping FileManager: ioService.stop() finished", "Stopping FileManager: work.reset() finished",
        "Stopping FileManager: m_workerThread.interrupt() finished",
        "Stopping FileManager: m_workerThread.join() finished",
        "Stopping FileManager: m_fileManagerThread.interrupt() finished", "Stopped file manager",
        "Stopping FileManager: m_fileManagerThread.join() finished", "FileManager stopped"};
    size_t last = 0;
    for (const std::string& text : inOrder)
    {
        const size_t found = log.find(text, last);
        ASSERT_NE(std::string::npos, found) << text;
        last = found;
    }
    EXPECT_NE(std::string::npos, m_logs.text(Logger::FILE_MANAGER_LOG).find("Manage file storage for "));
}

// A path ending in "/" has no file name and must be refused with an ERROR. The manager then leaves
// scope while it is still started.
TEST_F(FileManagerThreadTest, PathWithoutFileNameIsRefusedAndDestructionStopsTheThreads)
{
    FileManager manager(m_environment);
    manager.setConfigurationInterface(&m_configuration);
    ASSERT_TRUE(manager.init());
    manager.start();
    manager.addFile(m_logs.dir().string() + "/", nullptr, Logger::SCRP_LOG);
    EXPECT_NE(std::string::npos, m_logs.text().find("ERROR Refused to manage a path without a file name: "));
    // No stop: the destructor must not leave joinable threads behind.
}

// init fails when no configuration interface is set and logs why. stop on a manager that was never
// started must still return.
TEST(FileManagerInitTest, WithoutConfigurationInitFails)
{
    ScopedLogDirectory logs;
    FileManager manager;
    EXPECT_FALSE(manager.init());
    EXPECT_NE(std::string::npos, logs.text().find("ERROR Configuration interface is set to NULL"));
    manager.stop(); // never started: nothing to join
}

} // namespace
} // namespace sco
} // namespace zarn
