/*
 * Google tests of ConfigurationFile, each run in its own TestFolder, that pin down how INI lines
 * are parsed and logged, how a save orders, encodes and replaces a file, how loads treat pipes and
 * missing files, how an append renumbers X_ keys, and when the write-back thread starts. Most
 * tests fill a store through setConfigValue with an empty path and persist false, so only the
 * in-memory table changes before the call under test.
 */
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "LibConfiguration/Source/ConfigurationFile.h"
#include "LibConfiguration/Test/TestFolder.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using test::TestFolder;

std::string valueOf(ConfigurationFile& store, const std::string& section, const std::string& key)
{
    // The starting text is what comes back if getConfigValue leaves value unwritten, which keeps
    // an absent key apart from a stored empty one such as "d=".
    std::string value = "<missing>";
    store.getConfigValue(section, key, value);
    return value;
}

TEST(ConfigurationFileTest, ReadsLinesByTheIniRules)
{
    TestFolder folder;
    const std::string path = folder.cfg() + "rules.ini";
    TestFolder::write(path,
                      "early=dropped\r\n"
                      "   [S1]  \t\r\n"
                      "  a=1  \r\n"
                      "b =x=y\r\n"
                      "#c=3\r\n"
                      "# a comment\r\n"
                      "=nokey\r\n"
                      "d=\r\n"
                      "[Empty]\n"
                      "[S 2]\n"
                      "a=first\n"
                      "[broken\n"
                      "a=second\n"
                      "[]\n"
                      "lost=1");
    ConfigurationFile store;
    ASSERT_TRUE(store.loadFile(path, false));

    // A key before any section header is dropped and logged rather than filed under an empty
    // section.
    EXPECT_FALSE(store.keyExists("", "early"));
    // The line's leading blanks are trimmed, but the value keeps its trailing spaces.
    EXPECT_EQ("1  ", valueOf(store, "S1", "a"));
    // The line splits at the first '=', and the blank before it stays part of the key, so "b"
    // alone is not found.
    EXPECT_EQ("x=y", valueOf(store, "S1", "b "));
    EXPECT_FALSE(store.keyExists("S1", "b"));
    // A '#' line holding '=' is read as a key named with the '#'; "# a comment", which has none,
    // is only logged as a comment.
    EXPECT_EQ("3", valueOf(store, "S1", "#c"));
    EXPECT_EQ("", valueOf(store, "S1", "d"));
    EXPECT_FALSE(store.keyExists("S1", "# a comment"));
    // "[broken" has no closing bracket and opens no section, so the second a= lands in "S 2" and
    // replaces "first".
    EXPECT_EQ("second", valueOf(store, "S 2", "a"));
    // After "[]" the key "lost" is kept in no section; the saved text below shows it nowhere.
    EXPECT_FALSE(store.keyExists("", "lost"));

    // Sections without keys are not kept and so never written.
    const std::string saved = folder.cfg() + "saved.ini";
    ASSERT_TRUE(store.saveFile(saved));
    // Byte order puts "S 2" before "S1" (space sorts below '1') and "#c" before "a"; lines end in
    // CRLF, and "[Empty]" is gone.
    EXPECT_EQ("[S 2]\r\na=second\r\n[S1]\r\n#c=3\r\na=1  \r\nb =x=y\r\nd=\r\n", TestFolder::read(saved));
    EXPECT_TRUE(folder.logHas("Unable to parse key since there are no Section parsed"));
    EXPECT_TRUE(folder.logHas("Parsing: Comment=# a comment"));
    EXPECT_TRUE(folder.logHas("Parsing: Other==nokey"));
}

