/*
 * Tests the scale module from configuration to hardware status. Container tests set SCALE keys in
 * the fake configuration, call setConfigurationInterface before init, then start and stop, and
 * check logged text through the log directory. Lower-level tests init a ScaleController with a
 * FakeDriver and pass a list of controllers to ScaleInterfaceImplementation or
 * ScaleHardwareStatusImplementation, then read back what the driver was asked. One test connects
 * WeightLogic to the simulated scales as the application does and counts ramp ticks until a stable
 * weight is reported.
 */
#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibScale/Source/ScaleContainer.h"
#include "LibScale/Source/ScaleController.h"
#include "LibScale/Source/ScaleHardwareStatusImplementation.h"
#include "LibScale/Source/ScaleInterfaceImplementation.h"
#include "LibScale/Source/ScaleTestInterface.h"
#include "LibScale/Test/ScaleTestSupport.h"
#include "LibUtilities/Test/TestTimeLimit.h"
#include "LibWeightLogic/Test/WeightLogicTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;
using test::FakeDriver;
using test::RecordingScaleObserver;

// Each test gets a fresh log directory, whose text() returns what was logged, and an empty fake
// configuration filled with set(section, key, value).
class ScaleModuleTest : public ::testing::Test
{
protected:
    test::ScopedLogDirectory m_logs;
    test::FakeConfigurationInterface m_config;
};

TEST_F(ScaleModuleTest, IdsAreNumberedPerKindAndEveryScaleIsSimulatedInTestMode)
{
    // Three scales with scale 2 certified: ids are counted per kind, so the third scale is
    // ControlScale_2, not ControlScale_3.
    m_config.set("SCALE", "NUMBER_OF_SCALES", "3");
    m_config.set("SCALE", "2_CERT_SCALE", "1");
    m_config.set("SCALE", "2_CERTSCALE_PROTOCOL", "3");
    ScaleContainer scales(true);
    scales.setConfigurationInterface(&m_config);
    ASSERT_TRUE(scales.init("ZK"));
    const std::list<std::string> expected{"ControlScale_1", "CertScale_1", "ControlScale_2"};
    ASSERT_NE(nullptr, scales.getScaleTestInterface());
    EXPECT_EQ(expected, scales.getScaleTestInterface()->listScales());
    // Hardware status names come in the same order as the test interface's list.
    const std::vector<std::string>& names = scales.getHardwareStatusInterface()->getNames();
    EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.end()), names);
    const std::list<std::pair<std::string, bool>> listed = scales.getScaleInterface()->listScales();
    ASSERT_EQ(3u, listed.size());
    // Simulated scales are never certified.
    for (const auto& scale : listed)
    {
        EXPECT_FALSE(scale.second) << scale.first;
    }
    const std::string log = m_logs.text();
    // The logged index is zero-based while the configuration key is one-based: key 2_CERT_SCALE is
    // logged as scale 1.
    EXPECT_NE(std::string::npos, log.find("Scale ID for scale 1 set to CertScale_1"));
    EXPECT_NE(std::string::npos, log.find("Scale ID for scale 2 set to ControlScale_2"));
    scales.stop();
}

TEST_F(ScaleModuleTest, OutsideTestModeThereIsNoTestHookAndFailedScalesStayListed)
{
    m_config.set("SCALE", "NUMBER_OF_SCALES", "2");
    m_config.set("SCALE", "1_COMPORT", "/dev/sco-no-such-port");
    m_config.set("SCALE", "2_CERT_SCALE", "1");
    m_config.set("SCALE", "2_CERTSCALE_PROTOCOL", "3");
    m_config.set("SCALE", "2_COMPORT", "/dev/sco-no-such-port");
    ScaleContainer scales(false);
    scales.setConfigurationInterface(&m_config);
    // init still returns true although neither port can be opened.
    ASSERT_TRUE(scales.init());
    EXPECT_EQ(nullptr, scales.getScaleTestInterface());
    const std::string log = m_logs.text();
    // Scale 1 is not logged as a failure: it stays listed, and its status reports the port
    // instead.
    EXPECT_EQ(std::string::npos, log.find("Failed to initialize scale 1"));
    EXPECT_NE(std::string::npos, log.find("Failed to initialize scale 2"));
    // The certified scale kept an empty id.
    EXPECT_EQ((std::vector<std::string>{"ControlScale_1", ""}), scales.getHardwareStatusInterface()->getNames());
    const HardwareStatus status = scales.getHardwareStatusInterface()->getHardwareStatus("ControlScale_1");
    EXPECT_EQ(HardwareStatusType::COMM, status.m_type);
    EXPECT_EQ("Not able to open serial port", status.m_text);
    // The failed certified scale has no id, so asking for CertScale_1 finds no scale.
    EXPECT_EQ("No scale with ID CertScale_1",
              scales.getHardwareStatusInterface()->getHardwareStatus("CertScale_1").m_text);
    // start and stop must still run with both scales unopened.
    scales.start();
    scales.stop();
}

