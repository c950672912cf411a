/*
 * Reads the light-curtain settings in two steps: readLightCurtainSectionSettings reads the values
 * shared by all curtains once, and readLightCurtainConfig reads one curtain's values through a
 * Reader bound to the curtain number n. For that curtain it derives the time per scan from the
 * generation's timing values, picks connection parameters by connection type and builds the
 * ordered list of init commands. It then copies the shared jam timeout, debug flag and rolling
 * thresholds into the curtain's config, so the section settings must be read first and passed in.
 */
#include "LibLightCurtain/Source/LightCurtainConfig.h"

#include <string>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibConfiguration/Source/ConfigurationKey.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ControlCharacter.h"

namespace zarn {
namespace sco {

namespace {
const char* const Section = "LIGHTCURTAIN";
const char* const RollingSection = "ROLLING_ARTICLE_DETECTION";
const char* const DefaultEthernetAddress = "192.168.1.100";
const char* const DefaultGatewayAddress = "192.168.1.101";

// Each per-curtain key is the decimal curtain number followed by a suffix in the LIGHTCURTAIN
// section, e.g. n = 2 and "_LC_ID" read "2_LC_ID".
class Reader
{
public:
    Reader(ConfigurationInterface& configuration, int n) : m_configuration(configuration), m_prefix(std::to_string(n)) {}

    int integer(const std::string& suffix, int defaultValue)
    {
        return m_configuration.getValue(ConfigurationKey(Section, m_prefix + suffix), defaultValue);
    }
    // The default is stored as 1 or 0, and any nonzero value read counts as true, so 2 or -1 also
    // enable the flag.
    bool flag(const std::string& suffix, bool defaultValue) { return integer(suffix, defaultValue ? 1 : 0) != 0; }

