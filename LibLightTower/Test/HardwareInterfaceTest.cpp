#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibLightTower/Source/HardwareInterfaceControlBoard/HardwareInterfaceControlBoard.h"
#include "LibLightTower/Source/HardwareInterfaceLightTowerControlBoard/HardwareInterfaceLightTowerControlBoard.h"
#include "LibLightTower/Test/LightTowerTestSupport.h"
#include "LibLogger/Test/LogStamp.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Source/IoService.h"

namespace zarn {
namespace sco {
namespace {

typedef LightTowerHardwareInterface H;
using test::Clock;
using Outputs = test::RecordingTowerControlBoard::Outputs;
namespace CB = ControlBoardTypes;

TEST(HardwareInterfaceControlBoardTest, CommandsBecomeDigitalOutputs)
{
    test::ScopedLogDirectory logs;
    test::RecordingTowerControlBoard board;
    HardwareInterfaceControlBoard hw;
    std::string reason;
    EXPECT_FALSE(hw.init(""));
    EXPECT_FALSE(hw.isHardwareStatusOk(reason));
    EXPECT_EQ("No control board interface", reason);
    EXPECT_FALSE(hw.sendCommandBuffered(H::GREEN_ON));
    hw.setControlBoardControlInterface(&board);
    EXPECT_TRUE(hw.init(""));
    EXPECT_TRUE(hw.sendCommandDirect({H::GREEN_OFF, H::YELLOW_OFF, H::RED_OFF, H::BELL_OFF}));
    EXPECT_TRUE(hw.sendCommandDirect({H::GREEN_ON, H::GREEN_OFF}));
    EXPECT_TRUE(hw.sendCommandBuffered(H::RED_ON));
    EXPECT_TRUE(hw.sendCommandBuffered(H::YELLOW_OFF));
    EXPECT_TRUE(hw.sendCommandBuffered(static_cast<H::HWInterfaceCommands>(9)));
    const CB::DigitalOutputIdType none = static_cast<CB::DigitalOutputIdType>(-1);
    const std::vector<Outputs> expected = {
        {{CB::DO_output_1, CB::DS_off}, {CB::DO_output_2, CB::DS_off}, {static_cast<CB::DigitalOutputIdType>(2), CB::DS_off},
         {static_cast<CB::DigitalOutputIdType>(3), CB::DS_off}},
        {{static_cast<CB::DigitalOutputIdType>(3), CB::DS_off}},
        {{CB::DO_output_2, CB::DS_on}},
        {{static_cast<CB::DigitalOutputIdType>(2), CB::DS_off}},
        {{none, CB::DS_off}},
    };
    EXPECT_EQ(expected, board.outputs());
    EXPECT_TRUE(hw.setNewSerialPort("/dev/ttyS3"));
    EXPECT_EQ((std::vector<std::string>{"close", "/dev/ttyS3"}), board.ports());
    EXPECT_TRUE(hw.isHardwareStatusOk(reason));
    hw.stop();
    EXPECT_FALSE(hw.sendCommandBuffered(H::GREEN_ON));
    EXPECT_EQ(expected.size(), board.outputs().size());
    EXPECT_NE(std::string::npos, logs.text().find("Unknown command: 9"));
}

class BoardDriverTest : public ::testing::Test
{
protected:
    test::ScopedLogDirectory m_log{Logger::TRACE};
    test::FakeTowerBoard m_board;
    test::RecordingObserver m_observer;
};

// One byte in flight; the next goes out right after its echo.
TEST_F(BoardDriverTest, OneCommandInFlightAndTheNextAfterItsEcho)
{
    HardwareInterfaceLightTowerControlBoard hw;
    hw.setNotifierFunction([this](LightTowerObserverInterface::HWButtonType b) { m_observer.notifyHWButtonPressed(b); });
    ASSERT_TRUE(hw.init(m_board.path()));
    EXPECT_TRUE(hw.sendCommandDirect({H::GREEN_OFF, H::YELLOW_OFF, H::RED_OFF, H::BELL_OFF}));
    ASSERT_TRUE(m_board.waitFor(4));
    EXPECT_EQ("fhge", m_board.text());
    // Queued before start: nothing goes out.
    hw.sendCommandBuffered(H::GREEN_ON);
    hw.sendCommandBuffered(H::RED_ON);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(4u, m_board.bytes().size());
    hw.start();
    ASSERT_TRUE(m_board.waitFor(6));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ("fhgeFG", m_board.text()); // echoed: no resends
    std::string reason;
    EXPECT_TRUE(hw.isHardwareStatusOk(reason));
    hw.stop();
}

TEST_F(BoardDriverTest, UnechoedCommandIsResentEvery100msAndGivenUpAfterTen)
{
    m_board.setEcho(false);
    HardwareInterfaceLightTowerControlBoard hw;
    ASSERT_TRUE(hw.init(m_board.path()));
    hw.start();
    hw.sendCommandBuffered(H::GREEN_ON);
    hw.sendCommandBuffered(H::RED_ON);
    ASSERT_TRUE(m_board.waitFor(11, std::chrono::milliseconds(3000)));
    EXPECT_EQ("FFFFFFFFFFG", m_board.text().substr(0, 11));
    // Timed where the driver writes: each resend is logged just before its
    // byte goes out (the board's reader may wake late and bunch the bytes).
    // Never early; the typical gap near the interval.
    std::vector<long long> gaps = test::logGapsMs(m_log.lines(), "Resending command: F");
    ASSERT_EQ(8u, gaps.size());
    std::string all;
    for (std::size_t i = 0; i < gaps.size(); ++i)
    {
        EXPECT_GE(gaps[i], 99) << "resend " << i + 2;
        all += " " + std::to_string(gaps[i]);
    }
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], 150) << "gaps:" << all;
    EXPECT_NE(std::string::npos, m_log.text().find("No more resend tries for command: F, throw it."));
    // Silent board: the status question fails.
    std::string reason;
    EXPECT_FALSE(hw.isHardwareStatusOk(reason));
    EXPECT_EQ("Communication failure", reason);
    hw.stop();
}

TEST_F(BoardDriverTest, RefusedEchoIsResent)
{
    m_board.setWrongEcho(true);
    HardwareInterfaceLightTowerControlBoard hw;
    ASSERT_TRUE(hw.init(m_board.path()));
    hw.start();
    hw.sendCommandBuffered(H::GREEN_ON);
    ASSERT_TRUE(m_board.waitFor(3));
    EXPECT_EQ("FFF", m_board.text().substr(0, 3));
    hw.stop();
}

TEST_F(BoardDriverTest, PressesReportedOnceAndStrayBytesSkipped)
{
    HardwareInterfaceLightTowerControlBoard hw;
    hw.setNotifierFunction([this](LightTowerObserverInterface::HWButtonType b) { m_observer.notifyHWButtonPressed(b); });
    ASSERT_TRUE(hw.init(m_board.path()));
    hw.start();
    m_board.send("A0A0a0Z");
    m_board.send("A0B");
    ASSERT_TRUE(test::eventually([this] { return m_observer.buttons().size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ((std::vector<int>{1, 1}), m_observer.buttons()); // 'B' waits for its second byte
    m_board.send("0");
    ASSERT_TRUE(test::eventually([this] { return m_observer.buttons().size() == 3; }));
    EXPECT_EQ(2, m_observer.buttons()[2]);
    EXPECT_NE(std::string::npos, m_log.text().find("Unknown command from LightTower: 90(0x5a) skip byte"));
    hw.stop();
}

// The queue keeps 101 bytes while no port opens; the port then sends them in
// order. At a change to another line the byte still waiting for its echo goes
// again first, as it may be lost with the old port; an echoed one does not.
TEST_F(BoardDriverTest, FullQueueRefusesAndPortChangeMovesOn)
{
    struct Row
    {
        const char* name;
        bool lastEchoed;
        std::string onNewLine;
    };
    const Row rows[] = {{"last byte echoed", true, "E"}, {"last byte unechoed", false, "FE"}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        test::FakeTowerBoard first;
        if (!row.lastEchoed)
        {
            first.withholdEchoFrom(100);
        }
        test::RecordingObserver observer;
        // No resend comes within the test: only the port change sends a byte again.
        HardwareInterfaceLightTowerControlBoard hw(nullptr, std::chrono::minutes(10));
        hw.setNotifierFunction([&observer](LightTowerObserverInterface::HWButtonType b) {
            observer.notifyHWButtonPressed(b);
        });
        std::string reason;
        ASSERT_TRUE(hw.init("/dev/ttyUSB97"));
        EXPECT_FALSE(hw.isHardwareStatusOk(reason));
        EXPECT_EQ("Not able to open serial port", reason);
        hw.start();
        for (int i = 0; i < 102; ++i)
        {
            hw.sendCommandBuffered(H::GREEN_ON);
        }
        EXPECT_NE(std::string::npos, m_log.text().find("More than 100 commands in send buffer! Throw command!!! "));
        for (const char* refused : {"/tmp/../dev/tty", "/dev/null", "/dev/watchdog", "/dev/sda"})
        {
            EXPECT_FALSE(hw.setNewSerialPort(refused)) << refused;
            EXPECT_EQ(std::string::npos, m_log.text().find(std::string("Open COM port ") + refused)) << refused;
        }
        ASSERT_TRUE(hw.setNewSerialPort(first.path()));
        ASSERT_TRUE(first.waitFor(101, std::chrono::milliseconds(5000)));
        EXPECT_EQ(std::string(101, 'F'), first.text());
        // A press after the last byte's echo, or after its silence: once it is
        // reported, the driver has read everything this board sent.
        first.send("A0");
        ASSERT_TRUE(test::eventually([&] { return observer.buttons().size() == 1; }));
        test::FakeTowerBoard other;
        ASSERT_TRUE(hw.setNewSerialPort(other.path()));
        hw.sendCommandBuffered(H::BELL_ON);
        ASSERT_TRUE(test::eventually([&] { return other.text().find('E') != std::string::npos; }));
        EXPECT_EQ(row.onNewLine, other.text());
        EXPECT_TRUE(hw.isHardwareStatusOk(reason));
        ASSERT_TRUE(test::eventually([&] { return other.text().find('X') != std::string::npos; }));
        hw.stop();
        hw.sendCommandBuffered(H::BELL_OFF);
        // Stopped means closed: no port change opens a line again.
        EXPECT_FALSE(hw.setNewSerialPort(first.path()));
        EXPECT_FALSE(hw.isHardwareStatusOk(reason));
        EXPECT_EQ("Not able to open serial port", reason);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(row.onNewLine + "X", other.text());
        EXPECT_EQ(std::string(101, 'F'), first.text());
    }
}

// Fault mended: a buffered byte whose write still waited for room on the line
// reached the wire after the all-off bytes.
TEST_F(BoardDriverTest, NoBufferedByteFollowsTheDirectAllOff)
{
    m_board.setEcho(false);
    HardwareInterfaceLightTowerControlBoard hw(nullptr, std::chrono::milliseconds(10000));
    ASSERT_TRUE(hw.init(m_board.path()));
    hw.start();
    // Fill the line while the board does not read: the next write must wait.
    m_board.setReading(false);
    const int filler = ::open(m_board.path().c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const std::string block(256, 'x');
    for (bool topped = true; topped;)
    {
        topped = false;
        while (::write(filler, block.data(), block.size()) > 0)
        {
            topped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a read still under way takes some
    }
    ::close(filler);
    hw.sendCommandBuffered(H::GREEN_ON); // its write waits for room
    std::thread allOff([&] { EXPECT_TRUE(hw.sendCommandDirect({H::GREEN_OFF, H::YELLOW_OFF, H::RED_OFF, H::BELL_OFF})); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // lets the direct send meet the waiting write
    m_board.setReading(true);
    allOff.join();
    hw.sendCommandBuffered(H::RED_ON);
    ASSERT_TRUE(test::eventually([this] { return m_board.text().find('G') != std::string::npos; }));
    std::string commands;
    for (const char c : m_board.text())
    {
        commands += c == 'x' ? "" : std::string(1, c);
    }
    EXPECT_EQ("FfhgeG", commands);
    hw.stop();
}

// A blocking strand call from the I/O thread itself could never be served.
TEST(StrandWorkTest, ABlockingCallFromTheIoThreadIsRefused)
{
    boost::asio::io_context& io = IoService::getInstance()->getIoService();
    HardwareInterfaceLightTowerControlBoard::Strand strand(io.get_executor());
    std::promise<bool> refused;
    boost::asio::post(io, [&] {
        try
        {
            runOnStrand(strand, [] { return 1; });
            refused.set_value(false);
        }
        catch (const std::logic_error&)
        {
            refused.set_value(true);
        }
    });
    auto result = refused.get_future();
    ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(10)));
    EXPECT_TRUE(result.get());
    EXPECT_EQ(1, runOnStrand(strand, [] { return 1; })); // from any other thread it works
}

} // namespace
} // namespace sco
} // namespace zarn
