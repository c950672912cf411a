/*
 * Tests the log-file manager, which configures the logger from the LOG settings and hands each log
 * type's file to a file manager. init applies the level, the threading mode and the log folder,
 * creating the folder with mode 0755. start registers each of the seven log types, and the file
 * manager then rotates every oversized file in the logger's folder. Further tests cover a negative
 * check interval, a configured main log path and an empty one, init without configuration, and an
 * extra file registered with its own limits.
 */
#include "LibLogger/Source/LogFileManager.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Source/FileManager.h"
#include "LibLogger/Source/FileManagerControlInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;
using test::FakeConfigurationInterface;
using test::ScopedLogDirectory;
using test::waitFor;

// Stamps made here begin with "2025", so "stem_2" matches a rotated copy of stem. For the stem
// "log", it does not match log_scrp.txt or log_LogfileManager.txt.
bool hasCopy(const fs::path& dir, const std::string& stem)
{
    for (fs::directory_iterator it(dir), end; it != end; ++it)
    {
        const std::string name = it->path().filename().string();
        if (name.compare(0, stem.size() + 2, stem + "_2") == 0)
        {
            return true;
        }
    }
    return false;
}

// Counts overlapping occurrences by searching again from one past each hit; an empty text gives 0.
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    {
        ++n;
    }
    return n;
}

class LogFileManagerTest : public testing::Test
{
protected:
    LogFileManagerTest()
    {
        m_configuration.set("LOG", "LOG_LEVEL", "TRACE");
        m_configuration.set("LOG", "THREADED", "1");
        m_configuration.set("LOG", "CHECK_INTERVAL_MINUTES", "0");
        m_configuration.set("LOG", "MAX_FILE_SIZE", "300");
        m_configuration.set("LOG", "MIN_AVAILABLE_DISC_SPACE", "0");
        m_environment.passPeriod = std::chrono::milliseconds(10);
        auto counter = std::make_shared<std::atomic<int>>(0);
        // Gives "20250101T100000", then "20250101T100001", and so on, a distinct stamp on each
        // call.
        m_environment.rotationTimestamp = [counter] { return "20250101T" + std::to_string(100000 + (*counter)++); };
    }

    ScopedLogDirectory m_logs;
    FakeConfigurationInterface m_configuration;
    FileManagerEnvironment m_environment;
};

// Runs two passes, one with threaded writing and one with synchronous writing. A second init and a
// second start must change nothing. Each 400-character line exceeds the 300-byte limit, so every
// log type must get a copy. After each pass the folder is renamed, so the next init must create it
// again.
TEST_F(LogFileManagerTest, EveryLogTypeIsRotatedInTheLoggersOwnFolder)
{
    // The folder does not exist yet: init makes it.
    const fs::path folder = m_logs.dir() / "log";
    Logger::setLogBaseDirPath(folder.string());

    for (int pass = 0; pass < 2; ++pass)
    {
        // Threaded writers in the first pass, synchronous writes in the second.
        m_configuration.set("LOG", "THREADED", pass == 0 ? "1" : "0");
        LogFileManager manager(m_environment);
        EXPECT_EQ("LogFileManager", manager.getName());
        manager.setConfigurationInterface(&m_configuration);
        ASSERT_TRUE(manager.init());
        ASSERT_TRUE(manager.init());
        EXPECT_EQ(pass == 0, Logger::isThreadingEnabled());
        EXPECT_EQ(Logger::TRACE, Logger::getReportLevel());
        struct stat info{};
        ASSERT_EQ(0, ::stat(folder.string().c_str(), &info));
        EXPECT_EQ(0755u, info.st_mode & 0777);
        // The main log's path without its extension.
        EXPECT_EQ((folder / "log").string(), manager.getLogFileName());

        manager.start();
        manager.start(); // started: nothing more is registered
        for (int type = Logger::MAIN_LOG; type <= Logger::DORVANEL_LOG; ++type)
        {
            SCO_LOG_T("Test", INFO, static_cast<Logger::LogTypes>(type)) << std::string(400, 'y');
        }
        for (int type = Logger::MAIN_LOG; type <= Logger::DORVANEL_LOG; ++type)
        {
            const std::string stem = Logger::getLogFileName(false, static_cast<Logger::LogTypes>(type));
            EXPECT_TRUE(waitFor([&] { return hasCopy(folder, stem); })) << stem;
        }
        manager.stop();
        manager.stop();
        // Keep this pass's files apart from the next pass's.
        ASSERT_TRUE(Logger::flush());
        ScopedLogDirectory::closeFiles();
        fs::rename(folder, m_logs.dir() / ("pass" + std::to_string(pass)));
    }

    // The main log of both passes, rotated copies included.
    std::string all;
    for (const char* dir : {"pass0", "pass1"})
    {
        for (fs::directory_iterator it(m_logs.dir() / dir), end; it != end; ++it)
        {
            const std::string name = it->path().filename().string();
            if (name == "log.txt" || name.compare(0, 5, "log_2") == 0)
            {
                all += ScopedLogDirectory::readFile(it->path());
            }
        }
    }
    // The search covers the main log and its rotated copies from both passes, since rotation can
    // move a registration line into a copy. Each of the seven log types is registered once per
    // pass, although start is called twice: 7 × 2 = 14.
    EXPECT_EQ(2u, count(all, "Add file to file manager: " + (folder / "log.txt").string() + "\n"));
    EXPECT_EQ(2u, count(all, "Add file to file manager: " + (folder / "log-comm-dorvanel.txt").string() + "\n"));
    EXPECT_EQ(14u, count(all, "Add file to file manager: "));
    EXPECT_EQ(2u, count(all, "CHECK_INTERVAL_MINUTES 0 is below 1, using 1"));
    EXPECT_EQ(4u, count(all, "Stopping LogFileManager: m_workerThread.join() finished"));
}

