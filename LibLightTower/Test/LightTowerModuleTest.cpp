/*
 * Tests the LightTower module end to end. Each test runs it over either a scripted tower board on
 * a pseudo-terminal (FakeTowerBoard) or a recording control board, with settings from a fake
 * configuration. towerConfig builds the settings shared by most tests, and startOnBoard wires a
 * tower to a recording board and starts it. The tests cover a restart over the real serial path,
 * disabled and malformed settings, control-board outputs and serial-port switching, and the
 * fallback for a flash interval that is not positive. Each pass also checks that destroying the
 * module returns the process to its baseline thread count.
 */
#include <memory>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibInterfaces/Source/HardwareStatusInterface.h"
#include "LibLightTower/Source/LightTower.h"
#include "LibLightTower/Test/LightTowerTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Source/IoService.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

typedef LightTowerControlInterface L;

// Builds settings that enable the tower on the given port and hardware type. The flash interval,
// bell control and block-at-failure values are fixed here, and a test may overwrite single keys
// with set afterwards.
test::FakeConfigurationInterface towerConfig(const std::string& port, const std::string& type = "LT_CB")
{
    test::FakeConfigurationInterface config;
    config.set("EXTENDED_FUNCTION", "LIGHT_TOWER", "1");
    config.set("LIGHTTOWER", "COMPORT", port);
    config.set("LIGHTTOWER", "HARDWARE_INTERFACE_TYPE", type);
    config.set("LIGHTTOWER", "FLASH_INTERVAL", "50");
    config.set("LIGHTTOWER", "BELL_CONTROL", "1");
    config.set("LIGHTTOWER", "BLOCK_AT_FAILURE", "1");
    return config;
}

// Started, with the tower wired to the recording control board.
void startOnBoard(LightTower& tower, test::FakeConfigurationInterface& config, test::RecordingTowerControlBoard& board)
{
    tower.setConfigurationInterface(&config);
    tower.setControlBoardControlInterface(&board);
    ASSERT_TRUE(tower.init());
    tower.start();
}

// Each pass is a new module, as after a restart: an endless bell and a
// flashing lamp run until stop, after which only the switching-off reaches
// the line; the observer added before init gets the button press.
TEST(LightTowerModuleTest, RestartPassesOverThePseudoTerminal)
{
    test::ScopedLogDirectory logs;
    test::FakeTowerBoard board;
    // Taken before the baseline thread count, so any threads the shared service starts are already
    // part of the count compared after each reset.
    IoService::getInstance();
    const int threads = nettest::threadCount();
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        auto config = towerConfig(board.path());
        test::RecordingObserver observer;
        // Held by pointer so the module can be destroyed inside the pass with reset, before the
        // thread count is checked.
        std::unique_ptr<LightTower> tower(new LightTower());
        EXPECT_EQ("LightTower", tower->getName());
        tower->setConfigurationInterface(&config);
        // The observer is added before init; the button press later in the pass must still reach
        // it.
        tower->addLightTowerObserver(&observer);
        // The module is initialised with the system type as its argument.
        ASSERT_TRUE(tower->init("ZK"));
        tower->start();
        // Kept past stop so the test can call into a stopped module the way the flow logic might.
        L* control = tower->getLightTowerControlInterface();
        control->lightOn(L::LIGHT_COLOR_RED_FLASH, L::LIGHT_TOWER_OPERATOR_SCO);
        control->setBell(true, L::LIGHT_TOWER_OPERATOR_POS, 0);
        // Snapshot of the bytes seen so far; the wait that follows needs eight further bytes on
        // the line after the two requests.
        const std::size_t before = board.bytes().size();
        ASSERT_TRUE(board.waitFor(before + 8));
        // Written from the board's side of the line; the tower must report it to the observer as
        // HW_BUTTON_1.
        board.send("A0");
        ASSERT_TRUE(test::eventually([&observer] { return observer.buttons().size() == 1; }));
        EXPECT_EQ(LightTowerObserverInterface::HW_BUTTON_1, observer.buttons()[0]);
        // The empty device name asks for the tower's status. It must read as working, with the
        // block flag set as the configuration asks.
        const HardwareStatus& status = tower->getHardwareStatusInterface()->getHardwareStatus("");
        EXPECT_EQ(0, status.m_type);
        EXPECT_EQ("Working", status.m_text);
        EXPECT_TRUE(status.m_block);
        tower->stop();
        // Bytes still on the line arrive first; then nothing follows the switching-off.
        EXPECT_TRUE(test::eventually([&board] {
            const std::string text = board.text();
            return text.size() >= 4 && text.compare(text.size() - 4, 4, "fhge") == 0;
        }));
        // Everything the board has received up to stop; the line must carry nothing after it.
        const std::string atStop = board.text();
        // The flow logic may still call in after this stop: nothing reaches the line.
        control->lightOn(L::LIGHT_COLOR_GREEN, L::LIGHT_TOWER_OPERATOR_SCO);
        control->setBell(true, L::LIGHT_TOWER_OPERATOR_SCO, 0);
        // Gives any late write 250 ms to reach the board before the recorded text is compared.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(atStop, board.text());
        tower.reset();
        // Destroying the module must end every thread it started in this pass.
        EXPECT_EQ(threads, nettest::threadCount());
    }
    // The module logs its destruction; at least one such line must appear across both passes.
    EXPECT_NE(std::string::npos, logs.text().find("Destructor"));
}

