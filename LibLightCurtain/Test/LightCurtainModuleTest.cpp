/*
 * Drives LightCurtainContainer as a whole. Settings go into a fake configuration interface under
 * the LIGHTCURTAIN section, and the container builds one curtain per configured entry, simulated
 * in test mode. It exposes hardware status, control and test-hook interfaces. A RecordingObserver
 * turns each report into a string such as "enter 1" or "leave 1 37", and logHas searches the log
 * the test directory collects. The tests cover stopping in parallel when a thread cannot be made,
 * two simulated curtains across a restart, the status rows, init edge cases, the serial control
 * calls and hooks used on ids that were never registered.
 */
#include "LibLightCurtain/Source/LightCurtainContainer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <system_error>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLightCurtain/Source/LightCurtainController.h"
#include "LibLightCurtain/Test/LightCurtainTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;
using test::RecordingObserver;
using test::waitFor;

class LightCurtainModuleTest : public ::testing::Test
{
protected:
    void set(const std::string& key, const std::string& value) { m_configuration.set("LIGHTCURTAIN", key, value); }
    // init fails without the configuration interface (see InitEdgeCases), so it is attached here,
    // together with the observer, before any test calls init.
    std::unique_ptr<LightCurtainContainer> make(bool testMode)
    {
        std::unique_ptr<LightCurtainContainer> module(new LightCurtainContainer(testMode, test::fastTiming()));
        module->setConfigurationInterface(&m_configuration);
        module->addLightCurtainObserver(&m_observer);
        return module;
    }
    bool logHas(const std::string& text) { return m_logs.text().find(text) != std::string::npos; }

    test::ScopedLogDirectory m_logs;
    test::FakeConfigurationInterface m_configuration;
    RecordingObserver m_observer;
};

// A stop thread that cannot be created: its curtain is stopped on the caller's
// thread and the threads already started are joined, not left to terminate.
TEST_F(LightCurtainModuleTest, StopJoinsWhatStartedWhenAThreadCannotBeCreated)
{
    // Counts the jobs that finished; with release it keeps every job blocked until the test lets
    // them go.
    std::atomic<int> stopped(0);
    std::atomic<bool> release(false);
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < 3; ++i)
    {
        jobs.push_back([&] {
            // Each job spins until release is set, so a job run on the caller's thread blocks
            // runInParallel until the releaser acts.
            while (!release)
            {
                std::this_thread::sleep_for(1ms);
            }
            ++stopped;
        });
    }
    int started = 0;
    // Watches the log from its own thread: the main thread is stuck in the job it runs itself, so
    // it cannot release the jobs.
    std::thread releaser([&] {
        ASSERT_TRUE(waitFor([&] { return logHas("stopping on this thread"); }));
        release = true;
    });
    // The factory counts its calls and throws on the second, as std::thread can throw
    // resource_unavailable_try_again when no thread can be made.
    LightCurtainContainer::runInParallel(jobs, [&](const std::function<void()>& job) {
        if (++started == 2)
        {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return std::thread(job);
    });
    releaser.join();
    // Read after runInParallel returned and the releaser was joined: 3 means no job was dropped
    // and none was still running at the return.
    EXPECT_EQ(3, stopped.load()) << "every job ran and was joined before the return";
}

