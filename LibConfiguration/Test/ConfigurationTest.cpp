/*
 * Tests of the configuration loader and its module wrapper, each run in a fresh folder: a test
 * writes ini files into cfg/ and hw/, loads them through ConfigurationImplementation or
 * Configuration, then checks values, files on disk and log text. The fixture's main file points
 * DATA_DIRECTORY at hw/, so hardware files are looked up there. Values set with persist true reach
 * config_dynamic.ini, or config_test.ini in test mode, when the object is destroyed, stopped or
 * flushWriteBacks runs. That is why most file checks come after an inner scope has closed.
 */
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Source/Configuration.h"
#include "LibConfiguration/Source/ConfigurationImplementation.h"
#include "LibConfiguration/Test/TestFolder.h"

namespace zarn {
namespace sco {
namespace {

using test::TestFolder;

// m_folder is made before each test and removed after it, so no file or log line carries over from
// one test to the next.
class ConfigurationTest : public ::testing::Test
{
protected:
    // A main file that keeps the hardware file inside the test folder.
    void writeMain(const std::string& extra = std::string())
    {
        // CRLF line ends and a leading comment line check that the reader takes both. The extra
        // text follows DATA_DIRECTORY with no header of its own, so its keys fall into [CONFIG]
        // unless it opens a section.
        TestFolder::write(m_folder.cfg() + "config.ini",
                          "# station settings\r\n[CONFIG]\r\nDATA_DIRECTORY=" + m_folder.hw() + "\r\n" + extra);
    }
    // The result is a unique_ptr so that leaving the caller's scope destroys it, which performs
    // the queued write-backs. EXPECT rather than ASSERT lets a failed init still hand back the
    // object.
    std::unique_ptr<ConfigurationImplementation> load(bool testMode = false)
    {
        std::unique_ptr<ConfigurationImplementation> configuration(new ConfigurationImplementation(testMode));
        // With an empty second argument the main file read is config.ini, as
        // MissingMainFileIsCreatedEmpty shows.
        EXPECT_TRUE(configuration->init(m_folder.cfg(), ""));
        return configuration;
    }
    std::string dynamicFile() const { return m_folder.cfg() + "config_dynamic.ini"; }