// A negative interval reads as a large unsigned one: only the pass numbered 0
// checks, and that first pass already knows every log file.
TEST_F(LogFileManagerTest, NegativeIntervalChecksOnlyTheFirstPassWhichKnowsEveryFile)
{
    // The pass count is shared by the whole process, so this test runs only while no other test
    // has started passes yet.
    if (FileManager::passesSoFar() != 0)
    {
        GTEST_SKIP() << "another test of this process has moved the pass count on";
    }
    m_configuration.set("LOG", "CHECK_INTERVAL_MINUTES", "-5");
    m_configuration.set("LOG", "THREADED", "0");
    const fs::path folder = m_logs.dir() / "log";
    Logger::setLogBaseDirPath(folder.string());
    LogFileManager manager(m_environment);
    manager.setConfigurationInterface(&m_configuration);
    ASSERT_TRUE(manager.init());
    SCO_LOG_T("Test", INFO, Logger::SCRP_LOG) << std::string(400, 'y');

    manager.start();
    EXPECT_TRUE(waitFor([&] { return hasCopy(folder, "log_scrp"); }));
    SCO_LOG_T("Test", INFO, Logger::SCRP_LOG) << std::string(400, 'z');
    // Many passes later the grown file is still not rotated again.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // More than five passes at 10 ms each show that the thread kept checking while the grown file
    // stayed unrotated.
    EXPECT_GT(FileManager::passesSoFar(), 5u);
    manager.stop();
    int copies = 0;
    for (fs::directory_iterator it(folder), end; it != end; ++it)
    {
        copies += it->path().filename().string().compare(0, 10, "log_scrp_2") == 0 ? 1 : 0;
    }
    EXPECT_EQ(1, copies);
}

// LOG_FILE_UNIX replaces the main log's path. A 500-byte file there exceeds the 300-byte limit and
// must get a copy named custom_<stamp>.log.
TEST_F(LogFileManagerTest, ConfiguredMainLogPathIsManagedAsTheMainLog)
{
    const fs::path custom = m_logs.dir() / "custom.log";
    m_configuration.set("LOG", "LOG_FILE_UNIX", custom.string());
    LogFileManager manager(m_environment);
    manager.setConfigurationInterface(&m_configuration);
    ASSERT_TRUE(manager.init());
    EXPECT_EQ((m_logs.dir() / "custom").string(), manager.getLogFileName());
    manager.start();
    {
        std::ofstream out(custom.string());
        out << std::string(500, 'z');
    }
    EXPECT_TRUE(waitFor([&] { return hasCopy(m_logs.dir(), "custom"); }));
    manager.stop();
}

// An empty value keeps the logger's own main log path.
TEST_F(LogFileManagerTest, EmptyMainLogPathKeepsTheLoggersOne)
{
    m_configuration.set("LOG", "LOG_FILE_UNIX", "");
    LogFileManager manager(m_environment);
    manager.setConfigurationInterface(&m_configuration);
    ASSERT_TRUE(manager.init());
    EXPECT_EQ((m_logs.dir() / "log").string(), manager.getLogFileName());
}

// init fails without a configuration interface, both with and without an argument. Once the
// interface is set, init("QB") succeeds. A file registered through the control interface is
// rotated by its own 40-byte limit.
TEST_F(LogFileManagerTest, InitFailsWithoutConfigurationAndFurtherFilesCanBeRegistered)
{
    LogFileManager manager(m_environment);
    EXPECT_FALSE(manager.init());
    EXPECT_FALSE(manager.init("QB"));

    manager.setConfigurationInterface(&m_configuration);
    ASSERT_TRUE(manager.init("QB"));
    manager.start();
    const fs::path extra = m_logs.dir() / "extra.dat";
    {
        std::ofstream out(extra.string());
        out << std::string(50, 'e');
    }
    // Own limits: rotated at 40 bytes whatever MAX_FILE_SIZE says.
    manager.getFileManagerControlInterface()->addFile(extra.string(), nullptr, 40, 1u << 20, 0, Logger::SCRP_LOG);
    EXPECT_TRUE(waitFor([&] { return hasCopy(m_logs.dir(), "extra"); }));
    manager.stop();
}

} // namespace
} // namespace sco
} // namespace zarn