TEST_F(ScaleModuleTest, InitWithoutConfigurationFails)
{
    ScaleContainer scales(false);
    // With no configuration interface set, init returns false.
    EXPECT_FALSE(scales.init());
    EXPECT_EQ("Scale", ScaleContainer::name());
    // getName returns the same string object as the static name(), not a copy.
    EXPECT_EQ(&ScaleContainer::name(), &scales.getName());
}

// The simulated scale's tick: one weight report each.
const int kSimulatedTickMs = 30;

// Records stable weights, and at the first stable weight of the goal how many
// ramp reports (not zero) the scale had made: the weight logic hears each tick
// on the scale's thread before the recorder does, so the count is exact
// however late a loaded machine runs the ticks.
class TicksToStable : public test::RecordingObserver
{
public:
    TicksToStable(RecordingScaleObserver& scale, int goal) : m_scale(scale), m_goal(goal) {}

    void notifyStable(const int& weight, const int& difference, const std::vector<int>& rawWeights,
                      const std::vector<int>& rawTimes) override
    {
        // Only the first stable report at the goal sets the count; -1 means it has not been set
        // yet.
        if (weight == m_goal && m_ticks < 0)
        {
            int ramp = 0;
            for (const std::string& report : m_scale.reports())
            {
                // Zero reports are idle ticks before the ramp, so only non-zero weights count.
                ramp += report != "weight ControlScale_1 0" ? 1 : 0;
            }
            // This tick's report comes after this call.
            m_ticks = ramp + 1;
        }
        // The base recorder still stores every stable report, including the one counted.
        test::RecordingObserver::notifyStable(weight, difference, rawWeights, rawTimes);
    }

    int ticks() const { return m_ticks; }
    // Rearms the count for the next pass.
    void reset() { m_ticks = -1; }

private:
    RecordingScaleObserver& m_scale;
    const int m_goal;
    // Atomic because it is written on the scale's thread and read by the test thread.
    std::atomic<int> m_ticks{-1};
};

