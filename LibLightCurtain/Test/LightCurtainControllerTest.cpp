#include "LibLightCurtain/Source/LightCurtainController.h"

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibConfiguration/Test/TestFolder.h"
#include "LibLightCurtain/Source/LightCurtainInterfaceImplementation.h"
#include "LibLightCurtain/Test/LightCurtainTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;
using test::bytes;
using test::FakeCurtain;
using test::RecordingObserver;
using test::waitFor;

class LightCurtainControllerTest : public ::testing::Test
{
protected:
    LightCurtainConfig config(const std::string& port)
    {
        TestFolder::write(m_folder.cfg() + "config.ini", "[LIGHTCURTAIN]\r\nNUMBER_OF_LIGHTCURTAINS=1\r\n");
        LightCurtainConfig c;
        c.m_lcId = 1;
        c.m_comPort = port;
        c.m_powerLossReconnectTimeMs = 50;
        c.m_jamTimeoutSeconds = 1;
        c.m_initCommands = {"VI\r", "PVERBOSELEVEL=2\r", "PENABLETRIGGERDATA=1\r", "PBINARYMODE=0\r", "CC\r"};
        return c;
    }
    std::shared_ptr<LightCurtainController> make(const LightCurtainConfig& c, bool threaded = false,
                                                 const LightCurtainTiming& timing = test::fastTiming())
    {
        auto controller = std::make_shared<LightCurtainController>(LightCurtainController::Observers{&m_observer}, c,
                                                                   threaded, timing);
        m_controllers.push_back(controller);
        return controller;
    }
    bool logHas(const std::string& text) { return m_folder.logHas(text); }
    bool waitLog(const std::string& text, std::chrono::milliseconds timeout = 5s)
    {
        return waitFor([&] { return logHas(text); }, timeout);
    }
    std::size_t logCount(const std::string& text)
    {
        const std::string log = m_folder.log();
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        {
            ++n;
        }
        return n;
    }
    void TearDown() override
    {
        for (auto& controller : m_controllers)
        {
            controller->stop();
        }
    }

    using TestFolder = test::TestFolder;
    TestFolder m_folder;
    RecordingObserver m_observer;
    std::vector<std::shared_ptr<LightCurtainController>> m_controllers;
};

TEST_F(LightCurtainControllerTest, StartUpWritesTheSetUpListAndTheStartCommandWithPauses)
{
    FakeCurtain curtain;
    // The default set-up list of the configuration, sent whole.
    test::FakeConfigurationInterface settings;
    settings.set("LIGHTCURTAIN", "1_COM_PORT", curtain.path());
    LightCurtainConfig c =
        readLightCurtainConfig(settings, 1, readLightCurtainSectionSettings(settings));
    const LightCurtainTiming timing = test::fastTimingWithStationAnswerWaits();
    auto controller = make(c, false, timing);
    ASSERT_TRUE(controller->init(false));
    EXPECT_TRUE(controller->getPortOpen());
    EXPECT_EQ(curtain.path(), controller->getPortName());
    EXPECT_TRUE(controller->start());
    std::vector<std::string> expected(c.m_initCommands.begin(), c.m_initCommands.end());
    ASSERT_EQ(22u, expected.size());
    expected.push_back("C1\r");
    ASSERT_TRUE(waitFor([&] { return curtain.commands().size() >= expected.size(); }));
    EXPECT_EQ(expected, curtain.commandTexts());
    // The pauses, from the time stamps of the controller's own send lines: the
    // command gap after each parameter command, the calibration wait after CC.
    std::vector<double> sent;
    std::istringstream log(m_folder.log());
    for (std::string line; std::getline(log, line);)
    {
        if (line.find("(1) Configure, send: ") != std::string::npos ||
            line.find("(1) Start command, send: ") != std::string::npos)
        {
            const std::size_t t = line.find('T');
            sent.push_back(std::stod(line.substr(t + 1, 2)) * 3600 + std::stod(line.substr(t + 4, 2)) * 60 +
                           std::stod(line.substr(t + 7, 9)));
        }
    }
    ASSERT_EQ(23u, sent.size());
    for (std::size_t i = 1; i < 22; ++i)
    {
        EXPECT_GE(sent[i] - sent[i - 1], (timing.m_commandGapMs - 0.5) / 1000) << i;
    }
    EXPECT_GE(sent[22] - sent[21], (timing.m_calibrateWaitMs - 5) / 1000.0);
    EXPECT_FALSE(controller->inConfiguration());
    EXPECT_EQ("FakeCurtain_1.0", controller->getFirmwareVersion());
    EXPECT_TRUE(waitLog("(1) Ping OK"));
    EXPECT_TRUE(controller->lightcurtainIsOK());
    EXPECT_EQ(0, controller->getFailedPings());
}