    TestFolder m_folder;
};

// Each key is overridden by fewer files, so each expected value names the last file that sets it:
// a only in main, b up to custom, c up to hw, d up to dynamic. The hardware file name comes from
// custom and is relative, so it is joined with DATA_DIRECTORY.
TEST_F(ConfigurationTest, LaterFilesOverrideEarlierOnesMainCustomHardwareDynamic)
{
    writeMain("[P]\r\na=main\r\nb=main\r\nc=main\r\nd=main\r\n");
    TestFolder::write(m_folder.cfg() + "config_custom.ini",
                      "[CONFIG]\nCONFIG_HW_FILENAME=station_hw.ini\n[P]\nb=custom\nc=custom\nd=custom\n");
    TestFolder::write(m_folder.hw() + "station_hw.ini", "[P]\nc=hw\nd=hw\n");
    TestFolder::write(dynamicFile(), "[P]\nd=dyn\n");

    auto configuration = load();
    const std::string expected[][2] = {{"a", "main"}, {"b", "custom"}, {"c", "hw"}, {"d", "dyn"}};
    for (const auto& entry : expected)
    {
        EXPECT_EQ(entry[1], configuration->getValue(ConfigurationKey("P", entry[0]), std::string("none")));
    }
    EXPECT_TRUE(m_folder.logHas("Opened hardware specific configuration file " + m_folder.hw() + "station_hw.ini"));

    // A reload starts from an empty table: an unpersisted value is gone.
    ASSERT_TRUE(configuration->setValue(ConfigurationKey("P", "e"), std::string("memory"), false));
    EXPECT_TRUE(configuration->keyExists(ConfigurationKey("P", "e")));
    // init with no arguments rereads the same folder. The value set with persist false lived only
    // in memory, so it is gone, while d still comes from the dynamic file.
    ASSERT_TRUE(configuration->init());
    EXPECT_FALSE(configuration->keyExists(ConfigurationKey("P", "e")));
    EXPECT_EQ("dyn", configuration->getValue(ConfigurationKey("P", "d"), std::string("none")));
}

TEST_F(ConfigurationTest, AbsoluteHardwareFileNameIsUsedAsItIs)
{
    const std::string elsewhere = m_folder.root() + "/elsewhere.ini";
    // An absolute CONFIG_HW_FILENAME is not joined with DATA_DIRECTORY.
    writeMain("CONFIG_HW_FILENAME=" + elsewhere + "\r\n");
    TestFolder::write(elsewhere, "[P]\nc=elsewhere\n");
    auto configuration = load();
    EXPECT_EQ("elsewhere", configuration->getValue(ConfigurationKey("P", "c"), std::string("none")));
}

// Only custom exists. The loader creates an empty config.ini and loads it. It then falls back to
// the default hardware name config_hw.ini, which is missing in hw/, and load() still expects init
// to succeed.
TEST_F(ConfigurationTest, MissingMainFileIsCreatedEmpty)
{
    TestFolder::write(m_folder.cfg() + "config_custom.ini", "[CONFIG]\nDATA_DIRECTORY=" + m_folder.hw() + "\n");
    auto configuration = load();
    EXPECT_TRUE(TestFolder::exists(m_folder.cfg() + "config.ini"));
    EXPECT_EQ("", TestFolder::read(m_folder.cfg() + "config.ini"));
    EXPECT_TRUE(m_folder.logHas("File did not exist. Creating a new one."));
    EXPECT_TRUE(m_folder.logHas("File created. Loading it."));
    EXPECT_TRUE(m_folder.logHas(
        "Failed to read configuration value CONFIG.CONFIG_HW_FILENAME. Using default value: config_hw.ini"));
    EXPECT_TRUE(m_folder.logHas("Failed to open hardware specific configuration file " + m_folder.hw() +
                                "config_hw.ini"));
}

// In test mode config_test.ini is required: when it is missing, init fails, the file is not
// created and nothing is logged at ERROR.
TEST_F(ConfigurationTest, MissingTestModeFileIsNotCreatedAndFailsTheLoad)
{
    writeMain("[FLOW]\r\nMACHINE_TYPE=ZK\r\n");
    Configuration module(true);
    EXPECT_FALSE(module.init(m_folder.cfg()));
    EXPECT_FALSE(TestFolder::exists(m_folder.cfg() + "config_test.ini"));
    EXPECT_FALSE(m_folder.logHas("ERROR"));
}

// A file that exists but cannot be read must not be treated as missing: init fails and nothing is
// created. The other files are still loaded, so custom's value can be read through the interface.
TEST_F(ConfigurationTest, ExistingMainFileThatCannotBeReadIsNeitherOverwrittenNorLoaded)
{
    TestFolder::write(m_folder.cfg() + "config_custom.ini",
                      "[CONFIG]\nDATA_DIRECTORY=" + m_folder.hw() + "\n[P]\nc=custom\n");
    // A folder in place of the file cannot be read, whoever runs the test.
    ASSERT_EQ(0, ::mkdir((m_folder.cfg() + "config.ini").c_str(), 0755));

    Configuration module(false);
    EXPECT_FALSE(module.init(m_folder.cfg()));
    EXPECT_FALSE(module.isInitialized());
    EXPECT_TRUE(boost::filesystem::is_directory(m_folder.cfg() + "config.ini"));
    EXPECT_FALSE(m_folder.logHas("File did not exist. Creating a new one."));
    EXPECT_EQ("custom", module.getConfigurationInterface()->getValue(ConfigurationKey("P", "c"), std::string()));

    // chmod 0 does not stop root from reading, so the unreadable-file pass runs only for other
    // users. It checks that the failed init leaves the file's bytes as they were.
    if (::geteuid() != 0)
    {
        ASSERT_EQ(0, ::rmdir((m_folder.cfg() + "config.ini").c_str()));
        writeMain("[P]\r\na=1\r\n");
        const std::string before = TestFolder::read(m_folder.cfg() + "config.ini");
        ASSERT_EQ(0, ::chmod((m_folder.cfg() + "config.ini").c_str(), 0));
        EXPECT_FALSE(module.init(m_folder.cfg()));
        ASSERT_EQ(0, ::chmod((m_folder.cfg() + "config.ini").c_str(), 0644));
        EXPECT_EQ(before, TestFolder::read(m_folder.cfg() + "config.ini"));
    }
}

// The dynamic file starts with a comment and unsorted sections. The write-back sorts sections and
// keys, ends lines with CRLF, drops the comment, keeps the trailing space of "v ", writes the
// int64 in full and leaves out the unpersisted key.
TEST_F(ConfigurationTest, PersistedValueIsWrittenBackSortedWithCrLf)
{
    writeMain();
    TestFolder::write(dynamicFile(), "# kept at run time\n[Z]\nz=1\n[A]\nb=2\n");
    // Held open, the old file shows whether it was replaced rather than rewritten in place.
    const int old = ::open(dynamicFile().c_str(), O_RDONLY);
    ASSERT_LE(0, old);
    {
        auto configuration = load();
        ASSERT_TRUE(configuration->setValue(ConfigurationKey("A", "a"), std::string("v "), true));
        ASSERT_TRUE(configuration->setValue(ConfigurationKey("Z", "z"), 7, true));
        ASSERT_TRUE(configuration->setValue(ConfigurationKey("M", "m"), int64_t(-9000000000), true));
        ASSERT_TRUE(configuration->setValue(ConfigurationKey("A", "unsaved"), std::string("x"), false));
    }
    EXPECT_EQ("[A]\r\na=v \r\nb=2\r\n[M]\r\nm=-9000000000\r\n[Z]\r\nz=7\r\n", TestFolder::read(dynamicFile()));
    struct stat info{};
    ASSERT_EQ(0, ::fstat(old, &info));
    // A link count of 0 means no name refers to the held inode any more: the file was replaced
    // under its name, not rewritten in place.
    EXPECT_EQ(0u, info.st_nlink);
    // 35 bytes is the original text, 19 for the comment line plus 4 for each of the four other
    // lines, so the old inode was never written to.
    EXPECT_EQ(35, info.st_size);
    ::close(old);
    for (const std::string& name : TestFolder::entries(m_folder.cfg()))
    {
        EXPECT_EQ(std::string::npos, name.find(".tmp")) << name;
    }
}

// Persisting an empty value deletes the key from the file, and a section left with no keys is
// dropped. In memory the key stays with an empty value, so the getter returns "" and not the
// default.
TEST_F(ConfigurationTest, PersistedEmptyValueRemovesKeyAndLastKeysSection)
{
    writeMain();
    TestFolder::write(dynamicFile(), "[A]\na=1\n[B]\nb=1\nc=2\n");
    {
        auto configuration = load();
        ASSERT_TRUE(configuration->setValue(ConfigurationKey("A", "a"), std::string(), true));
        ASSERT_TRUE(configuration->setValue(ConfigurationKey("B", "b"), std::string(), true));
        EXPECT_EQ("", configuration->getValue(ConfigurationKey("A", "a"), std::string("default")));
        EXPECT_TRUE(configuration->keyExists(ConfigurationKey("A", "a")));
    }
    EXPECT_EQ("[B]\r\nc=2\r\n", TestFolder::read(dynamicFile()));

    // Deleting a key the file does not have writes nothing: the inode is unchanged, so the file
    // was not replaced.
    const ino_t before = TestFolder::inode(dynamicFile());
    {
        auto configuration = load();
        ASSERT_TRUE(configuration->setValue(ConfigurationKey("B", "absent"), std::string(), true));
    }
    EXPECT_EQ(before, TestFolder::inode(dynamicFile()));
    EXPECT_TRUE(m_folder.logHas("Config NOT modified since category.key=B.absent doesen't exist"));
}

// A write-back cut short by the process's quick end leaves its temporary
// file; the next start removes it, in either mode, and beside the file a
// link names, without taking its value.
TEST_F(ConfigurationTest, AWriteBackCutShortLeavesNoTemporaryFileAfterTheNextStart)
{
    struct Start
    {
        bool testMode;
        bool linkedDynamicFile;
    };
    // Three starts: normal mode, test mode, and normal mode with config_dynamic.ini as a symbolic
    // link into hw/.
    for (const Start start : {Start{false, false}, Start{true, false}, Start{false, true}})
    {
        SCOPED_TRACE(std::to_string(start.testMode) + std::to_string(start.linkedDynamicFile));
        writeMain();
        // Written in every pass because load(true) fails without config_test.ini.
        TestFolder::write(m_folder.cfg() + "config_test.ini", "[A]\r\nb=1\r\n");
        std::string dynamicTemporary = dynamicFile() + ".tmp";
        if (start.linkedDynamicFile)
        {
            TestFolder::write(m_folder.hw() + "dynamic.ini", "");
            ::unlink(dynamicFile().c_str());
            ASSERT_EQ(0, ::symlink((m_folder.hw() + "dynamic.ini").c_str(), dynamicFile().c_str()));
            // For a linked file the temporary file is expected beside the link's target, not
            // beside the link.
            dynamicTemporary = m_folder.hw() + "dynamic.ini.tmp";
        }
        const std::string left = "[A]\r\na=cut\r\n";
        TestFolder::write(dynamicTemporary, left);
        TestFolder::write(m_folder.cfg() + "config_test.ini.tmp", left);
        {
            auto configuration = load(start.testMode);
            EXPECT_FALSE(boost::filesystem::exists(dynamicTemporary));
            EXPECT_FALSE(boost::filesystem::exists(m_folder.cfg() + "config_test.ini.tmp"));
            // The left-over temporary files both hold a=cut. Getting "none" shows they were
            // removed without being read.
            EXPECT_EQ("none", configuration->getValue(ConfigurationKey("A", "a"), std::string("none")));
            ASSERT_TRUE(configuration->setValue(ConfigurationKey("A", "a"), std::string("kept"), true));
        }
        // unlink clears the dynamic file or link, so the next pass starts without one.
        EXPECT_NE(std::string::npos,
                  TestFolder::read(start.testMode ? m_folder.cfg() + "config_test.ini" : dynamicFile()).find("a=kept"));
        ::unlink(dynamicFile().c_str());
    }
}

// Forty queued persisted writes must all reach the file, both when the object is destroyed and
// when a Configuration module is stopped. The reload checks every key, and the module case checks
// the last one, k39.
TEST_F(ConfigurationTest, QueuedWriteBacksAreWrittenAtStopAndAtDestruction)
{
    writeMain();
    const int count = 40;
    {
        auto configuration = load();
        for (int i = 0; i < count; ++i)
        {
            ASSERT_TRUE(configuration->setValue(ConfigurationKey("Q", "k" + std::to_string(i)), i, true));
        }
    }
    auto reloaded = load();
    for (int i = 0; i < count; ++i)
    {
        ASSERT_EQ(i, reloaded->getValue(ConfigurationKey("Q", "k" + std::to_string(i)), -1)) << i;
    }

    Configuration module(false);
    ASSERT_TRUE(module.init(m_folder.cfg()));
    ConfigurationInterface* configuration = module.getConfigurationInterface();
    for (int i = 0; i < count; ++i)
    {
        ASSERT_TRUE(configuration->setValue(ConfigurationKey("R", "k" + std::to_string(i)), i, true));
    }
    module.stop();
    EXPECT_NE(std::string::npos, TestFolder::read(dynamicFile()).find("k39=39\r\n"));
}

// When the dynamic path is a folder, setValue still succeeds in memory. The write-back logs the
// read failure and leaves the folder in place.
TEST_F(ConfigurationTest, DynamicFileThatCannotBeReadIsNotRewritten)
{
    writeMain();
    ASSERT_EQ(0, ::mkdir(dynamicFile().c_str(), 0755));
    {
        auto configuration = load();
        ASSERT_TRUE(configuration->setValue(ConfigurationKey("A", "a"), std::string("1"), true));
    }
    EXPECT_TRUE(boost::filesystem::is_directory(dynamicFile()));
    EXPECT_TRUE(m_folder.logHas("Failed to read configuration file " + dynamicFile()));
}

// Test mode reads config_test.ini and the hardware file but not custom or dynamic. Its write-back
// rewrites config_test.ini sorted with CRLF, dropping its comment, while the dynamic file keeps
// its LF bytes untouched.
TEST_F(ConfigurationTest, TestModeReadsAndWritesTheTestFileOnly)
{
    TestFolder::write(m_folder.cfg() + "config_test.ini",
                      "# test run\n[CONFIG]\nDATA_DIRECTORY=" + m_folder.hw() + "\n[P]\nz=1\n");
    TestFolder::write(m_folder.cfg() + "config_custom.ini", "[P]\ncustom=1\n");
    TestFolder::write(dynamicFile(), "[P]\ndynamic=1\n");
    TestFolder::write(m_folder.hw() + "config_hw.ini", "[P]\nhw=1\n");
    {
        auto configuration = load(true);
        EXPECT_EQ(1, configuration->getValue(ConfigurationKey("P", "hw"), 0));
        EXPECT_FALSE(configuration->keyExists(ConfigurationKey("P", "custom")));
        EXPECT_FALSE(configuration->keyExists(ConfigurationKey("P", "dynamic")));
        ASSERT_TRUE(configuration->setValue(ConfigurationKey("P", "a"), std::string("2"), true));
    }
    EXPECT_EQ("[CONFIG]\r\nDATA_DIRECTORY=" + m_folder.hw() + "\r\n[P]\r\na=2\r\nz=1\r\n",
              TestFolder::read(m_folder.cfg() + "config_test.ini"));
    EXPECT_EQ("[P]\ndynamic=1\n", TestFolder::read(dynamicFile()));
}

// Before init every typed getter returns its default and logs the failed read.
TEST_F(ConfigurationTest, GettersGiveTheDefaultBeforeInitAndForMissingKeys)
{
    ConfigurationImplementation configuration(false);
    const ConfigurationKey key("LOG", "LOG_LEVEL");
    EXPECT_FALSE(configuration.keyExists(key));
    EXPECT_EQ(3, configuration.getValue(key, 3));
    EXPECT_EQ(uint64_t(4), configuration.getValue(key, uint64_t(4)));
    EXPECT_EQ(0.25, configuration.getValue(key, 0.25));
    EXPECT_EQ("WARNING", configuration.getValue(key, std::string("WARNING")));
    EXPECT_TRUE(m_folder.logHas("Failed to read configuration value LOG.LOG_LEVEL"));
}

// Each text is parsed as an int, an uint64 and a double. Parsing stops at the first character that
// cannot continue the number, so "12.5" gives 12, "1e3x" gives 1 or 1000, and "0x10" gives 0.
// Values out of range give the default, for example 2147483648 for an int or -3 for an uint64.
TEST_F(ConfigurationTest, NumbersAreReadLikeStreamExtractionAndRefusedOutOfRange)
{
    writeMain();
    auto configuration = load();
    struct Case
    {
        const char* text;
        bool intValid;
        int intValue;
        bool unsignedValid;
        uint64_t unsignedValue;
        bool doubleValid;
        double doubleValue;
    };
    const Case cases[] = {
        {" 42 ", true, 42, true, 42, true, 42.0},
        {"42abc", true, 42, true, 42, true, 42.0},
        {"+7", true, 7, true, 7, true, 7.0},
        {"-3", true, -3, false, 0, true, -3.0},
        {" \t-1", true, -1, false, 0, true, -1.0},
        {"12.5", true, 12, true, 12, true, 12.5},
        {"1e3x", true, 1, true, 1, true, 1000.0},
        {"0x10", true, 0, true, 0, true, 0.0},
        {"abc", false, 0, false, 0, false, 0.0},
        {"", false, 0, false, 0, false, 0.0},
        {"2147483648", false, 0, true, 2147483648u, true, 2147483648.0},
        {"-2147483649", false, 0, false, 0, true, -2147483649.0},
        {"18446744073709551615", false, 0, true, std::numeric_limits<uint64_t>::max(), true, 18446744073709551615.0},
        {"18446744073709551616", false, 0, false, 0, true, 18446744073709551616.0},
        {"1e999", true, 1, true, 1, false, 0.0},
    };
    for (const Case& c : cases)
    {
        const ConfigurationKey key("N", "value");
        // persist false keeps the whole table out of the file.
        ASSERT_TRUE(configuration->setValue(key, std::string(c.text), false));
        // The defaults -99, 99 and -0.5 match no valid value in the table, so a fallback cannot
        // pass as a parsed result.
        EXPECT_EQ(c.intValid ? c.intValue : -99, configuration->getValue(key, -99)) << c.text;
        EXPECT_EQ(c.unsignedValid ? c.unsignedValue : uint64_t(99), configuration->getValue(key, uint64_t(99)))
            << c.text;
        EXPECT_EQ(c.doubleValid ? c.doubleValue : -0.5, configuration->getValue(key, -0.5)) << c.text;
    }
    EXPECT_TRUE(m_folder.logHas("Invalid number in configuration value N.value. Using default value: 99"));
}

// Each double is stored as the shortest text that reads back equal. 1.0/3 needs 16 digits and
// 123456789012345678.0 needs 17, while exponents are written with a sign and at least two digits,
// as in 1e-07.
TEST_F(ConfigurationTest, DoublesAreStoredInTheShortestTextThatReadsBackEqual)
{
    writeMain();
    auto configuration = load();
    const struct
    {
        double value;
        const char* text;
    } cases[] = {{0.5, "0.5"},
                 {1234567.0, "1234567"},
                 {0.1, "0.1"},
                 {-2.5, "-2.5"},
                 {1e-7, "1e-07"},
                 {100.0, "100"},
                 {1e6, "1000000"},
                 {1.0 / 3, "0.3333333333333333"},
                 {1e300, "1e+300"},
                 {123456789012345678.0, "1.2345678901234568e+17"}};
    for (const auto& c : cases)
    {
        const ConfigurationKey key("D", "value");
        ASSERT_TRUE(configuration->setValue(key, c.value, false));
        EXPECT_EQ(c.text, configuration->getValue(key, std::string())) << c.text;
        EXPECT_EQ(c.value, configuration->getValue(key, 0.0)) << c.text;
    }
}

// " a | 12 |3.5|| x" splits at each bar into five columns, 0 to 4, and each is trimmed on read.
// Column 3 is empty but still counts. Column 0 is not a number, so the int getter returns its
// default and logs.
TEST_F(ConfigurationTest, ColumnsAreSplitAtBarsTrimmedAndCheckedWithTheirErrorTexts)
{
    writeMain("[C]\r\nrow= a | 12 |3.5|| x\r\nshort=a|b|c\r\n");
    auto configuration = load();
    const ConfigurationKey row("C", "row");
    EXPECT_EQ("a", configuration->getValueColumn(row, 0, std::string("d")));
    EXPECT_EQ(12, configuration->getValueColumn(row, 1, -1));
    EXPECT_EQ(uint64_t(12), configuration->getValueColumn(row, 1, uint64_t(0)));
    EXPECT_EQ(3.5, configuration->getValueColumn(row, 2, 0.0));
    EXPECT_EQ("", configuration->getValueColumn(row, 3, std::string("d")));
    EXPECT_EQ("x", configuration->getValueColumn(row, 4, std::string("d")));
    EXPECT_EQ(-1, configuration->getValueColumn(row, 0, -1));
    EXPECT_TRUE(m_folder.logHas("Invalid number in configuration value C.row column 0"));

    EXPECT_EQ("d", configuration->getValueColumn(row, 5, std::string("d")));
    EXPECT_EQ(-1, configuration->getValueColumn(row, 5, -1));
    EXPECT_TRUE(m_folder.logHas("Invalid column specified: 5. Should be between 0 and 4"));
    EXPECT_EQ(7, configuration->getValueColumn(ConfigurationKey("C", "missing"), 0, 7));
    EXPECT_TRUE(m_folder.logHas("Failed to read configuration value C.missing"));

    // Only the chosen column changes; empty columns survive the split and join.
    const ConfigurationKey shortRow("C", "short");
    // The stored row keeps every other column byte for byte and pads z with one space each side,
    // as a was.
    ASSERT_TRUE(configuration->setValueColumn(row, 0, "  z  "));
    EXPECT_EQ(" z | 12 |3.5|| x", configuration->getValue(row, std::string()));
    EXPECT_FALSE(configuration->setValueColumn(shortRow, 3, "z"));
    EXPECT_TRUE(m_folder.logHas("Invalid column specified: 3. Should be between 0 and 2"));
    EXPECT_FALSE(configuration->setValueColumn(ConfigurationKey("C", "missing"), 0, "z"));
    EXPECT_FALSE(configuration->keyExists(ConfigurationKey("C", "missing")));
    // A newline in the new column is refused and the row is unchanged.
    EXPECT_FALSE(configuration->setValueColumn(shortRow, 1, "two\nlines"));
    EXPECT_EQ("a|b|c", configuration->getValue(shortRow, std::string()));

    // Only the row changed by setValueColumn is written; short and the main file's values are not.
    configuration->flushWriteBacks();
    EXPECT_EQ("[C]\r\nrow= z | 12 |3.5|| x\r\n", TestFolder::read(dynamicFile()));
}

// A newline in a value and an '=' in a category are each refused with false. Nothing is stored,
// and nothing is written, so the dynamic file is never created.
TEST_F(ConfigurationTest, RefusedValueReturnsFalseWithItsWarning)
{
    writeMain();
    auto configuration = load();
    EXPECT_FALSE(configuration->setValue(ConfigurationKey("P", "a"), std::string("x\ny"), true));
    EXPECT_FALSE(configuration->setValue(ConfigurationKey("P=", "a"), 1, true));
    EXPECT_FALSE(configuration->keyExists(ConfigurationKey("P", "a")));
    configuration->flushWriteBacks();
    EXPECT_FALSE(TestFolder::exists(dynamicFile()));
    EXPECT_TRUE(m_folder.logHas("Failed to write configuration value P.a"));
    EXPECT_TRUE(m_folder.logHas("Failed to write configuration value P=.a"));
}

// Four threads each set and at once read back 20 keys of their own while also querying a shared
// key. misread counts values that did not read back as set.
TEST_F(ConfigurationTest, ConcurrentSettersAndReadersKeepEveryPersistedValue)
{
    writeMain();
    {
        auto configuration = load();
        std::atomic<int> misread(0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            threads.emplace_back([&configuration, &misread, t] {
                for (int i = 0; i < 20; ++i)
                {
                    const ConfigurationKey key("T" + std::to_string(t), "k" + std::to_string(i));
                    configuration->setValue(key, 100 * t + i, true);
                    misread += configuration->getValue(key, -1) == 100 * t + i ? 0 : 1;
                    configuration->keyExists(ConfigurationKey("T0", "k0"));
                }
            });
        }
        for (auto& thread : threads)
        {
            thread.join();
        }
        EXPECT_EQ(0, misread.load());
    }
    // Every key of every thread reached the file, not only the last ones.
    auto reloaded = load();
    // All 80 keys must be in the reloaded file, not only the last write of each thread.
    for (int t = 0; t < 4; ++t)
    {
        for (int i = 0; i < 20; ++i)
        {
            EXPECT_EQ(100 * t + i,
                      reloaded->getValue(ConfigurationKey("T" + std::to_string(t), "k" + std::to_string(i)), -1))
                << t << " " << i;
        }
    }
}

// Two passes in one process check that the module can be built, initialized, started,
// reinitialized with init() and stopped again after an earlier instance is gone. getName must
// return the same string object as the static name().
TEST(ConfigurationModuleTest, ModuleLivesTwoPassesUnderItsName)
{
    TestFolder folder;
    TestFolder::write(folder.cfg() + "config.ini",
                      "[CONFIG]\nDATA_DIRECTORY=" + folder.hw() + "\n[LOG]\nLOG_LEVEL=INFO\n");
    for (int pass = 0; pass < 2; ++pass)
    {
        Configuration module(false);
        EXPECT_EQ("Configuration", Configuration::name());
        EXPECT_EQ(&Configuration::name(), &module.getName());
        EXPECT_FALSE(module.isInitialized());
        Module& base = module;
        ASSERT_TRUE(base.init(folder.cfg()));
        EXPECT_TRUE(module.isInitialized());
        module.start();
        EXPECT_EQ("INFO", module.getConfigurationInterface()->getValue(ConfigurationKey("LOG", "LOG_LEVEL"),
                                                                        std::string("WARNING")));
        EXPECT_TRUE(base.init());
        module.stop();
    }
}

} // namespace
} // namespace sco
} // namespace zarn
