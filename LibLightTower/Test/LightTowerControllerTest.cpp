/*
 * Exercises the light tower's upper layers against a recording control board and an in-memory
 * configuration. It covers the parsing of signal patterns, the controller's output sequences for
 * steady and flashing lamps and for bell sounds, and the control interface that arbitrates between
 * two callers. Outputs are compared as text made by asText, and the tests search the scoped log
 * directory's text for expected log lines.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLightTower/Source/LightTower.h"
#include "LibLightTower/Source/LightTowerController.h"
#include "LibLightTower/Source/LightTowerControlInterfaceImpl.h"
#include "LibLightTower/Source/LightTowerSignalConfiguration.h"
#include "LibLightTower/Test/LightTowerTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

typedef LightTowerControlInterface L;
typedef LightTowerHardwareInterface H;
using test::Clock;

// Output maps as text: per map the outputs in id order, "<id>+" on, "<id>-" off.
std::vector<std::string> asText(const std::vector<test::RecordingTowerControlBoard::Outputs>& outputs)
{
    std::vector<std::string> text;
    for (const auto& map : outputs)
    {
        std::string s;
        for (const auto& entry : map)
        {
            // For example a map with output 0 off and output 3 on becomes "0-3+"; an empty map
            // becomes an empty string.
            s += std::to_string(static_cast<int>(entry.first)) + (entry.second ? "+" : "-");
        }
        text.push_back(s);
    }
    return text;
}

// Answers text columns of '|'-separated values, as the real configuration does.
class ColumnConfiguration : public test::FakeConfigurationInterface
{
public:
    using test::FakeConfigurationInterface::getValueColumn;
    std::string getValueColumn(const ConfigurationKey& key, const unsigned& column,
                               const std::string& defaultValue) override
    {
        // A sentinel default separates a key that is not set, which answers the caller's default,
        // from a key set to some text.
        std::string text = getValue(key, std::string("\x01"));
        if (text == "\x01")
        {
            return defaultValue;
        }
        // Skips one bar per column: for "RF|G", column 1 gives "G" and column 2 finds no further
        // bar and gives the default, which ends init's column loop.
        for (unsigned i = 0; i < column; ++i)
        {
            const auto bar = text.find('|');
            if (bar == std::string::npos)
            {
                return defaultValue;
            }
            text = text.substr(bar + 1);
        }
        return text.substr(0, text.find('|'));
    }
};

TEST(LightTowerSignalConfigurationTest, BuiltInAndConfiguredPatterns)
{
    test::ScopedLogDirectory logs;
    ColumnConfiguration config;
    // Five entries are announced but entry 2 has no keys, so its event reads as 255 and is
    // refused, as the log check below expects.
    config.set("LIGHTTOWER", "NUM_OF_LIGHT_PATTERNS", "5");
    config.set("LIGHTTOWER", "1_PATTERN_EVENT", "4");
    config.set("LIGHTTOWER", "1_PATTERN_COLOR", "RF|G");
    config.set("LIGHTTOWER", "1_PATTERN_OPTIONAL", "2");
    config.set("LIGHTTOWER", "3_PATTERN_EVENT", "31");
    config.set("LIGHTTOWER", "4_PATTERN_EVENT", "5");
    // Unknown colour text replaces event 5's built-in colour with LIGHT_COLOR_NOT_AFFECTED.
    config.set("LIGHTTOWER", "4_PATTERN_COLOR", "BLUE");
    config.set("LIGHTTOWER", "5_PATTERN_EVENT", "6");
    // No colour key for this entry: event 6 keeps its built-in colour and only gains optional
    // signal 3.
    config.set("LIGHTTOWER", "5_PATTERN_OPTIONAL", "3");
    LightTowerSignalConfiguration patterns;
    // The failed call leaves the built-in table in place, so the following init still works on it.
    EXPECT_FALSE(patterns.init(nullptr));
    ASSERT_TRUE(patterns.init(&config));
    struct Case
    {
        int event;
        int color;
        int optional;
    };
    // Events 0 and 31 have no entry and read as not found (colour and signal 0); event 30 is the
    // last built-in pattern; events 1 and 3 keep their built-in patterns.
    for (const Case& c : std::vector<Case>{{1, 6, 0}, {3, 2, 0}, {4, 7, 2}, {5, 0, 0}, {6, 4, 3}, {30, 4, 0}, {0, 0, 0},
                                           {31, 0, 0}})
    {
        L::SignallingEvent_t event = static_cast<L::SignallingEvent_t>(c.event);
        EXPECT_EQ(c.color, patterns.getConfiguredColor(event)) << c.event;
        EXPECT_EQ(c.optional, patterns.getConfiguredOptionalSignal(event)) << c.event;
    }
    EXPECT_NE(std::string::npos, logs.text().find("Invalid pattern state in config. State=255"));
    EXPECT_NE(std::string::npos, logs.text().find("Invalid pattern state in config. State=31"));
    EXPECT_NE(std::string::npos, logs.text().find("State=5 has configured Color=LIGHT_COLOR_NOT_AFFECTED"));
    EXPECT_NE(std::string::npos, logs.text().find("Unable to find pattern for state=31"));
}

class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The short flash interval keeps the flashing and timing checks below fast.
        m_controller.setFlashInterval(50);
        // Init itself writes the all-off map that the first test finds as the only output.
        ASSERT_TRUE(m_controller.init(H::CONTROL_BOARD, &m_board, ""));
    }

    test::ScopedLogDirectory m_log{Logger::TRACE};
    test::RecordingTowerControlBoard m_board;
    LightTowerController m_controller;
};

// Outputs: 0 bell, 1 red, 2 yellow, 3 green.
TEST_F(ControllerTest, AllOffAtInitAndStopAndFlashingAtTheInterval)
{
    EXPECT_EQ((std::vector<std::string>{"0-1-2-3-"}), asText(m_board.outputs()));
    // Given before start, yet the recorded sequence shows it reaching the board ("3+").
    m_controller.lightOn(L::COLOR_GREEN, false);
    m_controller.start();
    m_controller.lightOn(L::COLOR_RED, true);
    const auto started = Clock::now();
    ASSERT_TRUE(test::eventually([this] { return m_board.outputs().size() >= 12; }));
    const auto elapsed = Clock::now() - started;
    // The flashing goes on meanwhile: the first twelve outputs are the ones pinned.
    auto text = asText(m_board.outputs());
    // Flashing keeps appending outputs while the test runs, so only the first twelve are compared.
    text.resize(12);
    // green off, yellow off, red off, green on; again all off for red; then red toggles.
    EXPECT_EQ((std::vector<std::string>{"0-1-2-3-", "3-", "2-", "1-", "3+", "3-", "2-", "1-", "1+", "1-", "1+", "1-"}),
              text);
    EXPECT_GE(elapsed, std::chrono::milliseconds(4 * 50 - 20));
    m_controller.stop();
    const std::size_t afterStop = m_board.outputs().size();
    // Stop ends with all four outputs off, and the count check after the sleep shows no flash
    // toggle follows it.
    EXPECT_EQ("0-1-2-3-", asText(m_board.outputs()).back());
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(afterStop, m_board.outputs().size());
}

// The flash timer waits only while a lamp flashes: a stop cancels a waiting
// timer ("flash timer aborted"), and finds none while the lamps are steady.
TEST_F(ControllerTest, TheFlashTimerRunsOnlyWhileALampFlashes)
{
    m_controller.start();
    m_controller.lightOn(L::COLOR_GREEN, false);
    m_controller.lightOn(L::COLOR_RED, false);
    m_controller.lightOff();
    m_controller.stop();
    // First the steady case on the fixture's controller, then a second controller with its own
    // board that flashes; both log into the same directory.
    EXPECT_EQ(std::string::npos, m_log.text().find("flash timer aborted")) << "the timer ran while no lamp flashed";

    test::RecordingTowerControlBoard board;
    LightTowerController flashing;
    flashing.setFlashInterval(50);
    ASSERT_TRUE(flashing.init(H::CONTROL_BOARD, &board, ""));
    flashing.start();
    flashing.lightOn(L::COLOR_RED, true);
    flashing.stop();
    EXPECT_NE(std::string::npos, m_log.text().find("flash timer aborted"));
}

TEST_F(ControllerTest, BellSoundPlaysItsSequence)
{
    BellConfig sound;
    sound.m_preIdleTime = std::chrono::milliseconds(20);
    sound.m_onTime = std::chrono::milliseconds(40);
    sound.m_offTime = std::chrono::milliseconds(60);
    sound.m_nbrOfRepeats = 2;
    sound.m_nbrOfCycles = 2;
    sound.m_postIdleTime = std::chrono::milliseconds(100);
    // Index 0 is a default sound and index 1 the one built above, chosen by setBell(true, 1).
    std::vector<BellConfig> sounds{BellConfig(), sound};
    m_controller.setBellControlConfig(true, sounds);
    m_controller.start();
    const auto started = Clock::now();
    m_controller.setBell(true, 1);
    ASSERT_TRUE(test::eventually([this] { return m_log.text().find("Bell cycles finished") != std::string::npos; }));
    const auto elapsed = Clock::now() - started;
    std::vector<std::string> bell;
    for (const std::string& s : asText(m_board.outputs()))
    {
        if (s == "0+" || s == "0-")
        {
            bell.push_back(s);
        }
    }
    // The initial "0-" from init, then two cycles of two on/off repeats: four "0+"/"0-" pairs,
    // nine entries in all.
    EXPECT_EQ((std::vector<std::string>{"0-", "0+", "0-", "0+", "0-", "0+", "0-", "0+", "0-"}), bell);
    // 20 + 2 * (2 * (40 + 60)) + 100
    EXPECT_GE(elapsed, std::chrono::milliseconds(520));
    EXPECT_NE(std::string::npos, m_log.text().find("Bell: Post Idle for 100 ms. Cycle Repeats left: 1"));
    // An unknown sound keeps the previous; the continuous ring rings until stopped.
    m_controller.setBell(true, 7);
    EXPECT_NE(std::string::npos, m_log.text().find("Bell sound (7) doesn't exists, using the previous (1)"));
    m_controller.stop();
}

TEST_F(ControllerTest, TwoCallersHighestColourAndBellWin)
{
    std::vector<BellConfig> sounds(4);
    m_controller.setBellControlConfig(true, sounds);
    m_controller.start();
    LightTowerSignalConfiguration patterns;
    LightTowerControlInterfaceImpl control(&patterns);
    control.setLightTowerController(&m_controller);
    const std::size_t before = m_board.outputs().size();
    // Already off, so this call adds no outputs and the change list starts with yellow.
    control.lightOff(L::LIGHT_TOWER_OPERATOR_SCO); // LIGHT_OFF is already current
    control.lightOn(L::LIGHT_COLOR_YELLOW, L::LIGHT_TOWER_OPERATOR_SCO);
    control.lightOn(L::LIGHT_COLOR_RED, L::LIGHT_TOWER_OPERATOR_POS);
    control.lightOn(L::LIGHT_COLOR_NOT_AFFECTED, L::LIGHT_TOWER_OPERATOR_POS);
    control.lightOff(L::LIGHT_TOWER_OPERATOR_POS);
    control.lightOff(L::LIGHT_TOWER_OPERATOR_SCO);
    control.sync();
    const auto text = asText(m_board.outputs());
    const std::vector<std::string> changes(text.begin() + before, text.end());
    // Red from one caller outranks yellow from the other, NOT_AFFECTED leaves red alone, and when
    // red is withdrawn yellow returns. Each change first turns the three lamps off (3, 2, 1) and
    // then lights the new one.
    EXPECT_EQ((std::vector<std::string>{"3-", "2-", "1-", "2+",   // yellow
                                        "3-", "2-", "1-", "1+",   // red
                                        "3-", "2-", "1-", "2+",   // back to yellow
                                        "3-", "2-", "1-"}),       // off
              changes);
    // Sound 2 outranks sound 1, so No. 1 is never set. Sound 3 then wins, and its withdrawal
    // brings No. 2 back, found after No. 3 in the log. When the last bell is withdrawn the bell
    // output ends off.
    control.setBell(true, L::LIGHT_TOWER_OPERATOR_SCO, 2);
    control.setBell(true, L::LIGHT_TOWER_OPERATOR_POS, 1);
    control.setBell(true, L::LIGHT_TOWER_OPERATOR_POS, 3);
    control.setBell(false, L::LIGHT_TOWER_OPERATOR_POS, 3);
    control.setBell(false, L::LIGHT_TOWER_OPERATOR_SCO, 2);
    control.sync();
    const std::string log = m_log.text();
    const auto s2 = log.find("Bell sound set to No. 2");
    const auto s3 = log.find("Bell sound set to No. 3");
    ASSERT_NE(std::string::npos, s2);
    ASSERT_NE(std::string::npos, s3);
    EXPECT_LT(s2, s3);
    EXPECT_NE(std::string::npos, log.find("Bell sound set to No. 2", s3));
    EXPECT_EQ(std::string::npos, log.find("Bell sound set to No. 1"));
    EXPECT_EQ("0-", asText(m_board.outputs()).back());
    // Detaches the control interface from m_controller before the controller is stopped.
    control.dropController();
    m_controller.stop();
}

TEST(LightTowerControlInterfaceTest, WithoutControllerRequestsAreRefused)
{
    test::ScopedLogDirectory logs;
    LightTowerSignalConfiguration patterns;
    LightTowerControlInterfaceImpl control(&patterns);
    control.lightOn(L::LIGHT_COLOR_GREEN, L::LIGHT_TOWER_OPERATOR_POS);
    EXPECT_FALSE(control.setSerialPort("/dev/ttyS1"));
    L::SignallingEvent_t event = static_cast<L::SignallingEvent_t>(3);
    // With no controller attached, colour lookups are still answered from the pattern table: event
    // 3's built-in colour is green.
    EXPECT_EQ(L::LIGHT_COLOR_GREEN, control.getConfiguredColor(event));
    EXPECT_NE(std::string::npos, logs.text().find("Unable to perform command. LightTower functionality is not active"));
}

} // namespace
} // namespace sco
} // namespace zarn