TEST_F(LightCurtainControllerTest, SilentAfterCalibrateFailsWithoutStartCommand)
{
    FakeCurtain curtain;
    curtain.m_silentAfterCalibrate = true;
    // Any frame counts as the calibration's answer: a version frame read late
    // on a loaded machine would stand in for the missing status.
    curtain.m_answerVersion = false;
    auto controller = make(config(curtain.path()));
    controller->init(false);
    controller->start();
    EXPECT_TRUE(logHas("(1) Expected status message after calibration command (CC) but didn't receive any, fail"));
    EXPECT_TRUE(logHas("(1) Failed to write to light curtain on port " + curtain.path()));
    EXPECT_EQ(0u, curtain.count("C1\r"));
    EXPECT_FALSE(controller->inConfiguration());
    // A failed start-up still leaves the answering curtain supervised, no reconnect.
    EXPECT_TRUE(waitLog("(1) Ping OK"));
    EXPECT_EQ(1u, curtain.count("VI\r"));
}

TEST_F(LightCurtainControllerTest, SilentAfterStartFails)
{
    FakeCurtain curtain;
    curtain.m_silentAfterStart = true;
    // The set-up must get as far as the start command however busy the machine.
    auto controller = make(config(curtain.path()), false, test::fastTimingWithStationAnswerWaits());
    controller->init(false);
    controller->start();
    EXPECT_TRUE(logHas("(1) Expected status message after start command C1\\r but didn't receive any, fail"));
}

TEST_F(LightCurtainControllerTest, ClosedLinkStillStartsTheSupervision)
{
    auto controller = make(config("/dev/does-not-exist-lc"));
    controller->init(false);
    controller->start();
    EXPECT_FALSE(controller->inConfiguration());
    EXPECT_TRUE(logHas("(1) Could not start since no connection has been established"));
    EXPECT_TRUE(waitLog("(1) Attempt reconnect since port is closed"));
}

TEST_F(LightCurtainControllerTest, UnknownConnectionTypeHasNoLink)
{
    LightCurtainConfig c = config("");
    c.m_connectionType = "com";
    auto controller = make(c);
    EXPECT_FALSE(controller->init(false));
    EXPECT_TRUE(logHas("(1) Failed to create light curtain since connection type: com is not implemented yet. Please "
                       "use COM, CAN, VSCOMNETCAN or ETHERNET"));
    controller->start();
    EXPECT_TRUE(logHas("(1) m_connection is NULL. Connection type: com is probably unknown, please use COM or CAN"));
    EXPECT_FALSE(controller->getPortOpen());
}

// Frames from the device reach the observers through the real serial link.
TEST_F(LightCurtainControllerTest, FramesFromTheLineBecomeReports)
{
    FakeCurtain curtain;
    auto controller = make(config(curtain.path()));
    controller->init(false);
    controller->start();
    curtain.send("T 0001 1\r");
    curtain.send(bytes({'O', 0, 1, 0, 100, 0, 10, 0, 20, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 2, 0x0D}));
    curtain.send("T 00");
    curtain.send("0B 0\r");
    ASSERT_TRUE(m_observer.waitForCount(3));
    EXPECT_EQ((std::vector<std::string>{"enter 1", "details 1 10 20 374 2 4", "leave 1 37"}), m_observer.reports());
}