// Two simulated curtains through the whole module, twice, as after a restart.
TEST_F(LightCurtainModuleTest, TestModeWithTwoCurtains)
{
    set("NUMBER_OF_LIGHTCURTAINS", "2");
    set("1_CONNECTION_TYPE", "CAN");
    set("2_INIT_ENABLE_CONTOUR_DATA", "1");
    // Two passes, each with a fresh container, as after a restart; the observer is cleared so
    // counts are per pass.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        m_observer.clear();
        auto module = make(true);
        ASSERT_TRUE(module->init("QB"));
        module->start();
        HardwareStatusInterface* status = module->getHardwareStatusInterface();
        LightCurtainTestInterface* hook = module->getLightCurtainTestInterface();
        EXPECT_EQ((std::vector<std::string>{"1", "2"}), status->getNames());
        // The status comes from the simulated curtain asynchronously, hence the wait.
        ASSERT_TRUE(waitFor([&] { return status->getHardwareStatus("1").m_text == "Working"; }));
        EXPECT_EQ("LightCurtain_simulator", status->getFirmwareVersion("1"));

        EXPECT_TRUE(hook->simulateObjectEnter(1));
        // Curtain 1 is already blocked by the enter above, so a second enter is refused.
        EXPECT_FALSE(hook->simulateObjectEnter(1)) << "already blocked";
        EXPECT_TRUE(hook->setObjectDetails(1, 120));
        EXPECT_TRUE(hook->simulateObjectLeave(1));
        EXPECT_TRUE(hook->simulateObjectLeave(1)) << "nothing inside: refused by the curtain, true here";
        hook->setContourDataPath("/data/contour");
        EXPECT_TRUE(hook->simulateObjectEnter(2));
        EXPECT_TRUE(hook->simulateObjectLeave(2));
        // Five reports: enter and leave for curtain 1, and enter, contour and leave for curtain 2,
        // the only one with contour data enabled.
        ASSERT_TRUE(m_observer.waitForCount(5));
        // Each curtain delivers in order; the two curtains are independent.
        std::vector<std::string> first, second;
        // A report goes to first when " 1" starts at its first space. For "leave 1 37" both finds
        // give 5; for "contour 2 /data/contour ..." the first space is at 7 and " 1" is elsewhere
        // or absent.
        for (const std::string& report : m_observer.reports())
        {
            (report.find(" 1") == report.find(' ') ? first : second).push_back(report);
        }
        ASSERT_EQ(2u, first.size());
        EXPECT_EQ("enter 1", first[0]);
        EXPECT_EQ(0u, first[1].find("leave 1 "));
        // What follows "leave 1 " is the blocked time in milliseconds; it stays under 1000 because
        // leave follows enter at once.
        EXPECT_LT(std::stoi(first[1].substr(8)), 1000) << first[1];
        ASSERT_EQ(3u, second.size());
        EXPECT_EQ("enter 2", second[0]);
        // The path set with setContourDataPath, then the same path with ".bmp".
        EXPECT_EQ("contour 2 /data/contour /data/contour.bmp", second[1]);
        EXPECT_EQ(0u, second[2].find("leave 2 "));

        // The virtual cable out: a COMM status; back in: working again.
        hook->simulateConnectionStatus(1, false);
        // The type turns COMM first; the text is waited for separately because it may follow
        // later.
        ASSERT_TRUE(waitFor([&] { return status->getHardwareStatus("1").m_type == HardwareStatusType::COMM; }));
        EXPECT_TRUE(waitFor([&] { return status->getHardwareStatus("1").m_text == "Connection not established"; }));
        // Curtain 2 is unaffected by curtain 1's cable.
        EXPECT_EQ("Working", status->getHardwareStatus("2").m_text);
        hook->simulateConnectionStatus(1, true);
        EXPECT_TRUE(waitFor([&] { return status->getHardwareStatus("1").m_text == "Working"; }));

        const auto before = std::chrono::steady_clock::now();
        module->stop();
        // Both curtains stop within 1.5 s, which the log checks below tie to a stop thread per
        // controller.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
    }
    EXPECT_TRUE(logHas("Creating stop thread for controller: 2"));
    EXPECT_TRUE(logHas("Joining stopthread: 2"));
}

TEST_F(LightCurtainModuleTest, HardwareStatusRows)
{
    set("NUMBER_OF_LIGHTCURTAINS", "2");
    set("2_LC_ID", "3");
    set("2_BLOCK_AT_FAILURE", "1");
    set("2_SELECTED_LINES", "100");
    auto module = make(true);
    // init() without the argument that TestModeWithTwoCurtains passes.
    ASSERT_TRUE(module->init());
    HardwareStatusInterface* status = module->getHardwareStatusInterface();
    EXPECT_EQ("Light Curtain", status->getName());
    // Row names are the LC_ID values, so the second curtain is "3" and there is no "2".
    EXPECT_EQ((std::vector<std::string>{"1", "3"}), status->getNames());
    // An unknown name gives a SENSOR row that does not block.
    const HardwareStatus missing = status->getHardwareStatus("2");
    EXPECT_EQ(HardwareStatusType::SENSOR, missing.m_type);
    EXPECT_EQ("No light curtain with name: 2", missing.m_text);
    EXPECT_FALSE(missing.m_block);
    EXPECT_EQ("No light curtain with name: x1", status->getHardwareStatus("x1").m_text);
    // Not yet pinged.
    EXPECT_EQ("Communication failure", status->getHardwareStatus("1x").m_text);
    // "1x" and " 1" reach curtain 1, which is not yet pinged before start(), while "x1" matches no
    // curtain.
    EXPECT_EQ("Communication failure", status->getHardwareStatus(" 1").m_text);
    EXPECT_EQ("UNKNOWN", status->getFirmwareVersion("3"));
    module->start();
    EXPECT_TRUE(waitFor([&] { return status->getHardwareStatus("1").m_text == "Working"; }));
    // Curtain 3 expects 100 lines, the simulated one reports 160: no status
    // frame is accepted, yet any frame answers; after the fix it works.
    module->getLightCurtainTestInterface()->simulateSelectedLines(3, 100);
    module->getLightCurtainTestInterface()->simulateInactiveLines(3, 7);
    EXPECT_TRUE(waitFor([&] { return status->getHardwareStatus("3").m_type == HardwareStatusType::SENSOR; }));
    EXPECT_EQ("To many inactive lines. Remove anything that could block the light curtain.",
              status->getHardwareStatus("3").m_text);
    // 2_BLOCK_AT_FAILURE sets the block flag on curtain 3's rows.
    EXPECT_TRUE(status->getHardwareStatus("3").m_block);
    module->getLightCurtainTestInterface()->simulateInactiveLines(3, 0);
    EXPECT_TRUE(waitFor([&] { return status->getHardwareStatus("3").m_text == "Working"; }));
    EXPECT_TRUE(status->getHardwareStatus("3").m_block) << "the block flag goes with every status";
    module->stop();
}