// Hardware simulation with the weight logic wired as in the application.
TEST_F(ScaleModuleTest, SimulatedWeightRampsAndTheWeightLogicReportsItStable)
{
    test::EventLoop loop;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    RecordingScaleObserver reports;
    TicksToStable stableWeights(reports, 1000);
    // Two passes build and destroy the container and the weight logic twice; the recorders outlive
    // them, so each pass clears them with take() and reset().
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        reports.take();
        stableWeights.take();
        stableWeights.reset();
        ScaleContainer scales(true);
        // The weight logic runs on the test event loop, with short timing driven by a manual
        // clock.
        WeightLogic weightLogic(loop.ioService(), test::shortTiming(clock));
        scales.setConfigurationInterface(&m_config);
        // Observers added before init are given to each scale that init creates.
        scales.addScaleObserver(weightLogic.getScaleObserverInterface());
        weightLogic.setConfigurationInterface(&m_config);
        weightLogic.addStableWeightObserver(&stableWeights);
        ASSERT_TRUE(scales.init("ZK"));
        // Observers added after init reach the scales that exist.
        scales.addScaleObserver(&reports);
        ASSERT_TRUE(weightLogic.init("ZK"));
        scales.start();
        weightLogic.start();
        // The empty scale must first be reported stable before a new weight is set.
        ASSERT_TRUE(stableWeights.waitFor("stable 0 0 raw 30x0", 2s));
        ScaleTestInterface* hook = scales.getScaleTestInterface();
        // setWeight is refused for CertScale_1 here, while ControlScale_1 accepts it.
        EXPECT_FALSE(hook->setWeight("CertScale_1", 1000, 300));
        // Clears the idle zero reports so that the ramp below starts from the new goal.
        reports.take();
        ASSERT_TRUE(hook->setWeight("ControlScale_1", 1000, 300));
        // Counts stable reports whose first 16 characters are "stable 1000 1000".
        auto stable1000 = [&] {
            int n = 0;
            for (const std::string& report : stableWeights.reports())
            {
                n += report.compare(0, 16, "stable 1000 1000") == 0 ? 1 : 0;
            }
            return n;
        };
        // Waits no longer than the test's remaining time limit, and exactly one such report is
        // expected.
        ASSERT_TRUE(test::waitFor([&] { return stable1000() == 1; },
                                  std::chrono::milliseconds(testlimit::timeLeftMs())))
            << testing::PrintToString(stableWeights.reports());
        // Within a second of the new goal, counted in the scale's ticks: a
        // loaded machine that runs them late stretches no count.
        EXPECT_LT(0, stableWeights.ticks());
        // For example, ten ramp reports plus this tick give 11 ticks, and 11 × 30 = 330 ms, which
        // is under 1000.
        EXPECT_LT(stableWeights.ticks() * kSimulatedTickMs, 1000) << stableWeights.ticks() << " ticks";
        // The ramp: 100 g per tick up to the goal.
        std::vector<std::string> ramp;
        for (const std::string& report : reports.reports())
        {
            // Keeps only the first ten non-zero reports: 300 ms at 30 ms per tick gives 10 steps
            // of 1000 / 10 = 100 g.
            if (report != "weight ControlScale_1 0" && ramp.size() < 10)
            {
                ramp.push_back(report);
            }
        }
        std::vector<std::string> expected;
        for (int w = 100; w <= 1000; w += 100)
        {
            expected.push_back("weight ControlScale_1 " + std::to_string(w));
        }
        EXPECT_EQ(expected, ramp);
        // A tare reaches every observer once.
        reports.take();
        EXPECT_TRUE(scales.getScaleInterface()->tare("ControlScale_1"));
        // The tare is counted on the recorder only; exactly one record means it was not repeated.
        EXPECT_EQ(1, reports.count("tare ControlScale_1"));
        scales.stop();
        reports.take();
        std::this_thread::sleep_for(100ms);
        // Nothing may arrive in the 100 ms after stop, so the scale's ticking has ended.
        EXPECT_TRUE(reports.reports().empty()) << "reports after stop";
        // The weight logic is stopped after the scales, so no scale report reaches a stopped
        // weight logic.
        weightLogic.stop();
    }
    const std::string log = m_logs.text();
    // The limit logged comes from the simulated scale's overload limit report.
    EXPECT_NE(std::string::npos, log.find("Weighing overload limit set to 25000"));
}