    // Texts go into commands, paths and device names: one with a control
    // character is not taken.
    std::string text(const std::string& suffix, const std::string& defaultValue)
    {
        const std::string key = m_prefix + suffix;
        std::string value = m_configuration.getValue(ConfigurationKey(Section, key), defaultValue);
        // Only the configured value is checked; the default passed in is returned as it is.
        if (hasControlCharacter(value))
        {
            SCO_LOG("LightCurtain", WARNING) << "Value of " << Section << "/" << key
                                             << " holds a control character, default used: " << defaultValue;
            return defaultValue;
        }
        return value;
    }

private:
    ConfigurationInterface& m_configuration;
    std::string m_prefix;
};
} // namespace

LightCurtainSectionSettings readLightCurtainSectionSettings(ConfigurationInterface& configuration)
{
    LightCurtainSectionSettings s;
    s.m_numberOfLightCurtains = configuration.getValue(ConfigurationKey(Section, "NUMBER_OF_LIGHTCURTAINS"), 0);
    s.m_debugLogs = configuration.getValue(ConfigurationKey(Section, "DEBUG_LOGS"), 0) != 0;
    s.m_jamTimeoutSeconds = configuration.getValue(ConfigurationKey(Section, "JAM_TIMEOUT_SECONDS"), 300);
    // The jam timeout is the only shared value checked for range here; the rolling thresholds
    // below are taken as read.
    if (s.m_jamTimeoutSeconds <= 0)
    {
        // Every trigger would count as a jam at once.
        SCO_LOG("LightCurtain", WARNING) << "JAM_TIMEOUT_SECONDS " << s.m_jamTimeoutSeconds
                                         << " is not positive, 300 is used";
        s.m_jamTimeoutSeconds = 300;
    }
    s.m_threadedStartup = configuration.getValue(ConfigurationKey(Section, "THREADED_STARTUP"), 0) != 0;
    s.m_maxAllowedStartHeightMm =
        configuration.getValue(ConfigurationKey(RollingSection, "MAX_ALLOWED_START_HEIGHT_MM"), 10);
    s.m_minContourHeightMm = configuration.getValue(ConfigurationKey(RollingSection, "MIN_CONTOUR_HEIGHT_MM"), 50);
    s.m_minFrontCurveWidthSamples =
        configuration.getValue(ConfigurationKey(RollingSection, "MIN_FRONT_CURVE_WIDTH_SAMPLES"), 60);
    s.m_minBackCurveWidthSamples =
        configuration.getValue(ConfigurationKey(RollingSection, "MIN_BACK_CURVE_WIDTH_SAMPLES"), 40);
    s.m_smootheFilterLengthFactor =
        configuration.getValue(ConfigurationKey(RollingSection, "SMOOTHE_FILTER_LENGTH_FACTOR"), 10);
    s.m_derivateWidth = configuration.getValue(ConfigurationKey(RollingSection, "DERIVATE_WIDTH"), 1);
    s.m_percentualColumnDistortionLimit =
        configuration.getValue(ConfigurationKey(RollingSection, "PERCENTUAL_COLUMN_DISTORTION_LIMIT"), 0.1);
    s.m_derivatedIrregularityLimit =
        configuration.getValue(ConfigurationKey(RollingSection, "DERIVATED_IRREGULARITY_LIMIT"), 0.1);
    return s;
}

LightCurtainConfig readLightCurtainConfig(ConfigurationInterface& configuration, int n,
                                          const LightCurtainSectionSettings& section)
{
    Reader read(configuration, n);
    LightCurtainConfig c;

    // Used only in log lines; the same key is read again for m_lcId, and both fall back to n when
    // it is absent.
    const int logId = read.integer("_LC_ID", n);
    const bool firstGeneration = read.integer("_IS_FIRST_GEN", 1) != 0;
    // Kept as a float so the later division by 5 does not truncate: 160 / 5 gives 32.
    c.m_selectedLines = static_cast<float>(read.integer("_SELECTED_LINES", 160));

    static const char* const acquisitionKeys[6] = {"_INIT_ACQ_SWITCH_TIME",   "_INIT_ACQ_SAMPLE_TIME_0",
                                                   "_INIT_ACQ_SAMPLE_TIME_1", "_INIT_ACQ_SAMPLE_TIME_2",
                                                   "_INIT_ACQ_FALL_TIME",     "_INIT_ACQ_RISE_TIME"};
    static const int acquisitionDefaults[6] = {14, 15, 15, 22, 30, 21};
    // Filled only on the first-generation path, where the same values are later sent as PACQ
    // commands; on the other path they stay zero and are not used.
    int acquisition[6] = {0, 0, 0, 0, 0, 0};
    int lineRate = 20000;
    if (firstGeneration)
    {
        // A 64-bit sum cannot overflow while adding six int values.
        long long sum = 0;
        for (int i = 0; i < 6; ++i)
        {
            acquisition[i] = read.integer(acquisitionKeys[i], acquisitionDefaults[i]);
            sum += acquisition[i];
        }
        // Time per scan in ms is the sum times the selected lines, divided by 5 and by 1000: the
        // defaults sum to 117, and 117 * 160 / 5 / 1000 gives 3.744 ms.
        c.m_sampleRateMs = static_cast<float>(static_cast<double>(sum) * c.m_selectedLines / 5 / 1000);
        SCO_LOG("LightCurtain", TRACE) << "Sample rate of lc: " << logId << " calculated to: " << c.m_sampleRateMs
                                       << "ms (" << c.m_selectedLines << " * " << sum << " / " << 5 << " / " << 1000
                                       << ")";
    }
    else
    {
        lineRate = read.integer("_LINE_RATE", 20000);
        // A zero rate would divide by zero below, and a negative one would give a negative scan
        // time.
        if (lineRate <= 0)
        {
            SCO_LOG("LightCurtain", WARNING) << "(" << logId << ") _LINE_RATE " << lineRate
                                             << " is not positive, default used: 20000";
            lineRate = 20000;
        }
        // Milliseconds per line times lines per scan: with defaults, 1 / 20000 * 1000 = 0.05 ms
        // and 160 / 5 = 32, so a scan takes 1.6 ms.
        const float a = static_cast<float>(1.0 / lineRate * 1000);
        const float b = c.m_selectedLines / 5;
        c.m_sampleRateMs = a * b;
        SCO_LOG("LightCurtain", TRACE) << "Sample rate of lc: " << logId << " calculated to: " << c.m_sampleRateMs
                                       << "ms (" << "(1 / " << lineRate << ") * 1000 * " << b << ")";
    }

    c.m_connectionType = read.text("_CONNECTION_TYPE", "COM");
    c.m_lcId = read.integer("_LC_ID", n);
    c.m_canPort = read.text("_CAN_PORT", "");
    // The comparison is exact and case-sensitive; any other type, COM included, reads the gateway
    // address and port keys instead.
    if (c.m_connectionType == "ETHERNET")
    {
        c.m_ipAddress = read.text("_IP_ADDRESS", DefaultEthernetAddress);
        c.m_port = read.integer("_ETHERNET_PORT", 65001);
    }
    else
    {
        c.m_ipAddress = read.text("_VS_NET_CAN_IP_ADDRESS", DefaultGatewayAddress);
        c.m_port = read.integer("_VS_NET_CAN_PORT", 2001);
    }
    c.m_comPort = read.text("_COM_PORT", "");
    // Serial settings are read only for COM; for other types these fields keep the values
    // LightCurtainConfig starts with.
    if (c.m_connectionType == "COM")
    {
        c.m_comBaudRate = read.integer("_COM_BAUD_RATE", 19200);
        c.m_comDataBits = static_cast<uint16_t>(read.integer("_COM_DATA_BITS", 8));
        // Read as a whole number, so a fractional stop-bit count cannot be set through this key.
        c.m_comStopBits = static_cast<float>(read.integer("_COM_STOP_BITS", 1));
        c.m_comParity = read.text("_COM_PARITY", "n");
    }
    c.m_boardAddress = read.text("_BOARD_ADDRESS", "");
    c.m_storagePath = read.text("_STORAGE_PATH", "");
    c.m_measureArticleHeight = read.flag("_MEASURE_ARTICLE_HEIGHT", false);
    c.m_detectRollingArticles = read.flag("_DETECT_ROLLING_ARTICLES", false);
    c.m_enableContourData = read.flag("_INIT_ENABLE_CONTOUR_DATA", false);
    c.m_maxInactiveLinesAllowed = read.integer("_MAX_INACTIVE_LINES_ALLOWED", 6);
    // Shared section values are copied into each curtain so it can be used without the section
    // settings.
    c.m_jamTimeoutSeconds = section.m_jamTimeoutSeconds;
    c.m_powerLossReconnectTimeMs = read.integer("_POWER_LOSS_RECONNECT_TIME_MS", 2000);
    c.m_debugLogs = section.m_debugLogs;
    c.m_binaryMode = read.flag("_INIT_BINARY_MODE", false);

    // Commands are sent in the order they are pushed, starting with VI and ending with CC, each
    // closed by a carriage return. Text values go in after the equals sign as read, which is why
    // Reader::text refuses control characters: an embedded carriage return would split a command.
    std::list<std::string>& commands = c.m_initCommands;
    const std::string cr = "\r";
    commands.push_back("VI" + cr);
    commands.push_back("PVERBOSELEVEL=" + read.text("_INIT_VERBOSE_LEVEL", "2") + cr);
    commands.push_back("PENABLETRIGGERDATA=" + read.text("_INIT_ENABLE_TRIGGER_DATA", "1") + cr);
    commands.push_back("PENABLEOBJECTDATA=" + read.text("_INIT_ENABLE_OBJECT_DATA", "0") + cr);
    // Contour and binary mode come from flags, so only 0 or 1 is sent, unlike the text settings
    // around them.
    commands.push_back(std::string("PENABLECONTOURDATA=") + (c.m_enableContourData ? "1" : "0") + cr);
    commands.push_back("PRAWCONTOURMODE=" + read.text("_INIT_ENABLE_RAW_CONTOUR_MODE", "0") + cr);
    commands.push_back(std::string("PBINARYMODE=") + (c.m_binaryMode ? "1" : "0") + cr);
    commands.push_back("PTRIGGEROFFDELAY=" + read.text("_INIT_TRIGGER_OFF_DELAY", "20") + cr);
    commands.push_back("PRECTMERGEMODE=" + read.text("_INIT_RECT_MERGE_MODE", "1") + cr);
    commands.push_back("PMINRECTWIDTHGAP=" + read.text("_INIT_MIN_RECT_WIDTH_GAP", "20") + cr);
    commands.push_back("PMINRECTHEIGHTGAP=" + read.text("_INIT_MIN_RECT_HEIGHT_GAP", "20") + cr);
    commands.push_back("PMINPULSEPERC=" + read.text("_INIT_MIN_PULSE_PERC", "60") + cr);
    // The timing commands follow the branch taken above: the first generation sends the six
    // acquisition values used in its scan time, and the other sends the checked line rate.
    if (firstGeneration)
    {
        static const char* const names[6] = {"PACQSWITCHTIME=",  "PACQSAMPLETIME0=", "PACQSAMPLETIME1=",
                                             "PACQSAMPLETIME2=", "PACQFALLTIME=",    "PACQRISETIME="};
        for (int i = 0; i < 6; ++i)
        {
            commands.push_back(names[i] + std::to_string(acquisition[i]) + cr);
        }
    }
    else
    {
        commands.push_back("PACQLINERATE=" + std::to_string(lineRate) + cr);
    }
    commands.push_back("PTRIGGERONLEVEL=" + read.text("_INIT_TRIGGER_ON_LEVEL", "1") + cr);
    commands.push_back("PTRIGGEROFFLEVEL=" + read.text("_INIT_TRIGGER_OFF_LEVEL", "0") + cr);
    commands.push_back("PBELTLEVEL=" + read.text("_INIT_BELT_LEVEL", "0") + cr);
    commands.push_back("CC" + cr);

    // A nonzero _USE_BOTH_LED_ARRAYS selects C2, anything else C1.
    c.m_ledCommand = read.flag("_USE_BOTH_LED_ARRAYS", false) ? "C2\r" : "C1\r";

    // Every curtain gets the same rolling-article thresholds from ROLLING_ARTICLE_DETECTION; there
    // are no per-curtain keys for them.
    c.m_maxAllowedStartHeightMm = section.m_maxAllowedStartHeightMm;
    c.m_minContourHeightMm = section.m_minContourHeightMm;
    c.m_minFrontCurveWidthSamples = section.m_minFrontCurveWidthSamples;
    c.m_minBackCurveWidthSamples = section.m_minBackCurveWidthSamples;
    c.m_smootheFilterLengthFactor = section.m_smootheFilterLengthFactor;
    c.m_derivateWidth = section.m_derivateWidth;
    c.m_percentualColumnDistortionLimit = section.m_percentualColumnDistortionLimit;
    c.m_derivatedIrregularityLimit = section.m_derivatedIrregularityLimit;
    return c;
}

} // namespace sco
} // namespace zarn