TEST(ConfigurationFileTest, SavesInByteOrderWithCrLfThroughAReplacedFile)
{
    TestFolder folder;
    ConfigurationFile store;
    const char* const keys[][2] = {{"LOG", "b"}, {"LOG", "a"}, {"CONFIG", "2_X"}, {"CONFIG", "1_X"},
                                   {"CONFIG", "10_X"}, {"lower", "k"}, {"Upper", "k"}};
    for (const auto& key : keys)
    {
        ASSERT_TRUE(store.setConfigValue(key[0], key[1], std::string(key[0]) + key[1], "", false));
    }
    const std::string path = folder.cfg() + "out.ini";
    TestFolder::write(path, "old contents");
    ::chmod(path.c_str(), 0640);
    const ino_t before = TestFolder::inode(path);

    ASSERT_TRUE(store.saveFile(path));

    // Byte order, not number order: "10_X" precedes "1_X" because '0' sorts below '_', and "Upper"
    // precedes "lower".
    EXPECT_EQ("[CONFIG]\r\n10_X=CONFIG10_X\r\n1_X=CONFIG1_X\r\n2_X=CONFIG2_X\r\n"
              "[LOG]\r\na=LOGa\r\nb=LOGb\r\n[Upper]\r\nk=Upperk\r\n[lower]\r\nk=lowerk\r\n",
              TestFolder::read(path));
    // A new inode shows the text went into another file that then replaced out.ini; the mode is
    // carried over and no temporary file is left beside it.
    EXPECT_NE(before, TestFolder::inode(path));
    struct stat info{};
    ASSERT_EQ(0, ::stat(path.c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 0777u);
    EXPECT_EQ(std::vector<std::string>{"out.ini"}, TestFolder::entries(folder.cfg()));
    // A folder that does not exist makes the save fail.
    EXPECT_FALSE(store.saveFile(folder.root() + "/no-such-folder/out.ini"));
}

TEST(ConfigurationFileTest, SaveReplacesTheFileALinkNamesAndLeavesAFileItMayNotWrite)
{
    TestFolder folder;
    ConfigurationFile store;
    ASSERT_TRUE(store.setConfigValue("S", "k", "v", "", false));
    const std::string real = folder.hw() + "real.ini";
    const std::string link = folder.cfg() + "linked.ini";
    TestFolder::write(real, "old");
    ASSERT_EQ(0, ::symlink(real.c_str(), link.c_str()));

    // Saving through a symbolic link keeps the link and rewrites the file it points to, with no
    // stray file left in that folder.
    ASSERT_TRUE(store.saveFile(link));
    struct stat info{};
    ASSERT_EQ(0, ::lstat(link.c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ("[S]\r\nk=v\r\n", TestFolder::read(real));
    EXPECT_EQ(std::vector<std::string>{"real.ini"}, TestFolder::entries(folder.hw()));

    // Root ignores mode bits, so the read-only case is checked only for other users.
    if (::geteuid() != 0)
    {
        ASSERT_EQ(0, ::chmod(real.c_str(), 0444));
        ASSERT_TRUE(store.setConfigValue("S", "k", "new", "", false));
        // Neither the link nor the direct path can be saved, and the old contents stay.
        EXPECT_FALSE(store.saveFile(link));
        EXPECT_FALSE(store.saveFile(real));
        EXPECT_EQ("[S]\r\nk=v\r\n", TestFolder::read(real));
    }
}

// Drops the file-system rights of the calling thread to those of "nobody" for
// its life, so that a folder's permissions apply to a test run as root too.
class FileRightsOfNobody
{
public:
    // setfsuid returns the previous file-system user id, which the destructor restores; only this
    // thread's file-system rights change.
    FileRightsOfNobody() : m_previous(::setfsuid(65534)) {}
    ~FileRightsOfNobody() { ::setfsuid(m_previous); }
    FileRightsOfNobody(const FileRightsOfNobody&) = delete;
    FileRightsOfNobody& operator=(const FileRightsOfNobody&) = delete;

private:
    int m_previous;
};

TEST(ConfigurationFileTest, WritableFileInAFolderItMayNotWriteIsRewrittenInPlace)
{
    TestFolder folder;
    ConfigurationFile store;
    ASSERT_TRUE(store.setConfigValue("S", "k", "new", "", false));
    const std::string path = folder.cfg() + "config_dynamic.ini";
    TestFolder::write(path, "[S]\r\nk=old\r\n");
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    // The root folder stays traversable, while cfg denies creating files to nobody; the file
    // itself stays writable by all.
    ASSERT_EQ(0, ::chmod(folder.root().c_str(), 0755));
    ASSERT_EQ(0, ::chmod(folder.cfg().c_str(), 0555));
    const ino_t before = TestFolder::inode(path);
    bool saved = false;
    {
        // Scoped so the rights return before cfg is made writable again.
        FileRightsOfNobody nobody;
        saved = store.saveFile(path);
    }
    ::chmod(folder.cfg().c_str(), 0755);
    EXPECT_TRUE(saved);
    EXPECT_EQ("[S]\r\nk=new\r\n", TestFolder::read(path));
    // The same inode proves the file was rewritten in place, as no replacement file could be
    // created in that folder.
    EXPECT_EQ(before, TestFolder::inode(path));
    EXPECT_EQ(std::vector<std::string>{"config_dynamic.ini"}, TestFolder::entries(folder.cfg()));
}

TEST(ConfigurationFileTest, NamedPipeIsRefusedWithoutWaitingForAWriter)
{
    TestFolder folder;
    const std::string path = folder.cfg() + "config.ini";
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644));
    ConfigurationFile store;
    // The load runs on another thread so that an open blocking on the FIFO cannot hang the test
    // body; it gets two seconds.
    std::future<bool> loaded = std::async(std::launch::async, [&] { return store.loadFile(path, false); });
    if (loaded.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the load waits for a writer of the pipe";
        // Lets the waiting open through, so that the test can end.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
        {
            ::close(writer);
        }
    }
    EXPECT_FALSE(loaded.get());
}

TEST(ConfigurationFileTest, SeparateTargetKeepsFirstOccurrenceUnlessTheMergedTableHoldsTheKey)
{
    TestFolder folder;
    ConfigurationFile store;
    ASSERT_TRUE(store.setConfigValue("S", "held", "merged", "", false));
    const std::string path = folder.cfg() + "twice.ini";
    TestFolder::write(path, "[S]\nheld=1\nheld=2\nnew=1\nnew=2\n");

    ConfigurationFile::Table target;
    ASSERT_TRUE(store.parseFile(path, target));
    // "held" is in the merged table, so its later value 2 wins in the target; "new" is not, so its
    // first value 1 stays; the merged store is untouched.
    EXPECT_EQ("2", target["S"]["held"]);
    EXPECT_EQ("1", target["S"]["new"]);
    EXPECT_EQ("merged", valueOf(store, "S", "held"));

    ConfigurationFile::Table untouched;
    untouched["K"]["k"] = "v";
    // A missing file returns false and leaves the target's entries as they were.
    EXPECT_FALSE(store.parseFile(folder.cfg() + "missing.ini", untouched));
    EXPECT_EQ("v", untouched["K"]["k"]);
}

TEST(ConfigurationFileTest, AppendRenumbersEnumeratedBlocks)
{
    TestFolder folder;
    ConfigurationFile store;
    ASSERT_TRUE(store.setConfigValue("S", "NUMBER_OF_LANES", "2", "", false));
    ASSERT_TRUE(store.setConfigValue("S", "1_PORT", "ttyS1", "", false));
    ASSERT_TRUE(store.setConfigValue("S", "2_PORT", "ttyS2", "", false));
    const std::string path = folder.cfg() + "lane.ini";
    TestFolder::write(path, "X_EARLY=1\n[S]\nNUMBER_OF_LANES=1\nX_PORT=ttyS3\nX_LANE_ID=0\nX_PORT=ttyS4\n"
                            "MODE=fast\nNUMBER_OF_BELTS=2\nX_SPEED=5\n");

    // Trace: NUMBER_OF_LANES becomes the stored 2 plus the file's 1, so 3; each X_ key becomes 3_,
    // X_LANE_ID gets the new number 3 in place of 0, and the second X_PORT is refused, keeping
    // ttyS3.
    ASSERT_TRUE(store.appendFile(path));

    // NUMBER_OF_BELTS, absent from the store, is copied as is, and X_SPEED after it still takes
    // number 3; the earlier lanes are kept.
    const char* const expected[][2] = {{"NUMBER_OF_LANES", "3"}, {"3_PORT", "ttyS3"},  {"3_LANE_ID", "3"},
                                       {"MODE", "fast"},         {"NUMBER_OF_BELTS", "2"}, {"3_SPEED", "5"},
                                       {"1_PORT", "ttyS1"},      {"2_PORT", "ttyS2"}};
    for (const auto& entry : expected)
    {
        EXPECT_EQ(entry[1], valueOf(store, "S", entry[0])) << entry[0];
    }
    // X_EARLY sits before any section, so it is dropped rather than renumbered.
    EXPECT_FALSE(store.keyExists("", "1_EARLY"));
    EXPECT_TRUE(folder.logHas("Unable to parse enumerated key since it already exists: 3_PORT"));
    EXPECT_TRUE(folder.logHas("enumerated count=NUMBER_OF_LANES Updating Value from=2 to=3"));

    EXPECT_FALSE(store.appendFile(folder.cfg() + "missing.ini"));
    EXPECT_TRUE(folder.logHas("Failed to open file: " + folder.cfg() + "missing.ini"));
}

TEST(ConfigurationFileTest, OnlyAValueToPersistStartsTheWriter)
{
    TestFolder folder;
    const std::string path = folder.cfg() + "dynamic.ini";
    TestFolder::write(path, "[S]\r\nk=1\r\n");
    // Thread count before the store exists, the baseline for the checks below.
    const int before = nettest::threadCount();
    ConfigurationFile store;
    ASSERT_TRUE(store.loadFile(path, false));
    // A path with persist false starts no thread.
    EXPECT_TRUE(store.setConfigValue("S", "k", "2", path, false));
    EXPECT_EQ(before, nettest::threadCount());
    // Persist true starts exactly one thread, which writes the file later, hence the polling
    // below.
    EXPECT_TRUE(store.setConfigValue("S", "k", "3", path, true));
    EXPECT_EQ(before + 1, nettest::threadCount());
    EXPECT_TRUE(nettest::eventually([&] { return TestFolder::read(path).find("k=3") != std::string::npos; }));
}

TEST(ConfigurationFileTest, RefusesNamesAndValuesTheFilesCannotHold)
{
    struct Case
    {
        std::string section;
        std::string key;
        std::string value;
        bool stored;
    };
    // Values are refused for CR, LF or NUL; names for '=', a leading '[' or '#', a trailing ']',
    // CR, LF or NUL; the last case shows '[' and '#' pass when not first.
    const Case cases[] = {
        {"S", "k", "plain value with = and ] and # ", true},
        {"S", "k", "line\nbreak", false},
        {"S", "k", "carriage\rreturn", false},
        {"S", "k", std::string("nul\0byte", 8), false},
        {"S=1", "k", "v", false},
        {"S]", "k", "v", false},
        {"[S", "k", "v", false},
        {"#S", "k", "v", false},
        {"S", "k=1", "v", false},
        {"S", "k]", "v", false},
        {"S", "[k", "v", false},
        {"S", "#k", "v", false},
        {"S", "k\n", "v", false},
        {"S", std::string("k\0", 2), "v", false},
        {"S\r", "k", "v", false},
        {"S[", "k#", "v", true},
    };
    for (const Case& c : cases)
    {
        ConfigurationFile store;
        EXPECT_EQ(c.stored, store.setConfigValue(c.section, c.key, c.value, "", false)) << c.section << "." << c.key;
        // keyExists agreeing with the result shows a refused call stores nothing.
        EXPECT_EQ(c.stored, store.keyExists(c.section, c.key)) << c.section << "." << c.key;
    }
}

} // namespace
} // namespace sco
} // namespace zarn