TEST_F(ScaleModuleTest, CommandsFindTheirScaleByExactId)
{
    std::list<std::shared_ptr<ScaleController>> controllers;
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    RecordingScaleObserver first;
    RecordingScaleObserver second;
    std::shared_ptr<ScaleController> controller = std::make_shared<ScaleController>();
    controller->addScaleObserver(&first);
    controller->addScaleObserver(&second);
    ScaleHWInterface::ScaleControllerConfig config;
    config.id = "ControlScale_1";
    ASSERT_TRUE(controller->init(driver, config));
    controllers.push_back(controller);

    ScaleInterfaceImplementation commands;
    // tare returns false until the controllers are handed over.
    EXPECT_FALSE(commands.tare("ControlScale_1")) << "before the scales are handed over";
    commands.setScaleControllers(controllers);
    EXPECT_TRUE(commands.tare("ControlScale_1"));
    EXPECT_EQ(1, first.count("tare ControlScale_1"));
    EXPECT_EQ(1, second.count("tare ControlScale_1"));
    // Ids are compared exactly, case included.
    EXPECT_FALSE(commands.tare("controlscale_1"));
    driver->m_tareResult = false;
    EXPECT_FALSE(commands.tare("ControlScale_1"));
    // A refused driver tare returns false and notifies no observer, so the count stays at 1.
    EXPECT_EQ(1, first.count("tare ControlScale_1"));

    EXPECT_TRUE(commands.setUnitPrice("ControlScale_1", 250));
    EXPECT_EQ(250, driver->m_unitPrice);
    // 7 is outside the named commands: it is logged as UNDEFINED and still forwarded unchanged.
    EXPECT_TRUE(commands.sendAutomaticWeighingCommand("ControlScale_1",
                                                      static_cast<ScaleInterface::AutoWeighingCommand>(7)));
    EXPECT_EQ(7, driver->m_lastCommand);
    EXPECT_NE(std::string::npos, m_logs.text().find("New Automatic weighing command: UNDEFINED on scale ID"));

    EXPECT_TRUE(commands.requestCertifiedWeight("ControlScale_1"));
    EXPECT_FALSE(commands.requestCertifiedWeight("CertScale_1"));
    // The certified weight request runs on another thread, so the test waits for the driver's
    // counter.
    ASSERT_TRUE(test::waitFor([&] { return driver->m_certifiedRequests == 1; }));

    // The port text comes from the POS: only a terminal device.
    for (const char* port : {"/tmp/x", "/dev/../tmp/x", "/dev/null", "/dev/sda", "/dev"})
    {
        // Rejected in turn: a path outside /dev, a /dev path leading out through "..", /dev/null,
        // a disk device, and /dev itself.
        EXPECT_FALSE(commands.setSerialPort("ControlScale_1", port)) << port;
    }
    // No refused port reaches the driver: its only init is the one from controller->init.
    EXPECT_EQ(1, driver->m_inits);
    // An accepted port inits the driver again with the new name and then starts it once.
    EXPECT_TRUE(commands.setSerialPort("ControlScale_1", "/dev/ttyS7"));
    EXPECT_EQ("/dev/ttyS7", driver->m_portName);
    EXPECT_EQ(1, driver->m_starts);
    // A line that does not open is answered false and the scale is not restarted.
    driver->m_initResult = false;
    EXPECT_FALSE(commands.setSerialPort("ControlScale_1", "/dev/ttyS8"));
    EXPECT_EQ(1, driver->m_starts) << "no start after a refused init";
    EXPECT_NE(std::string::npos, m_logs.text().find("Serial port /dev/ttyS8 could not be opened for scale ID"));

    // false is the certified flag, which comes from the FakeDriver's m_certified.
    const std::list<std::pair<std::string, bool>> expected{{"ControlScale_1", false}};
    EXPECT_EQ(expected, commands.listScales());

    commands.stop();
    // After stop, secureTare cannot be queued and returns false.
    EXPECT_FALSE(commands.secureTare("ControlScale_1")) << "no post after stop";
}

TEST_F(ScaleModuleTest, SecureTareRunsOnTheWorker)
{
    std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
    RecordingScaleObserver observer;
    std::shared_ptr<ScaleController> controller = std::make_shared<ScaleController>();
    controller->addScaleObserver(&observer);
    ScaleHWInterface::ScaleControllerConfig config;
    config.id = "ControlScale_1";
    ASSERT_TRUE(controller->init(driver, config));
    ScaleInterfaceImplementation commands;
    commands.setScaleControllers({controller});
    // true means the tare was queued; the observer sees it later from the worker.
    EXPECT_TRUE(commands.secureTare("ControlScale_1"));
    // An unknown id is refused at once, without queuing.
    EXPECT_FALSE(commands.secureTare("ControlScale_2"));
    EXPECT_TRUE(observer.waitFor("tare ControlScale_1"));
}

// One status case: a label for the trace, the driver's status code and ping answer, the weight
// logic state, and the expected status type, text and reconnect count.
struct StatusRow
{
    const char* rule;
    int code;
    bool ping;
    WeightLogicStatus_t weightLogicStatus;
    int type;
    const char* text;
    int reconnects;
};