TEST(LightTowerModuleTest, DisabledAndBadSettings)
{
    test::ScopedLogDirectory logs;
    {
        LightTower tower;
        // Without a configuration interface init fails.
        EXPECT_FALSE(tower.init());
        test::FakeConfigurationInterface config;
        tower.setConfigurationInterface(&config);
        // An empty configuration leaves the extended function unset, yet init succeeds.
        ASSERT_TRUE(tower.init());
        tower.start();
        L::SignallingEvent_t event = static_cast<L::SignallingEvent_t>(3);
        // With nothing configured, this event still maps to green.
        EXPECT_EQ(L::LIGHT_COLOR_GREEN, tower.getLightTowerControlInterface()->getConfiguredColor(event));
        tower.getLightTowerControlInterface()->lightOn(L::LIGHT_COLOR_GREEN, L::LIGHT_TOWER_OPERATOR_POS);
        // Three status queries in a row; the log check after the block requires the
        // missing-controller message to appear only once for all of them.
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(0, tower.getHardwareStatusInterface()->getHardwareStatus("").m_type);
        }
        tower.stop();
    }
    const std::string log = logs.text();
    const auto first = log.find("Could not get hardware status since the controller object is NULL");
    ASSERT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, log.find("Could not get hardware status since the controller object is NULL", first + 1));
    {
        // A lowercase type name is not recognised, so init fails and logs the type as unknown.
        auto config = towerConfig("/dev/null", "cb");
        LightTower tower;
        tower.setConfigurationInterface(&config);
        EXPECT_FALSE(tower.init());
        tower.stop();
    }
    EXPECT_NE(std::string::npos, logs.text().find("Unknown Hardware Interface Type: 0"));
    {
        // A port outside /dev is not opened.
        auto config = towerConfig("/tmp/tower");
        LightTower tower;
        tower.setConfigurationInterface(&config);
        // Init succeeds even though the port is not opened. The failure shows only in the hardware
        // status, as type 1 with its text, and the firmware version is still reported.
        EXPECT_TRUE(tower.init());
        const HardwareStatus& status = tower.getHardwareStatusInterface()->getHardwareStatus("x");
        EXPECT_EQ(1, status.m_type);
        EXPECT_EQ("Not able to open serial port", status.m_text);
        EXPECT_EQ("1.0.0", tower.getHardwareStatusInterface()->getFirmwareVersion("x"));
        tower.stop();
    }
}

TEST(LightTowerModuleTest, ControlBoardOutputs)
{
    test::ScopedLogDirectory logs;
    test::RecordingTowerControlBoard board;
    // An empty port with type "CB" routes all output through the control board instead of a serial
    // line.
    auto config = towerConfig("", "CB");
    LightTower tower;
    startOnBoard(tower, config, board);
    tower.getLightTowerControlInterface()->lightOn(L::LIGHT_COLOR_GREEN, L::LIGHT_TOWER_OPERATOR_SCO);
    // At least five output maps must reach the board after lightOn.
    ASSERT_TRUE(test::eventually([&board] { return board.outputs().size() >= 5; }));
    EXPECT_TRUE(tower.getLightTowerControlInterface()->setSerialPort("/dev/ttyS4"));
    // A name without the /dev prefix is refused.
    EXPECT_FALSE(tower.getLightTowerControlInterface()->setSerialPort("ttyS4"));
    // Only a close followed by the accepted port reached the board: the current port is closed
    // before the new one is set, and the refused name never arrives.
    EXPECT_EQ((std::vector<std::string>{"close", "/dev/ttyS4"}), board.ports());
    tower.stop();
    // The final map, written at stop, carries four outputs.
    EXPECT_EQ(4u, board.outputs().back().size()); // all off at stop
}

// A flash interval at or below 0 would tick without pause on the shared I/O
// thread: one warning, and the lamp flashes at the default 500 ms.
TEST(LightTowerModuleTest, AFlashIntervalNotAboveZeroTakesTheDefault)
{
    // Both zero and a negative value must take the fallback.
    for (const char* interval : {"0", "-20"})
    {
        SCOPED_TRACE(interval);
        test::ScopedLogDirectory logs;
        test::RecordingTowerControlBoard board;
        auto config = towerConfig("", "CB");
        config.set("LIGHTTOWER", "FLASH_INTERVAL", interval);
        LightTower tower;
        startOnBoard(tower, config, board);
        tower.getLightTowerControlInterface()->lightOn(L::LIGHT_COLOR_RED_FLASH, L::LIGHT_TOWER_OPERATOR_SCO);
        // All off at init, then the three lamps off for the new colour.
        ASSERT_TRUE(test::eventually([&board] { return board.outputs().size() >= 4; }));
        // The moment the lamp starts flashing; the first tick must come no sooner than about 500
        // ms after it.
        const auto flashing = test::Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // A tick inside 200 ms would mean the non-positive interval had been used as is.
        EXPECT_EQ(4u, board.outputs().size()) << "no tick within 200 ms";
        ASSERT_TRUE(test::eventually([&board] { return board.outputs().size() >= 5; }));
        // 450 ms rather than 500 leaves slack for when the flash started before the timestamp was
        // taken.
        EXPECT_GE(test::Clock::now() - flashing, std::chrono::milliseconds(450));
        tower.stop();
        const std::string log = logs.text();
        const std::string warning = "WARN  FLASH_INTERVAL " + std::string(interval) + " is not above 0 ms, using 500";
        const auto first = log.find(warning);
        ASSERT_NE(std::string::npos, first) << log;
        // The warning is logged once per init, not once per tick.
        EXPECT_EQ(std::string::npos, log.find(warning, first + 1));
    }
}

} // namespace
} // namespace sco
} // namespace zarn
