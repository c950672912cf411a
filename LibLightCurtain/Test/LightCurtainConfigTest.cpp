/*
 * Checks how the light-curtain settings are read from an INI file into the shared section settings
 * and into one curtain's record, including its defaults, derived sample rate, set-up command list,
 * fallback values and how keys are matched. Each test writes a fresh configuration file through
 * the fixture's helper and then checks the record, the command list or the log.
 */
#include "LibLightCurtain/Source/LightCurtainConfig.h"

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Source/ConfigurationImplementation.h"
#include "LibConfiguration/Test/TestFolder.h"

namespace zarn {
namespace sco {
namespace {

using test::TestFolder;

class LightCurtainConfigTest : public ::testing::Test
{
protected:
    // Builds a configuration file with a CONFIG section pointing at the hardware folder, the given
    // LIGHTCURTAIN lines and an optional ROLLING_ARTICLE_DETECTION body. It then reads curtain n
    // from that file. Callers must end each key line with CRLF, because the text is joined as it
    // stands.
    LightCurtainConfig read(const std::string& lightCurtain, int n = 1, const std::string& rolling = "")
    {
        TestFolder::write(m_folder.cfg() + "config.ini", "[CONFIG]\r\nDATA_DIRECTORY=" + m_folder.hw() +
                                                             "\r\n[LIGHTCURTAIN]\r\n" + lightCurtain +
                                                             "[ROLLING_ARTICLE_DETECTION]\r\n" + rolling);
        // A new configuration object on every call makes each read see only the file just written,
        // which the loops in the jam time-out test rely on.
        m_configuration.reset(new ConfigurationImplementation(false));
        EXPECT_TRUE(m_configuration->init(m_folder.cfg(), ""));
        // The section settings are read first and handed to the per-curtain read; m_section is
        // kept so tests can check the shared values too.
        m_section = readLightCurtainSectionSettings(*m_configuration);
        return readLightCurtainConfig(*m_configuration, n, m_section);
    }
    static std::vector<std::string> list(const LightCurtainConfig& config)
    {
        // The command list is copied into a vector so it can be compared with an expected vector
        // and indexed by position.
        return std::vector<std::string>(config.m_initCommands.begin(), config.m_initCommands.end());
    }

