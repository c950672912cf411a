/*
 * Runs a ScaleContainer outside test mode against a control scale board on one pseudo-terminal and
 * an IBM-protocol certified scale on another, both set through a fake configuration. The test
 * waits on the observer's records and on hardware status. It covers first weights, loss and return
 * of communication, moving the control scale to another line, refused lines, closing the line, and
 * silence of the certified scale.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibScale/Source/ScaleContainer.h"
#include "LibScale/Test/FakeControlScaleBoard.h"
#include "LibScale/Test/ScaleTestSupport.h"
#include "LibUtilities/Test/PseudoTerminal.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;

// A certified scale of the IBM protocol: answers each ENQ with a weight unless silent.
class FakeIbmScale
{
public:
    // m_thread is declared last, so the pseudo-terminal and the stop flag already exist when the
    // thread starts run.
    FakeIbmScale() : m_thread([this] { run(); }) {}
    ~FakeIbmScale()
    {
        // After the stop flag is set, run leaves its loop once its current read times out, within
        // about 5 ms, and the join can then complete.
        m_stop = true;
        m_pty.release();
        m_thread.join();
    }
    const std::string& path() const { return m_pty.path(); }
    // The flag is atomic because the test thread writes it while the reader thread reads it.
    std::atomic<bool> m_silent{false};

private:
    void run()
    {
        while (!m_stop)
        {
            const std::string bytes = m_pty.read(64, 5ms);
            for (char c : bytes)
            {
                // Each ENQ byte in a read gets one reply; while silent, none do, and the
                // container's poll sees no answer.
                if (c == '\x05' && !m_silent)
                {
                    m_pty.write("01234\x1e");
                }
            }
        }
    }

    test::PseudoTerminal m_pty;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The scale module outside test mode, with its drivers on pseudo-terminals.
TEST(ScaleModuleRealDevicesTest, WeightsAndStatusOfAControlAndACertifiedScale)
{
    test::ScopedLogDirectory logs(Logger::DEBUG);
    test::FakeConfigurationInterface config;
    test::FakeControlScaleBoard board;
    FakeIbmScale certified;
    // Scale 1 is the control scale on the board's line; scale 2 is the certified scale, polled
    // every 30 ms.
    config.set("SCALE", "NUMBER_OF_SCALES", "2");
    config.set("SCALE", "1_COMPORT", board.path());
    config.set("SCALE", "2_CERT_SCALE", "1");
    config.set("SCALE", "2_CERTSCALE_PROTOCOL", "9");
    config.set("SCALE", "2_CERT_SCALE_POLL_TIME_MS", "30");
    config.set("SCALE", "2_COMPORT", certified.path());
    test::RecordingScaleObserver observer;
    ScaleContainer scales(false);
    scales.setConfigurationInterface(&config);
    scales.addScaleObserver(&observer);
    ASSERT_TRUE(scales.init("ZK"));
    scales.start();
    HardwareStatusInterface* status = scales.getHardwareStatusInterface();

    ASSERT_TRUE(observer.waitFor("weight ControlScale_1 250"));
    ASSERT_TRUE(observer.waitFor("limit ControlScale_1 30000"));
    EXPECT_EQ("Working", status->getHardwareStatus("ControlScale_1").m_text);

    // The board falls silent: the poll reports it and reconnects, which runs
    // the start-up sequence again once the board answers.
    board.m_mute = true;
    // The test relies on 100 ms of silence being long enough for the poll to mark the control
    // scale as failed.
    std::this_thread::sleep_for(100ms);
    const HardwareStatus failed = status->getHardwareStatus("ControlScale_1");
    EXPECT_EQ(HardwareStatusType::COMM, failed.m_type);
    EXPECT_EQ("Communication failure", failed.m_text);
    board.m_mute = false;
    // Two start-up sequences on the board mean the first one plus one sequence after the
    // reconnect.
    ASSERT_TRUE(test::waitFor([&] { return board.count("lwt;") == 2; }, 5s));
    ASSERT_TRUE(test::waitFor([&] { return status->getHardwareStatus("ControlScale_1").m_text == "Working"; }, 5s));

    // The control scale moves to another line.
    test::FakeControlScaleBoard second;
    second.m_weight = 640;
    EXPECT_TRUE(scales.getScaleInterface()->setSerialPort("ControlScale_1", second.path()));
    ASSERT_TRUE(observer.waitFor("weight ControlScale_1 640"));
    // A find result of 0 shows that the new board's received text begins with the start-up
    // sequence.
    EXPECT_EQ(0u, second.received().find("stp;cof3;fmd1;asf9;icr1;"));
    // Lines that do not open are refused and the scale weighs on its own.
    for (const char* refused : {"/dev/null", "/dev/ttyUSB97"})
    {
        EXPECT_FALSE(scales.getScaleInterface()->setSerialPort("ControlScale_1", refused)) << refused;
        // After each refusal the scale must still read from the second board, so a changed weight
        // has to arrive.
        second.m_weight = second.m_weight + 1;
        ASSERT_TRUE(observer.waitFor("weight ControlScale_1 " + std::to_string(second.m_weight)));
    }
    // Closing the line leaves the control scale reported as a communication failure.
    EXPECT_TRUE(scales.getScaleInterface()->closeCurrentSerialPort("ControlScale_1"));
    EXPECT_EQ("Communication failure", status->getHardwareStatus("ControlScale_1").m_text);

    // The certified scale is then checked for a price report, and then for a status that fails
    // while it is silent and returns to Working when it answers again.
    ASSERT_TRUE(observer.waitFor("price CertScale_1 1234 124"));
    ASSERT_TRUE(test::waitFor([&] { return status->getHardwareStatus("CertScale_1").m_text == "Working"; }, 5s));
    certified.m_silent = true;
    ASSERT_TRUE(test::waitFor(
        [&] { return status->getHardwareStatus("CertScale_1").m_text == "Communication failure"; }, 5s));
    certified.m_silent = false;
    ASSERT_TRUE(test::waitFor([&] { return status->getHardwareStatus("CertScale_1").m_text == "Working"; }, 5s));
    scales.stop();
}

} // namespace
} // namespace sco
} // namespace zarn
