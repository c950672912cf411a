/*
 * Drives ControlBoardContainer through real Configuration files written into a temporary folder.
 * Fake MKII boards run on pseudo-terminals and fake MKIII boards on TCP, and the test-mode hook
 * supplies simulated sensors. The tests check defaults and the fallback for out-of-range settings,
 * init failures, and the text order of board ids. They also check that lifecycles leave no threads
 * behind and that sensor packs are reported together. Further tests cover observer silence after
 * stop, observers that command belts from inside a report, and the state carried by the hook's
 * messages. Observers record each event as text such as "sensor 1 on".
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Source/Configuration.h"
#include "LibControlBoard/Source/ControlBoardContainer.h"
#include "LibControlBoard/Source/ControlBoardMKIITestInterface.h"
#include "LibControlBoard/Test/ControlBoardTestSupport.h"
#include "LibControlBoard/Test/MK2FakeBoard.h"
#include "LibControlBoard/Test/MK3FakeBoard.h"
#include "LibInterfaces/Source/HardwareStatusInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibControlBoard/Test/SystemTest/ControlBoardMKIITestInterfaceImpl.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace ControlBoardTypes;
using namespace std::chrono_literals;

// A module over a configuration read from a temp cfg folder.
class ControlBoardContainerTest : public ::testing::Test
{
protected:
    // Each call writes a fresh config.ini and replaces m_configuration, so a loop can reconfigure
    // for every case. DATA_DIRECTORY points at the temporary folder, and the given section is
    // appended after it. Binary mode keeps the "\n" separators unchanged.
    void configure(const std::string& controlBoardSection)
    {
        std::ofstream config((m_logs.dir() / "config.ini").string(), std::ios::binary);
        config << "[CONFIG]\nDATA_DIRECTORY=" << m_logs.dir().string() << "/\n" << controlBoardSection;
        config.close();
        m_configuration.reset(new Configuration(false));
        ASSERT_TRUE(m_configuration->init(m_logs.dir().string() + "/"));
    }

    // configure must be called first, because the module is wired to m_configuration's interface.
    // The short default quiet period keeps the test-mode start-up timer brief.
    std::unique_ptr<ControlBoardContainer> makeModule(bool testMode, std::chrono::milliseconds startupQuietPeriod = 100ms)
    {
        ControlBoardTiming timing;
        timing.startupQuietPeriod = startupQuietPeriod;
        std::unique_ptr<ControlBoardContainer> module(new ControlBoardContainer(testMode, timing));
        module->setConfigurationInterface(m_configuration->getConfigurationInterface());
        module->addControlBoardObserver(&m_observer);
        return module;
    }

    test::ScopedLogDirectory m_logs;
    std::unique_ptr<Configuration> m_configuration;
    test::RecordingObserver m_observer;
};

TEST_F(ControlBoardContainerTest, DefaultsGiveOneMkiiBoard)
{
    // An empty section falls back to one MKII board named "1". It reports "MK2" as its firmware
    // even before connecting, and its status shows that no port could be opened.
    configure("");
    std::unique_ptr<ControlBoardContainer> module = makeModule(false);
    ASSERT_TRUE(module->init("QB"));
    HardwareStatusInterface* status = module->getHardwareStatusInterface();
    EXPECT_EQ(std::vector<std::string>{"1"}, status->getNames());
    EXPECT_EQ("MK2", status->getFirmwareVersion("1"));
    EXPECT_EQ("Not able to open communication port", status->getHardwareStatus("1").m_text);
    EXPECT_EQ(nullptr, module->getControlBoardTestInterface());
    module->start();
    module->stop();
    EXPECT_NE(std::string::npos, m_logs.text().find("Initializing Control boards. Number of Control boards: 1"));
}

// Boards wait this long for a TCP link, and a stop may wait as long.
TEST_F(ControlBoardContainerTest, TcpTimeoutOutsideOneToSixtySecondsTakesTheDefault)
{
    // Each case pairs a value with whether the fallback line is expected. The values 0, -4 and 61
    // fall outside the range, while 1 and 60 are accepted limits.
    const std::pair<std::string, bool> cases[] = {{"0", true}, {"-4", true}, {"61", true}, {"1", false}, {"60", false}};
    for (const auto& c : cases)
    {
        // Zero boards, so only the parsing of the timeout is exercised.
        configure("[CONTROL_BOARD]\nNUMBER_OF_CONTROL_BOARDS=0\nTCP_COMMUNICATION_TIMEOUT_S=" + c.first + "\n");
        std::unique_ptr<ControlBoardContainer> module = makeModule(false);
        ASSERT_TRUE(module->init("QB"));
        const std::string line = "TCP_COMMUNICATION_TIMEOUT_S " + c.first + " is outside 1..60 s, using 3";
        EXPECT_EQ(c.second, m_logs.text().find(line) != std::string::npos) << c.first;
    }
}

// Every copy of every stop letter may hold the board's stop up by an answer
// time, and a count near the integer limit overflows.
TEST_F(ControlBoardContainerTest, ExtraCommandsOutsideZeroToTenTakeTheDefault)
{
    // Each case pairs a value with the number of extra stops expected. Anything outside 0..10
    // takes 0, so "11" gives no extra stops while "10" gives ten.
    const std::pair<std::string, int> cases[] = {{"-1", 0}, {"11", 0}, {"30", 0}, {"2147483647", 0}, {"0", 0}, {"10", 10}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        test::MK2FakeBoard board(true);
        configure("[CONTROL_BOARD]\nNUMBER_OF_CONTROL_BOARDS=1\n1_COMPORT=" + board.path() +
                  "\n1_NBR_OF_EXTRA_COMMANDS=" + c.first + "\n");
        std::unique_ptr<ControlBoardContainer> module = makeModule(false);
        ASSERT_TRUE(module->init("QB"));
        const std::string line = "1_NBR_OF_EXTRA_COMMANDS " + c.first + " is outside 0..10, using 0";
        // Only the in-range limits 0 and 10 log no warning; each of the other values logs it
        // exactly once.
        const bool outside = c.first != "0" && c.first != "10";
        EXPECT_EQ(outside ? 1u : 0u, test::occurrences(m_logs.text(), line));
        module->start();
        // Waits for the fake's 0x1C byte so the board is running before stop is called.
        ASSERT_TRUE(board.waitForByte(0x1C));
        // Only log lines written from here on, during the stop, are counted.
        const std::size_t logStart = m_logs.lines().size();
        module->stop();
        // From the driver's own lines: a slow board's resends are not copies.
        const std::vector<std::string> lines = m_logs.lines();
        // Counts the stop letters the driver logged as sent; "10" must give 11, the original plus
        // ten copies.
        const auto stops = std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(logStart), lines.end(),
                                         [](const std::string& line) { return test::sentLetter(line) == 'B'; });
        EXPECT_EQ(1 + c.second, stops) << board.bytes();
    }
}

TEST_F(ControlBoardContainerTest, InitFailsWithoutConfiguration)
{
    // setConfigurationInterface was never called, so init fails before any board is built.
    ControlBoardContainer module(false);
    EXPECT_FALSE(module.init("QB"));
    EXPECT_NE(std::string::npos, m_logs.text().find("Config interface is not initialized properly"));
}

TEST_F(ControlBoardContainerTest, AnUnsupportedVersionFailsInitAndEarlierBoardsStillRun)
{
    // Board 2 has the unsupported version 2, so init fails there. Board 1, already built, stays
    // listed, and board 3 is never created.
    configure("[CONTROL_BOARD]\nNUMBER_OF_CONTROL_BOARDS=3\n2_VERSION=2\n2_ID=B\n");
    std::unique_ptr<ControlBoardContainer> module = makeModule(false);
    EXPECT_FALSE(module->init("QB"));
    EXPECT_EQ(std::vector<std::string>{"1"}, module->getHardwareStatusInterface()->getNames());
    EXPECT_NE(std::string::npos, m_logs.text().find("Failed to create control board with id: B since configured "
                                                    "version: 2 is unsupported at the moment. Please set parameter "
                                                    "*_VERSION under block CONTROL_BOARD to 0 for MKII or 1 for MKIII"));
    // start and stop still run over the board that was built.
    module->start();
    module->stop();
    EXPECT_NE(std::string::npos, m_logs.text().find("Stop Module"));
}

// An MKII board on a pseudo-terminal and an MKIII board on TCP, driven through
// the one control interface; the module is run several times, once dropped
// without stop, and no thread stays behind.
TEST_F(ControlBoardContainerTest, MkiiAndMkiiiBoardsInRealMode)
{
    test::MK2FakeBoard mk2(true);
    test::MK3FakeBoard mk3(test::MK3FakeBoard::TCP);
    mk3.m_ackOthers = true;
    mk3.script(0x22, {0x80, {0x01}}); // an exit board
    configure("[CONTROL_BOARD]\nNUMBER_OF_CONTROL_BOARDS=2\nTCP_COMMUNICATION_TIMEOUT_S=2\n1_COMPORT=" + mk2.path() +
              "\n2_VERSION=1\n2_COMMUNICATION_TYPE=1\n2_TCP_PORT=" + std::to_string(mk3.port()) + "\n");
    std::unique_ptr<ControlBoardContainer>(makeModule(false)).reset(); // the process-wide services start once
    // The baseline is taken after the throwaway module, so threads started once per process are
    // not counted.
    const int before = nettest::threadCount();
    for (int pass = 0; pass < 3; ++pass)
    {
        std::unique_ptr<ControlBoardContainer> module = makeModule(false);
        ASSERT_TRUE(module->init("QB"));
        EXPECT_EQ((std::vector<std::string>{"1", "2"}), module->getHardwareStatusInterface()->getNames());
        module->start();
        // "configuration 2 0 0" is the observer's record of the MKIII board's configuration after
        // start.
        ASSERT_TRUE(m_observer.waitFor("configuration 2 0 0", 5000ms)) << pass;
        ASSERT_TRUE(mk3.waitFor(0x2B)) << pass; // the first inputs were asked for
        // Clearing both fakes lets the following counts see only the all-belts command.
        mk2.clear();
        mk3.clear();
        // One call reaches both boards: the MKII gets one command, and the MKIII gets three 0x26
        // messages, one for each belt of an exit board.
        EXPECT_TRUE(module->getControlBoardControlInterface()->setBeltSpeedAll(BS_zero, 100));
        EXPECT_TRUE(mk2.waitForCommands(1)) << pass;
        EXPECT_TRUE(mk3.waitFor(0x26, 3)) << pass;
        EXPECT_EQ("Version 3.x", module->getHardwareStatusInterface()->getFirmwareVersion("2"));
        // On the last pass the module is dropped without stop, so the destructor must end its
        // threads.
        if (pass != 2)
        {
            module->stop();
        }
        module.reset();
        m_observer.clear();
        // Thread exit can lag behind the destructor, so the check polls for up to 2 s.
        EXPECT_TRUE(test::waitFor([&] { return nettest::threadCount() == before; }, 2000ms)) << pass;
    }
}

TEST_F(ControlBoardContainerTest, BoardsAreWalkedInIdTextOrderAndAReplacedBoardIsStoppedFirst)
{
    // With 11 boards and board 3 given the id "7", the names sort as text, so "10" and "11" come
    // before "2". "3" is missing, leaving ten names.
    configure("[CONTROL_BOARD]\nNUMBER_OF_CONTROL_BOARDS=11\n3_ID=7\n");
    std::unique_ptr<ControlBoardContainer> module = makeModule(true);
    ASSERT_TRUE(module->init("QB"));
    EXPECT_EQ((std::vector<std::string>{"1", "10", "11", "2", "4", "5", "6", "7", "8", "9"}),
              module->getHardwareStatusInterface()->getNames());
    // Board 3 took the id "7" and was replaced by board 7.
    EXPECT_NE(std::string::npos, m_logs.text().find("Stop Module"));
    module->start();
    module->stop();
}

// As at every restart: the module is made, run and dropped again, also
// stopped right after its start; no thread stays behind.
TEST_F(ControlBoardContainerTest, LifecycleLeavesNoThread)
{
    // Two boards with a 10 ms sensor status interval give the threads plenty to do when stop
    // arrives.
    configure("[CONTROL_BOARD]\nNUMBER_OF_CONTROL_BOARDS=2\n1_SENSOR_STATUS_REQUEST_INTERVAL_MS=10\n");
    std::unique_ptr<ControlBoardContainer>(makeModule(true)).reset(); // the process-wide services start once
    const int before = nettest::threadCount();
    for (int pass = 0; pass < 6; ++pass)
    {
        const bool testMode = pass % 2 == 0;
        std::unique_ptr<ControlBoardContainer> module = makeModule(testMode);
        ASSERT_TRUE(module->init("QB"));
        module->start();
        // Sleeps 0, 20, ... 100 ms so that stop hits the start at a different stage on each pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(pass * 20));
        if (pass != 5)
        {
            const auto start = std::chrono::steady_clock::now();
            module->stop();
            // Stop must return within 2 s even when it arrives right after start.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        }
        module.reset(); // pass 5: the destructor stops what stop did not
        EXPECT_EQ(before, nettest::threadCount()) << pass;
    }
}

TEST_F(ControlBoardContainerTest, TestModeSendsTheAllOffPackAndTheExitType)
{
    // In test mode, start sends a pack with sensors 0 to 7 all off and then the exit machine
    // configuration.
    configure("");
    std::unique_ptr<ControlBoardContainer> module = makeModule(true);
    ASSERT_TRUE(module->init("QB"));
    ControlBoardMKIITestInterface* hook = module->getControlBoardTestInterface();
    ASSERT_NE(nullptr, hook);
    module->start();
    ASSERT_TRUE(m_observer.waitFor("configuration 2 0 0"));
    std::vector<std::string> sensors = m_observer.events("sensor");
    EXPECT_EQ((std::vector<std::string>{"sensor 0 off", "sensor 1 off", "sensor 2 off", "sensor 3 off", "sensor 4 off",
                                        "sensor 5 off", "sensor 6 off", "sensor 7 off"}),
              sensors);

    m_observer.clear();
    // A single change outside a pack is reported at once.
    hook->setPhotoSensorState(SI_exit_bottom_1_belt_end, SS_on);
    EXPECT_EQ(std::vector<std::string>{"sensor 1 on"}, m_observer.events());

    m_observer.clear();
    // Setting -2 on opens a pack, and changes inside it are held until -2 goes off. The net
    // changes are then reported in sensor id order. Here sensor 2 was set before sensor 1 went
    // back off, yet "sensor 1 off" comes first.
    const SensorIdType pack = static_cast<SensorIdType>(-2);
    hook->setPhotoSensorState(pack, SS_on);
    hook->setPhotoSensorState(SI_exit_bottom_2_belt_begin, SS_on);
    hook->setPhotoSensorState(SI_exit_bottom_1_belt_end, SS_off);
    EXPECT_TRUE(m_observer.events().empty());
    hook->setPhotoSensorState(pack, SS_off);
    EXPECT_EQ((std::vector<std::string>{"sensor 1 off", "sensor 2 on"}), m_observer.events());

    // In test mode the board reads as working whatever its pings did.
    EXPECT_EQ("Working", module->getHardwareStatusInterface()->getHardwareStatus("1").m_text);
    module->stop();
}

// The station destroys the observers after the modules' stop, while the hook's
// start-up timer may still run and the test link may still set a sensor.
TEST_F(ControlBoardContainerTest, NothingReachesAnObserverAfterTheStopInTestMode)
{
    configure("");
    // A 3 s quiet period keeps the hook's start-up timer running after the stop has returned.
    const std::chrono::milliseconds quietPeriod = 3000ms;
    std::unique_ptr<ControlBoardContainer> module = makeModule(true, quietPeriod);
    ASSERT_TRUE(module->init("QB"));
    ControlBoardMKIITestInterface* hook = module->getControlBoardTestInterface();
    module->start();
    ASSERT_TRUE(m_observer.waitFor("sensor 7 off")); // the start's pack armed the hook's start-up timer
    module->stop();
    m_observer.clear();
    const std::string expired = "Time has expired waiting for any error reported by MkII board";
    // If the timer had already expired before stop returned, the rest of the test would prove
    // nothing.
    ASSERT_EQ(std::string::npos, m_logs.text().find(expired)) << "the stop outlasted the start-up period";
    // Waits for the timer's report, allowing the quiet period plus 5 s of slack.
    ASSERT_TRUE(test::waitFor([&] { return m_logs.text().find(expired) != std::string::npos; }, quietPeriod + 5000ms));
    // Takes the parser's lock after the timer's report.
    hook->setPhotoSensorState(SI_exit_bottom_1_belt_end, SS_on);
    // Neither the timer nor the later sensor change may reach the observer after stop.
    EXPECT_EQ(std::vector<std::string>{}, m_observer.events());
}

// The exit logic stops a pack belt from within a sensor report; in test mode
// the first reports come from the board's own start.
class BeltCommandingObserver : public ControlBoardObserverInterface
{
public:
    // Commands a belt from inside the notification, so the test deadlocks if the container holds a
    // lock across the callback. Each call is counted.
    void notifySensorState(const SensorIdType&, const SensorStateType&) override
    {
        if (m_control != nullptr)
        {
            m_control->setBeltSpeed(BI_customer_pack_belt_1, BS_zero, 100);
            ++m_commands;
        }
    }
    ControlBoardControlInterface* m_control = nullptr;
    std::atomic<int> m_commands{0};
};

TEST_F(ControlBoardContainerTest, AnObserverMayCommandBeltsFromASimulatedReport)
{
    configure("");
    BeltCommandingObserver observer;
    std::unique_ptr<ControlBoardContainer> module = makeModule(true);
    observer.m_control = module->getControlBoardControlInterface();
    module->addControlBoardObserver(&observer);
    ASSERT_TRUE(module->init("QB"));
    module->start();
    // The start's pack reports the eight sensors 0 to 7, so eight commands are expected.
    ASSERT_TRUE(test::waitFor([&] { return observer.m_commands >= 8; }, 5000ms));
    module->getControlBoardTestInterface()->setPhotoSensorState(SI_exit_bottom_1_belt_begin, SS_on);
    // Exactly one more command, issued before setPhotoSensorState returned, shows that the report
    // is delivered synchronously.
    EXPECT_EQ(9, observer.m_commands);
    module->stop();
}

TEST(ControlBoardTestHookTest, MessagesCarryTheWholeStateOfTheIoBoxes)
{
    test::ScopedLogDirectory logs;
    test::RecordingObserver observer;
    test::ControlBoardMKIITestInterfaceImpl hook;
    // Before init, the state is only stored in the box memory, and the log shows that memory.
    hook.setPhotoSensorState(SI_exit_bottom_1_belt_begin, SS_on); // no parser yet
    EXPECT_NE(std::string::npos, logs.text().find("Parser is not initialized"));
    EXPECT_NE(std::string::npos, logs.text().find("m_IOBoxesSensorStateMemories.at(IOBox::IOBI_1)=01"));

    hook.setObservers({&observer});
    ControlBoardVersionType version = CV_MKII;
    hook.init(version);
    hook.setMachineType("VN");
    // Sensor 0 is on from the change stored before init. The first message carries all eight
    // inputs of box 1 plus the active input of box 2, nine events in all.
    hook.setPhotoSensorState(SI_reference_arm_up, SS_on);
    // First message: every input of the first box, then what is set in the second.
    EXPECT_EQ("sensor 0 on", observer.events()[0]);
    EXPECT_EQ("sensor 8 on", observer.events().back());
    EXPECT_EQ(9u, observer.events().size());

    observer.clear();
    // A state value that is neither on nor off counts as off; sensor 6 is already off, so nothing
    // is reported.
    hook.setPhotoSensorState(SI_hardware_setting_1, static_cast<SensorStateType>(5)); // counts as off
    EXPECT_TRUE(observer.events().empty());
    hook.setPhotoSensorState(SI_hardware_setting_1, SS_on);
    EXPECT_EQ(std::vector<std::string>{"sensor 6 on"}, observer.events());
    EXPECT_NE(std::string::npos, logs.text().find("m_IOBoxesSensorStateMemories.at(IOBox::IOBI_1)=41"));

    observer.clear();
    // An id outside the boxes is logged as invalid and produces no event.
    hook.setPhotoSensorState(static_cast<SensorIdType>(20), SS_on);
    EXPECT_TRUE(observer.events().empty());
    EXPECT_NE(std::string::npos, logs.text().find("Invalid sensor id:20"));

    // After a re-init as MKIII, -2 is reported as an event of its own instead of opening a pack.
    version = CV_MKIII;
    hook.init(version);
    hook.setPhotoSensorState(static_cast<SensorIdType>(-2), SS_off);
    hook.setPhotoSensorState(SI_exit_bottom_2_belt_end, SS_off);
    EXPECT_EQ((std::vector<std::string>{"sensor -2 off", "sensor 3 off"}), observer.events());
}

} // namespace
} // namespace sco
} // namespace zarn