TEST_F(ScaleModuleTest, HardwareStatusRules)
{
    // Precedence shown by the rows: code -1 gives COMM even with weight on the scale (a versus c);
    // code 0 gives SENSOR when the weight logic reports not tared or not empty; code -3 with no
    // ping triggers one reconnect, while -5 with no ping triggers none.
    const std::vector<StatusRow> rows = {
        {"a", -1, true, WEIGHT_NOT_EMPTY, HardwareStatusType::COMM, "Not able to open serial port", 0},
        {"b", 0, true, WEIGHT_NO_EMPTY, HardwareStatusType::SENSOR, "Scale is not tared", 0},
        {"c", 0, true, WEIGHT_NOT_EMPTY, HardwareStatusType::SENSOR, "Scale is not empty", 0},
        {"d", -5, false, WEIGHT_OK, HardwareStatusType::SENSOR, "Scale type is undefined", 0},
        {"e", 1, true, WEIGHT_OK, HardwareStatusType::OFF, "Scale is not ready yet", 0},
        {"f", 0, true, WEIGHT_OK, HardwareStatusType::OK, "Working", 0},
        {"g", -3, false, WEIGHT_OK, HardwareStatusType::COMM, "Communication failure", 1},
    };
    for (const StatusRow& row : rows)
    {
        SCOPED_TRACE(row.rule);
        std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
        std::shared_ptr<ScaleController> controller = std::make_shared<ScaleController>();
        ScaleHWInterface::ScaleControllerConfig config;
        config.id = "ControlScale_1";
        // blockAtFailure makes m_block true in every row, including the OK row f.
        config.blockAtFailure = true;
        ASSERT_TRUE(controller->init(driver, config));
        driver->m_status = row.code;
        driver->m_ping = row.ping;
        controller->setWeightLogicStatus(row.weightLogicStatus);
        std::list<std::shared_ptr<ScaleController>> controllers{controller};
        // The status object reads the controller list through the pointer, so the list must
        // outlive it.
        ScaleHardwareStatusImplementation status(&controllers);
        const HardwareStatus& result = status.getHardwareStatus("ControlScale_1");
        EXPECT_EQ(row.type, result.m_type);
        EXPECT_EQ(row.text, result.m_text);
        EXPECT_TRUE(result.m_block);
        EXPECT_EQ(row.reconnects, driver->m_reconnects);
        EXPECT_EQ("2.1", status.getFirmwareVersion("ControlScale_1"));
        // An unknown id returns the firmware text of the scale asked about before.
        EXPECT_EQ("2.1", status.getFirmwareVersion("ControlScale_9")) << "the text of the scale asked before";
        const HardwareStatus& unknown = status.getHardwareStatus("ControlScale_9");
        EXPECT_EQ(HardwareStatusType::OFF, unknown.m_type);
        EXPECT_EQ("No scale with ID ControlScale_9", unknown.m_text);
        EXPECT_FALSE(unknown.m_block);
    }
    // A null list is accepted and yields no names.
    ScaleHardwareStatusImplementation none(nullptr);
    EXPECT_TRUE(none.getNames().empty());
    EXPECT_EQ("Scale", none.getName());
}

TEST_F(ScaleModuleTest, CreateStartStopDestroyTwice)
{
    m_config.set("SCALE", "NUMBER_OF_SCALES", "2");
    for (int pass = 0; pass < 2; ++pass)
    {
        RecordingScaleObserver observer;
        ScaleContainer scales(true);
        scales.setConfigurationInterface(&m_config);
        scales.addScaleObserver(&observer);
        ASSERT_TRUE(scales.init("QB"));
        scales.start();
        // The second scale's first zero report shows that both scales are running before the tare.
        ASSERT_TRUE(observer.waitFor("weight ControlScale_2 0"));
        EXPECT_TRUE(scales.getScaleInterface()->secureTare("ControlScale_1"));
        scales.stop();
    }
}

} // namespace
} // namespace sco
} // namespace zarn