TEST_F(LightCurtainControllerTest, TriggerHeldPastTheJamTimeOutJams)
{
    FakeCurtain curtain;
    auto controller = make(config(curtain.path()));
    controller->init(false);
    controller->start();
    curtain.send("T 1 1\r");
    ASSERT_TRUE(m_observer.waitForCount(1));
    EXPECT_FALSE(controller->jammed());
    EXPECT_TRUE(waitFor([&] { return controller->jammed(); }, 3s));
    curtain.send("T 2 0\r");
    EXPECT_TRUE(waitFor([&] { return !controller->jammed(); }, 3s));
}

TEST_F(LightCurtainControllerTest, ContourFilesOverTheSerialLine)
{
    FakeCurtain curtain;
    LightCurtainConfig c = config(curtain.path());
    c.m_enableContourData = true;
    c.m_detectRollingArticles = true;
    c.m_storagePath = m_folder.root() + "/contours";
    c.m_minContourHeightMm = 0;
    c.m_minFrontCurveWidthSamples = 1;
    c.m_minBackCurveWidthSamples = 1;
    c.m_derivatedIrregularityLimit = 1;
    c.m_percentualColumnDistortionLimit = 1;
    auto controller = make(c);
    controller->init(false);
    controller->start();
    controller->setTimestamp("20261212_120000");
    controller->setContourDataSampling(true);
    auto scanFrame = [](int value) { return bytes({'Q', 0, 1, 0, value, 0x0D}); };
    curtain.send("T 1 1\r" + scanFrame(0x82) + scanFrame(0x81) + scanFrame(0x41) + "T 5 0\r");
    ASSERT_TRUE(m_observer.waitForCount(4));
    const std::vector<std::string> reports = m_observer.reports();
    EXPECT_EQ("enter 1", reports[0]);
    EXPECT_EQ("leave 1 14", reports[1]);
    EXPECT_EQ("rolling 1", reports[2]);
    const std::string prefix = "contour 1 " + c.m_storagePath + "/20261212_120000_lc_";
    ASSERT_EQ(0u, reports[3].find(prefix)) << reports[3];
    const std::string file = reports[3].substr(10, prefix.size() - 10 + 36);
    EXPECT_EQ(bytes({3, 0, 2, 0, 0x80, 0xC0}), TestFolder::read(file));
    EXPECT_EQ(file + " " + file, reports[3].substr(10));
}

// The curtain falls silent and answers again; in the second row it leaves the
// start command of the restoring set-up unanswered at first. Each row is a
// test of its own.
class LightCurtainRestoreTest : public LightCurtainControllerTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(LightCurtainRestoreTest, SilenceRunsToAConnectionErrorAndTheLinkIsRestoredOnAnswer)
{
    const bool startAnsweredAtOnce = GetParam();
    FakeCurtain curtain;
    // The restoring set-up must fail at the start command alone, however busy the machine.
    auto controller = make(config(curtain.path()), false, test::fastTimingWithStationAnswerWaits());
    controller->init(false);
    controller->start();
    ASSERT_TRUE(waitLog("(1) Ping OK", 10s));
    curtain.m_silent = true;
    ASSERT_TRUE(waitLog("(1) We got no answer from the LC more than two times in a row, connection error", 10s));
    EXPECT_TRUE(logHas("(1) Ping failed. Fails in a row: 1"));
    EXPECT_TRUE(logHas("(1) Ping failed. Fails in a row: 2"));
    EXPECT_TRUE(logHas("(1) Ping failed. Fails in a row: 3"));
    EXPECT_FALSE(controller->lightcurtainIsOK());
    ASSERT_TRUE(waitLog("(1) Attempt reconnect since port is closed", 10s));
    ASSERT_TRUE(waitLog("(1) Ping failed since reconnect failed", 10s));
    auto logSince = [this](std::size_t at) { return m_folder.log().substr(at); };
    if (!startAnsweredAtOnce)
    {
        // Set-up letters answered, the start command not: the reconnect fails
        // there and the link stays down.
        const std::size_t answering = m_folder.log().size();
        curtain.m_silentAfterStart = true;
        curtain.m_silent = false;
        const std::string unanswered =
            "(1) Expected status message after start command C1\\r but didn't receive any, fail";
        ASSERT_TRUE(waitFor([&] {
            const std::string since = logSince(answering);
            const std::size_t failed = since.find(unanswered);
            return failed != std::string::npos &&
                   since.find("(1) Ping failed since reconnect failed", failed) != std::string::npos;
        })) << logSince(answering);
        EXPECT_FALSE(controller->lightcurtainIsOK());
        EXPECT_EQ(std::string::npos, logSince(answering).find("(1) Ping OK")) << logSince(answering);
    }
    const std::size_t setUps = curtain.count("VI\r");
    // On a busy machine the start-up itself may have failed before its start command.
    const std::size_t starts = curtain.count("C1\r");
    const std::size_t startsWritten = logCount("(1) Start command, send: ");
    const std::size_t answering = m_folder.log().size();
    curtain.m_silentAfterStart = false;
    curtain.m_silent = false;
    // The link is restored only once the set-up has been written, judged by
    // the controller's own lines in the order it wrote them: when it is seen
    // restored, the start command, the set-up's last, is already logged, and
    // so is it before the first "Ping OK" that follows.
    ASSERT_TRUE(waitFor([&] { return controller->lightcurtainIsOK(); }));
    EXPECT_LT(startsWritten, logCount("(1) Start command, send: ")) << "restored before the set-up was written";
    ASSERT_TRUE(waitFor([&] { return m_folder.log().find("(1) Ping OK", answering) != std::string::npos; }));
    const std::string since = logSince(answering);
    EXPECT_NE(std::string::npos, since.substr(0, since.find("(1) Ping OK")).find("(1) Start command, send: "))
        << since;
    // Any frame answers the station, so on a busy machine a late answer to an
    // earlier command can complete the set-up before the curtain has read
    // its last letters: wait for them to arrive.
    EXPECT_TRUE(waitFor([&] { return curtain.count("VI\r") > setUps; })) << curtain.count("VI\r");
    EXPECT_TRUE(waitFor([&] { return curtain.count("C1\r") > starts; })) << curtain.count("C1\r");
}