    TestFolder m_folder;
    std::unique_ptr<ConfigurationImplementation> m_configuration;
    LightCurtainSectionSettings m_section;
};

TEST_F(LightCurtainConfigTest, DefaultsOfCurtainOne)
{
    // With only the curtain count set, every other value is a default: a first-generation COM
    // curtain with curtain id 1.
    const LightCurtainConfig c = read("NUMBER_OF_LIGHTCURTAINS=1\r\n");
    EXPECT_EQ(1, m_section.m_numberOfLightCurtains);
    EXPECT_EQ(300, m_section.m_jamTimeoutSeconds);
    EXPECT_FALSE(m_section.m_threadedStartup);
    EXPECT_EQ("COM", c.m_connectionType);
    EXPECT_EQ(1, c.m_lcId);
    EXPECT_EQ(19200, c.m_comBaudRate);
    EXPECT_EQ(8, c.m_comDataBits);
    EXPECT_EQ(1.0f, c.m_comStopBits);
    EXPECT_EQ("n", c.m_comParity);
    EXPECT_EQ(2001, c.m_port);
    EXPECT_EQ(160.0f, c.m_selectedLines);
    EXPECT_EQ(3.744f, c.m_sampleRateMs);
    EXPECT_EQ(6, c.m_maxInactiveLinesAllowed);
    EXPECT_EQ(2000, c.m_powerLossReconnectTimeMs);
    EXPECT_EQ(10, c.m_maxAllowedStartHeightMm);
    EXPECT_EQ(0.1, c.m_derivatedIrregularityLimit);
    const std::vector<std::string> expected = {
        "VI\r",           "PVERBOSELEVEL=2\r",   "PENABLETRIGGERDATA=1\r", "PENABLEOBJECTDATA=0\r",
        "PENABLECONTOURDATA=0\r", "PRAWCONTOURMODE=0\r", "PBINARYMODE=0\r",        "PTRIGGEROFFDELAY=20\r",
        "PRECTMERGEMODE=1\r",     "PMINRECTWIDTHGAP=20\r", "PMINRECTHEIGHTGAP=20\r", "PMINPULSEPERC=60\r",
        "PACQSWITCHTIME=14\r",    "PACQSAMPLETIME0=15\r", "PACQSAMPLETIME1=15\r",  "PACQSAMPLETIME2=22\r",
        "PACQFALLTIME=30\r",      "PACQRISETIME=21\r",   "PTRIGGERONLEVEL=1\r",    "PTRIGGEROFFLEVEL=0\r",
        "PBELTLEVEL=0\r",         "CC\r"};
    EXPECT_EQ(expected, list(c));
    EXPECT_EQ("C1\r", c.m_ledCommand);
    // The first-generation sample rate comes from the selected lines: 160 * 117 / 5 / 1000 = 3.744
    // ms.
    EXPECT_TRUE(m_folder.logHas("Sample rate of lc: 1 calculated to: 3.744ms (160 * 117 / 5 / 1000)"));
}

TEST_F(LightCurtainConfigTest, LaterGenerationSendsTheLineRate)
{
    // Turning off first generation changes the formula to (1 / 20000) * 1000 * 32 = 1.6 ms.
    const LightCurtainConfig c = read("1_IS_FIRST_GEN=0\r\n");
    EXPECT_EQ(1.6f, c.m_sampleRateMs);
    const std::vector<std::string> commands = list(c);
    // The 22 first-generation commands lose their six acquisition timing commands and gain one
    // line-rate command, giving 17. That command sits at index 12, right after PMINPULSEPERC.
    ASSERT_EQ(17u, commands.size());
    EXPECT_EQ("PACQLINERATE=20000\r", commands[12]);
    EXPECT_EQ("PTRIGGERONLEVEL=1\r", commands[13]);
    EXPECT_TRUE(m_folder.logHas("calculated to: 1.6ms ((1 / 20000) * 1000 * 32)"));
}

TEST_F(LightCurtainConfigTest, NonPositiveLineRateTakesItsDefault)
{
    // A line rate of 0 is rejected and logged, so both the rate formula and the command fall back
    // to 20000.
    const LightCurtainConfig c = read("1_IS_FIRST_GEN=0\r\n1_LINE_RATE=0\r\n");
    EXPECT_EQ(1.6f, c.m_sampleRateMs);
    EXPECT_EQ("PACQLINERATE=20000\r", list(c)[12]);
    EXPECT_TRUE(m_folder.logHas("_LINE_RATE 0 is not positive"));
}

// A jam time-out of 0 or less would make every trigger a jam at once.
TEST_F(LightCurtainConfigTest, NonPositiveJamTimeoutTakesItsDefault)
{
    for (const char* value : {"0", "-5"})
    {
        const LightCurtainConfig c = read(std::string("JAM_TIMEOUT_SECONDS=") + value + "\r\n");
        EXPECT_EQ(300, c.m_jamTimeoutSeconds) << value;
        EXPECT_TRUE(m_folder.logHas(std::string("JAM_TIMEOUT_SECONDS ") + value + " is not positive, 300 is used"));
    }
    // A positive value is kept as given, even one far below the default.
    EXPECT_EQ(7, read("JAM_TIMEOUT_SECONDS=7\r\n").m_jamTimeoutSeconds);
}

// One table row per key: what the record or the command list shows.
TEST_F(LightCurtainConfigTest, KeysReachRecordAndCommands)
{
    {
        // Ethernet gets its own default port, and the baud-rate key is ignored because serial keys
        // are read only for the COM type.
        const LightCurtainConfig c = read("1_CONNECTION_TYPE=ETHERNET\r\n1_COM_BAUD_RATE=9600\r\n");
        EXPECT_EQ(65001, c.m_port);
        EXPECT_EQ(19200, c.m_comBaudRate) << "serial keys are not read for Ethernet";
    }
    {
        // For CAN the port comes from the VS_NET_CAN key and the parity key is skipped. The CAN
        // port is kept as text.
        const LightCurtainConfig c =
            read("1_CONNECTION_TYPE=CAN\r\n1_VS_NET_CAN_PORT=2101\r\n1_COM_PARITY=e\r\n1_CAN_PORT=0\r\n");
        EXPECT_EQ(2101, c.m_port);
        EXPECT_EQ("n", c.m_comParity);
        EXPECT_EQ("0", c.m_canPort);
    }
    {
        // Any nonzero value turns contour data on, and the command always writes it as 1.
        const LightCurtainConfig c = read("1_INIT_ENABLE_CONTOUR_DATA=5\r\n");
        EXPECT_TRUE(c.m_enableContourData);
        EXPECT_EQ("PENABLECONTOURDATA=1\r", list(c)[4]);
    }
    {
        // Free text such as this verbose level goes into the command unchanged, without a numeric
        // check.
        const LightCurtainConfig c = read("1_INIT_VERBOSE_LEVEL=loud\r\n");
        EXPECT_EQ("PVERBOSELEVEL=loud\r", list(c)[1]);
    }
    {
        // A negative acquisition time is also passed through unchecked.
        const LightCurtainConfig c = read("1_INIT_ACQ_RISE_TIME=-3\r\n");
        EXPECT_EQ("PACQRISETIME=-3\r", list(c)[17]);
    }
    {
        const LightCurtainConfig c = read("1_USE_BOTH_LED_ARRAYS=1\r\n");
        EXPECT_EQ("C2\r", c.m_ledCommand);
    }
    {
        // Asking for curtain 2 sets the record's id to 2.
        const LightCurtainConfig c = read("NUMBER_OF_LIGHTCURTAINS=2\r\n", 2);
        EXPECT_EQ(2, c.m_lcId);
    }
    {
        // The connection type is stored as written, but only an exact "COM" turns on the serial
        // keys, so the baud rate stays at its default.
        const LightCurtainConfig c = read("1_CONNECTION_TYPE=com\r\n1_COM_BAUD_RATE=9600\r\n");
        EXPECT_EQ("com", c.m_connectionType);
        EXPECT_EQ(19200, c.m_comBaudRate) << "types are compared exactly";
    }
    {
        // These keys come from both sections: the jam time-out and debug flag from LIGHTCURTAIN,
        // and the contour height and irregularity limit from the rolling-article section.
        const LightCurtainConfig c = read("JAM_TIMEOUT_SECONDS=1\r\nDEBUG_LOGS=1\r\n",
                                          1, "MIN_CONTOUR_HEIGHT_MM=7\r\nDERIVATED_IRREGULARITY_LIMIT=0.5\r\n");
        EXPECT_EQ(1, c.m_jamTimeoutSeconds);
        EXPECT_TRUE(c.m_debugLogs);
        EXPECT_EQ(7, c.m_minContourHeightMm);
        EXPECT_EQ(0.5, c.m_derivatedIrregularityLimit);
    }
}

// A value with a control character would end a command early or start a
// second one: it gets the key's default.
TEST_F(LightCurtainConfigTest, TextWithControlCharacterGetsItsDefault)
{
    // The literal is split after \x0D so that CC is not read as more hex digits. The first value
    // then holds a carriage return and the storage path holds a tab.
    const LightCurtainConfig c = read("1_INIT_VERBOSE_LEVEL=2\x0D" "CC\r\n1_STORAGE_PATH=/tmp/a\tb\r\n");
    EXPECT_EQ("PVERBOSELEVEL=2\r", list(c)[1]);
    EXPECT_EQ("", c.m_storagePath);
    EXPECT_TRUE(m_folder.logHas("holds a control character, default used"));
}

} // namespace
} // namespace sco
} // namespace zarn