TEST_F(LightCurtainModuleTest, InitEdgeCases)
{
    {
        // Constructed without a configuration interface and outside test mode, so init must fail
        // and log why.
        LightCurtainContainer module(false);
        EXPECT_FALSE(module.init());
        EXPECT_TRUE(logHas("LightCurtain module does not have configuration interface"));
    }
    {
        auto module = make(false);
        EXPECT_TRUE(module->init());
        EXPECT_TRUE(logHas("Initializing LightCurtain. Nbr of LC:s = 0"));
        EXPECT_TRUE(module->getHardwareStatusInterface()->getNames().empty());
        EXPECT_FALSE(module->getLightCurtainInterface()->setSerialPort("/dev/null"));
        module->start();
        module->stop();
        // After stop() the configuration interface is gone, so a second init fails.
        EXPECT_FALSE(module->init()) << "stop forgets the configuration";
    }
    {
        // Same id twice: the later curtain wins, with a warning.
        set("NUMBER_OF_LIGHTCURTAINS", "2");
        set("1_LC_ID", "5");
        set("2_LC_ID", "5");
        set("1_CONNECTION_TYPE", "COM");
        set("2_CONNECTION_TYPE", "bogus");
        // Both entries claim id 5: one row remains. Its "bogus" connection type fails to
        // initialize, so the row reads "Connection not established".
        auto module = make(false);
        EXPECT_TRUE(module->init());
        EXPECT_EQ(std::vector<std::string>{"5"}, module->getHardwareStatusInterface()->getNames());
        EXPECT_TRUE(logHas("Light curtain 2 has the id 5 of an earlier curtain, which it replaces"));
        EXPECT_TRUE(logHas("Could not initialize light curtain 5"));
        EXPECT_EQ("Connection not established",
                  module->getHardwareStatusInterface()->getHardwareStatus("5").m_text);
        // Test hooks act only in test mode.
        EXPECT_FALSE(module->getLightCurtainTestInterface()->simulateObjectEnter(5)) << "not in test mode";
        module->start();
        module->stop();
    }
}

TEST_F(LightCurtainModuleTest, ControlInterfaceFindsTheFirstSerialCurtain)
{
    set("NUMBER_OF_LIGHTCURTAINS", "2");
    set("1_CONNECTION_TYPE", "CAN");
    set("2_CONNECTION_TYPE", "COM");
    set("2_COM_PORT", "/dev/lc-does-not-exist");
    auto module = make(false);
    ASSERT_TRUE(module->init());
    // Curtain 2 is the first with a COM connection, so serial calls go to it; curtain 1 is CAN.
    LightCurtainInterface* control = module->getLightCurtainInterface();
    EXPECT_TRUE(control->closeCurrentSerialPort());
    EXPECT_TRUE(logHas("Close serial port: "));
    // The device does not exist, so the call fails, but the log shows it reached curtain id 2.
    EXPECT_FALSE(control->setSerialPort("/dev/lc-also-missing"));
    EXPECT_TRUE(logHas("Set serial port: /dev/lc-also-missing on lightcurtain with id: 2"));
    // Id 9 is not configured: only a log line, nothing else happens.
    control->setContourDataSampling(9, true);
    EXPECT_TRUE(logHas("Couldn't find light curtain with id: 9"));
    control->setTimestamp("20261212_101010");
    module->stop();
}

TEST_F(LightCurtainModuleTest, UnregisteredIdsAreRefused)
{
    // No init() here, so no simulated curtain exists: each hook refuses or only logs.
    auto module = make(true);
    LightCurtainTestInterface* hook = module->getLightCurtainTestInterface();
    EXPECT_FALSE(hook->simulateObjectEnter(1));
    EXPECT_FALSE(hook->simulateObjectLeave(1));
    EXPECT_FALSE(hook->setObjectDetails(1, 10));
    hook->simulateConnectionStatus(1, false);
    hook->simulateSelectedLines(1, 1);
    hook->simulateInactiveLines(1, 1);
    EXPECT_TRUE(logHas(" Failed to simulate object enter since no simulated lightcurtain with id: 1 has been initiated"));
    EXPECT_TRUE(logHas("Simulate Object details: id=1 minPos=10"));
}

} // namespace
} // namespace sco
} // namespace zarn