INSTANTIATE_TEST_SUITE_P(StartCommand, LightCurtainRestoreTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AnsweredAtOnce" : "UnansweredAtFirst";
                         });

TEST_F(LightCurtainControllerTest, PowerLossWaitsThenReconnects)
{
    FakeCurtain curtain;
    auto controller = make(config(curtain.path()));
    controller->init(false);
    controller->start();
    ASSERT_TRUE(waitLog("(1) Ping OK"));
    const std::size_t setUps = curtain.count("VI\r");
    curtain.send("SsI00 160 6 \r");
    curtain.send("SsI00 160 6 \r");
    ASSERT_TRUE(waitLog("(1) Got answer from light curtain after power loss. Wait 50 milliseconds before reconnect in "
                        "case light curtain is flooding port"));
    EXPECT_TRUE(waitFor([&] { return curtain.count("VI\r") > setUps && controller->lightcurtainIsOK(); }));
    EXPECT_FALSE(controller->powerFailure());
}

TEST_F(LightCurtainControllerTest, TooManyInactiveLinesReconnectEachCycle)
{
    FakeCurtain curtain;
    // Each reconnect must get through the set-up to its inactive-lines check,
    // however busy the machine.
    auto controller = make(config(curtain.path()), false, test::fastTimingWithStationAnswerWaits());
    controller->init(false);
    controller->start();
    ASSERT_TRUE(waitLog("(1) Ping OK", 10s));
    const std::size_t setUps = curtain.count("VI\r");
    curtain.m_inactiveLines = 7;
    // Two cycles in a row reconnect and find the error again.
    ASSERT_TRUE(waitFor([&] { return logCount("(1) Inactive lines error detected after reconnect") >= 2; }))
        << m_folder.log();
    EXPECT_TRUE(logHas("(1) Inactive lines error detected, attempt reconnect"));
    EXPECT_TRUE(waitFor([&] { return curtain.count("VI\r") >= setUps + 2; })) << curtain.count("VI\r");
    curtain.m_inactiveLines = 6;
    EXPECT_TRUE(waitFor([&] { return controller->lightcurtainIsOK() && !controller->getInactiveLinesError(); }));
}

TEST_F(LightCurtainControllerTest, SetSerialPortMovesTheCurtainForGood)
{
    FakeCurtain first, second;
    auto controller = make(config(first.path()), false, test::fastTimingWithStationAnswerWaits());
    controller->init(false);
    controller->start();
    LightCurtainInterfaceImplementation control;
    control.setLightCurtainControllers({{1, controller}});
    ASSERT_TRUE(control.closeCurrentSerialPort());
    EXPECT_TRUE(control.setSerialPort(second.path()));
    EXPECT_EQ(1u, second.count("VI\r"));
    EXPECT_EQ(second.path(), controller->getPortName());
    EXPECT_TRUE(logHas("Set serial port: " + second.path() + " on lightcurtain with id: 1"));
    // A later reconnect of the supervision stays on the new port.
    const std::size_t onFirst = first.count("VI\r");
    ASSERT_TRUE(control.closeCurrentSerialPort());
    EXPECT_TRUE(waitFor([&] { return second.count("VI\r") == 2; }));
    EXPECT_EQ(onFirst, first.count("VI\r"));
}

// The POS closes the port, pauses, then sets the new one: meanwhile the
// supervision neither reopens the old port nor sends it the set-up list.
TEST_F(LightCurtainControllerTest, PortSwitchHoldsOffTheSupervisionUntilItHasFinished)
{
    FakeCurtain first, second;
    LightCurtainTiming timing = test::fastTimingWithStationAnswerWaits();
    timing.m_portSwitchHoldOffMs = 60000;
    auto controller = std::make_shared<LightCurtainController>(LightCurtainController::Observers{&m_observer},
                                                               config(first.path()), false, timing);
    m_controllers.push_back(controller);
    controller->init(false);
    controller->start();
    LightCurtainInterfaceImplementation control;
    control.setLightCurtainControllers({{1, controller}});
    // The set-up of the start, as the curtain has read it.
    ASSERT_TRUE(waitFor([&] { return first.count("CC\r") == 1; }));
    const std::size_t onFirst = first.count("VI\r");
    ASSERT_TRUE(control.closeCurrentSerialPort());
    // Two supervision cycles with the port closed, or the old port set up again.
    const std::size_t cycles = logCount(" Attempt reconnect since port is closed");
    ASSERT_TRUE(waitFor([&] {
        return logCount(" Attempt reconnect since port is closed") >= cycles + 2 || first.count("VI\r") > onFirst;
    }));
    EXPECT_EQ(onFirst, first.count("VI\r"));
    EXPECT_TRUE(control.setSerialPort(second.path()));
    EXPECT_EQ(1u, second.count("VI\r"));
    EXPECT_EQ(onFirst, first.count("VI\r"));
}

TEST_F(LightCurtainControllerTest, ThreadedStartUpReturnsAtOnceAndStopWaitsForIt)
{
    FakeCurtain curtain;
    auto controller = make(config(curtain.path()), true);
    controller->init(false);
    EXPECT_TRUE(controller->start());
    EXPECT_LT(curtain.commands().size(), 6u);
    controller->stop();
    // Counted in the driver's own lines, each logged before its write: the
    // curtain may read what came before the stop only later on a loaded machine.
    const auto written = [&] { return logCount(", send: ") + logCount("(1) Ping"); };
    const std::size_t after = written();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(after, written()) << "no supervision after stop";
    EXPECT_GE(after, curtain.commands().size());
    EXPECT_FALSE(controller->getPortOpen());
}

TEST_F(LightCurtainControllerTest, BytesDuringAPowerFailureAreAnswersButNotParsed)
{
    auto controller = make(config(""));
    std::vector<uint8_t> idle = {'S', 's', 'I', '0', '0', ' ', '1', '6', '0', ' ', '0', ' ', 0x0D};
    controller->dataHandler(idle, static_cast<uint32_t>(idle.size()));
    controller->dataHandler(idle, static_cast<uint32_t>(idle.size()));
    ASSERT_TRUE(controller->powerFailure());
    const std::string trigger = "T 1 1\r";
    controller->dataHandler(std::vector<uint8_t>(trigger.begin(), trigger.end()), 6);
    EXPECT_TRUE(m_observer.reports().empty());
    EXPECT_FALSE(controller->lightcurtainIsOK());
}

} // namespace
} // namespace sco
} // namespace zarn
