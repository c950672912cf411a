// The MKIII driver over a pseudo-terminal with the serial medium: chunks cut
// at each end byte, every command and status request per control target as
// the board reads it, and the board's states in the hardware status.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include <boost/make_shared.hpp>

#include "LibControlBoard/Source/ControlBoardHardwareStatusImplementation.h"
#include "LibControlBoard/Source/Version3/Version3Interface.h"
#include "LibControlBoard/Test/ControlBoardTestSupport.h"
#include "LibControlBoard/Test/MK3FakeBoard.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace test {
namespace {

using namespace std::chrono_literals;
using namespace ControlBoardTypes;

// Polls every 5 ms and gives up only when a check fails after the deadline has passed. A condition
// that becomes true right at the deadline still counts, and with the default a failing wait costs
// the test five seconds.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Message id and payload of each frame read, frame ids left out: "25 07 01 64|26 01".
std::string described(const std::vector<MK3FakeBoard::Frame>& frames)
{
    // Each frame becomes its message id byte followed by its payload bytes, hex-encoded together.
    // An empty frame list gives an empty string, which is what the table rows with no frames
    // expect.
    std::string text;
    for (const auto& frame : frames)
    {
        std::string one(1, static_cast<char>(frame.messageId));
        one += mk3::bytes(frame.payload);
        text += (text.empty() ? "" : "|") + mk3::hex(one);
    }
    return text;
}

// The frames of one request and the requests after it as the board read them,
// from the first frame id it was given on: a retransmission repeats a frame
// id read before, and one of an earlier request that comes late, behind that
// request's answer, carries an id from before. Both are counted apart.
std::vector<MK3FakeBoard::Frame> firstTransmissions(const std::vector<MK3FakeBoard::Frame>& frames,
                                                    unsigned char firstId)
{
    // Frame ids run from 0 to MaxRequestFrameId and then wrap, so distances are taken modulo ids.
    const int ids = Version3Interface::MaxRequestFrameId + 1;
    std::vector<MK3FakeBoard::Frame> first;
    std::set<unsigned char> read;
    for (const auto& frame : frames)
    {
        // The forward distance from firstId: firstId itself gives 0, and the id just before it
        // gives ids - 1. Adding ids keeps the difference non-negative once the unsigned chars are
        // promoted to int. Only the forward half counts, so a late frame of an earlier request
        // falls outside it. The set drops a frame whose id was already kept, as a retransmission's
        // is.
        const int since = (frame.frameId - firstId + ids) % ids;
        if (since < ids / 2 && read.insert(frame.frameId).second)
        {
            first.push_back(frame);
        }
    }
    return first;
}

class Version3SerialTest : public ::testing::Test
{
protected:
    // Starts a driver on the fake board's pseudo-terminal for the given control target. It returns
    // once the board has read a 0x22 frame and the driver's next request frame id is 1, so each
    // test begins from a known id. EXPECT rather than ASSERT lets a failed start still report the
    // mismatches that follow.
    std::unique_ptr<Version3Interface> startedDriver(MK3FakeBoard& board, int target)
    {
        ControlBoardConfig config = boardConfig("3", board.path());
        config.target = target;
        // Set before the driver starts, so it already holds for the frames sent during start-up.
        board.m_ackOthers = true;
        ControlBoardTiming timing;
        timing.pingInterval = std::chrono::hours(1); // no ping among the frames a row expects
        auto driver = std::unique_ptr<Version3Interface>(
            new Version3Interface(config, {&m_observer}, m_shared, false, timing));
        driver->init();
        driver->start();
        EXPECT_TRUE(driver->getPortOpen());
        EXPECT_TRUE(board.waitFor(0x22));
        EXPECT_TRUE(eventually([&] { return driver->getRequestFrameId() == 1; }));
        return driver;
    }

    ScopedLogDirectory m_logs;
    RecordingObserver m_observer;
    // Shared data given to each driver the fixture starts, one fresh object per test.
    boost::shared_ptr<SharedData> m_shared = boost::make_shared<SharedData>();
};

// Two whole frames and the first two bytes of a third arrive in one write. The driver must answer
// the two whole ones and hold the partial third until its remaining bytes come; the 50 ms pause
// gives a premature answer time to show up. The raw comparison checks that each 0x8D frame gets a
// 0xFE frame with the same frame id: 5, 6 and 7.
TEST_F(Version3SerialTest, ChunksAreCutAtEachEndByte)
{
    MK3FakeBoard board(MK3FakeBoard::PTY);
    auto driver = startedDriver(board, CT_exit);
    // Drops what the board read during start-up, so the frame counts below begin at zero.
    board.clear();
    const std::string third = mk3::frame(7, 0x8D, {0});
    board.send(mk3::frame(5, 0x8D, {0}) + mk3::frame(6, 0x8D, {0}) + third.substr(0, 2));
    ASSERT_TRUE(board.waitForFrames(2));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(2u, board.frames().size());
    board.send(third.substr(2));
    ASSERT_TRUE(board.waitForFrames(3));
    EXPECT_EQ(mk3::hex(mk3::frame(5, 0xFE) + mk3::frame(6, 0xFE) + mk3::frame(7, 0xFE)), mk3::hex(board.raw()));
    driver->stop();
}

TEST_F(Version3SerialTest, CommandsAndStatusRequestsPerTarget)
{
    // One driver call with, per control target, the value it must return and the frames the board
    // must read afterwards. For target -1 every command row expects -1 and no frames, while the
    // status requests still go out.
    struct Row
    {
        const char* name;
        std::function<int(Version3Interface&)> call;
        // exit, tunnel, both, undecided: result and frames read
        std::map<int, std::pair<int, std::string>> expected;
    };
    // Directions for the seven belts passed to the all-belts row. That row captures this map by
    // reference, which stays valid because the map lives as long as rows.
    const std::map<BeltIdType, MotorDirectionType> allForward = {
        {BI_infeed_belt, MD_forward},         {BI_separation_rolls, MD_forward},     {BI_separation_belt, MD_forward},
        {BI_scale_belt, MD_forward},          {BI_exit_belt_separator, MD_forward},  {BI_customer_pack_belt_1, MD_forward},
        {BI_customer_pack_belt_2, MD_forward}};
    // On target 2, "all belts off" sends target 1's four frames followed by target 0's three. An
    // empty direction map returns 0 and sends nothing on targets 0 to 2.
    const std::vector<Row> rows = {
        {"scale belt high 150",
         [](Version3Interface& d) { return d.setBeltSpeed(BI_scale_belt, BS_high, 150, MD_forward); },
         {{0, {-1, ""}}, {1, {1, "25 07 01 64"}}, {2, {1, "25 07 01 64"}}, {-1, {-1, ""}}}},
        {"scale belt backward",
         [](Version3Interface& d) { return d.setBeltSpeed(BI_scale_belt, BS_low, 30, MD_backward); },
         {{0, {-1, ""}}, {1, {1, "25 07 00 1e"}}, {2, {1, "25 07 00 1e"}}, {-1, {-1, ""}}}},
        {"separation rolls",
         [](Version3Interface& d) { return d.setBeltSpeed(BI_separation_rolls, BS_low, 60, MD_forward); },
         {{0, {-1, ""}}, {1, {1, "25 04"}}, {2, {1, "25 04"}}, {-1, {-1, ""}}}},
        {"pack belt 2 off",
         [](Version3Interface& d) { return d.setBeltSpeed(BI_customer_pack_belt_2, BS_zero, 100, MD_forward); },
         {{0, {1, "26 01"}}, {1, {-1, ""}}, {2, {1, "26 01"}}, {-1, {-1, ""}}}},
        {"all belts off", [&](Version3Interface& d) { return d.setBeltSpeedAll(BS_zero, 100, allForward); },
         {{0, {1, "26 02|26 01|26 01"}},
          {1, {1, "26 05|26 04|26 06|26 07"}},
          {2, {1, "26 05|26 04|26 06|26 07|26 02|26 01|26 01"}},
          {-1, {-1, ""}}}},
        {"all belts without directions", [](Version3Interface& d) { return d.setBeltSpeedAll(BS_zero, 100, {}); },
         {{0, {0, ""}}, {1, {0, ""}}, {2, {0, ""}}, {-1, {-1, ""}}}},
        {"divider arm up", [](Version3Interface& d) { return d.moveDividerArm(DA_up); },
         {{0, {1, "25 09 01"}}, {1, {-1, ""}}, {2, {1, "25 09 01"}}, {-1, {-1, ""}}}},
        {"divider arm down", [](Version3Interface& d) { return d.moveDividerArm(DA_down); },
         {{0, {1, "25 09 00"}}, {1, {-1, ""}}, {2, {1, "25 09 00"}}, {-1, {-1, ""}}}},
        {"divider arm unknown", [](Version3Interface& d) { return d.moveDividerArm(DA_unknown); },
         {{0, {-1, ""}}, {1, {-1, ""}}, {2, {-1, ""}}, {-1, {-1, ""}}}},
        {"reference arm down", [](Version3Interface& d) { return d.moveReferenceArm(RA_down); },
         {{0, {-1, ""}}, {1, {1, "25 09 00"}}, {2, {-1, ""}}, {-1, {-1, ""}}}},
        {"reference arm between", [](Version3Interface& d) { return d.moveReferenceArm(RA_between); },
         {{0, {-1, ""}}, {1, {-1, ""}}, {2, {-1, ""}}, {-1, {-1, ""}}}},
        {"digital outputs",
         [](Version3Interface& d) { return d.setDigitalOutput({{DO_output_1, DS_on}, {DO_output_3, DS_off}}); },
         {{0, {-1, ""}}, {1, {1, "24 01 01|24 03 00"}}, {2, {1, "24 01 01|24 03 00"}}, {-1, {-1, ""}}}},
        {"power output 4 off", [](Version3Interface& d) { return d.setPowerControlStatus({{PC_output_4, false}}); },
         {{0, {-1, ""}}, {1, {1, "27 04 00"}}, {2, {1, "27 04 00"}}, {-1, {-1, ""}}}},
        {"led", [](Version3Interface& d) { return d.setLed(LI_led_1, LS_on); },
         {{0, {1, ""}}, {1, {1, ""}}, {2, {1, ""}}, {-1, {1, ""}}}},
        {"temperature", [](Version3Interface& d) { return d.getTemperature(); },
         {{0, {1, "29"}}, {1, {1, "29"}}, {2, {1, "29"}}, {-1, {1, "29"}}}},
        {"light intensity", [](Version3Interface& d) { return d.getLightIntensity(); },
         {{0, {1, "2a"}}, {1, {1, "2a"}}, {2, {1, "2a"}}, {-1, {1, "2a"}}}},
        {"power status", [](Version3Interface& d) { return d.getPowerControlStatus(); },
         {{0, {1, "2e"}}, {1, {1, "2e"}}, {2, {1, "2e"}}, {-1, {1, "2e"}}}},
        {"overload status", [](Version3Interface& d) { return d.getMotorOverloadStatus(); },
         {{0, {1, "31"}}, {1, {1, "31"}}, {2, {1, "31"}}, {-1, {1, "31"}}}},
        {"motor status", [](Version3Interface& d) { return d.getBeltMotorStatus(); },
         {{0, {1, "2d"}}, {1, {1, "2d"}}, {2, {1, "2d"}}, {-1, {1, "2d"}}}},
        {"output status", [](Version3Interface& d) { return d.getDigitalOutputStatus(); },
         {{0, {1, "2c"}}, {1, {1, "2c"}}, {2, {1, "2c"}}, {-1, {1, "2c"}}}},
        {"input status", [](Version3Interface& d) { return d.getDigitalInputStatus(); },
         {{0, {1, ""}}, {1, {1, ""}}, {2, {1, ""}}, {-1, {1, ""}}}},
        {"divider arm direction", [](Version3Interface& d) { return int(d.getDividerArmDirection()); },
         {{0, {DA_unknown, "2b"}}, {1, {DA_unknown, ""}}, {2, {DA_unknown, "2b"}}, {-1, {DA_unknown, ""}}}},
        {"reference arm direction", [](Version3Interface& d) { return int(d.getReferenceArmDirection()); },
         {{0, {RA_unknown, ""}}, {1, {RA_unknown, "2b"}}, {2, {RA_unknown, ""}}, {-1, {RA_unknown, ""}}}},
    };
    // A new board and driver per target, so nothing from one target's run reaches the next.
    for (const int target : {0, 1, 2, -1})
    {
        MK3FakeBoard board(MK3FakeBoard::PTY);
        auto driver = startedDriver(board, target);
        const int ids = Version3Interface::MaxRequestFrameId + 1;
        // The id the first row's frames start at; it moves forward as the rows read frames.
        unsigned char nextId = driver->getRequestFrameId();
        for (const Row& row : rows)
        {
            board.clear();
            const auto& expected = row.expected.at(target);
            EXPECT_EQ(expected.first, row.call(*driver)) << row.name << ", target " << target;
            // One frame more than the bars in the description, or none when it is empty. For
            // example, "26 05|26 04|26 06|26 07" has 3 bars and so means 4 frames.
            const std::size_t count =
                expected.second.empty() ? 0 : std::count(expected.second.begin(), expected.second.end(), '|') + 1;
            // Recomputed on each call, since the board keeps reading frames while the test waits.
            const auto rowFrames = [&] { return firstTransmissions(board.frames(), nextId); };
            EXPECT_TRUE(eventually([&] { return rowFrames().size() >= count; })) << row.name << ", target " << target;
            // Each request is acked; a frame more would come within this pause.
            std::this_thread::sleep_for(count == 0 ? 30ms : 10ms);
            const auto frames = rowFrames();
            EXPECT_EQ(expected.second, described(frames)) << row.name << ", target " << target;
            if (!frames.empty())
            {
                // The next row starts just after the last frame kept for this one, wrapping at
                // ids. A row without frames leaves nextId unchanged.
                nextId = static_cast<unsigned char>((frames.back().frameId + 1) % ids);
            }
        }
        // Stopped while the board still exists; the board is destroyed after the driver at the end
        // of the iteration.
        driver->stop();
    }
}

// Uses the tunnel target and the default timing. The driver is a boost::shared_ptr because the
// hardware status takes its boards from a map of those, keyed by the name "3" it is later queried
// with. The status keeps a pointer to that map, which is declared before it and so outlives it.
TEST_F(Version3SerialTest, BoardStatesReachTheHardwareStatus)
{
    MK3FakeBoard board(MK3FakeBoard::PTY);
    ControlBoardConfig config = boardConfig("3", board.path());
    config.target = CT_tunnel;
    board.m_ackOthers = true;
    boost::shared_ptr<Version3Interface> driver(
        new Version3Interface(config, {&m_observer}, m_shared, false, ControlBoardTiming()));
    std::map<std::string, boost::shared_ptr<ControlBoardHardwareInterface>> boards = {{"3", driver}};
    ControlBoardHardwareStatusImplementation status(&boards);
    driver->init();
    driver->start();
    ASSERT_TRUE(board.waitFor(0x22));
    // Power outputs not known to be on: the status asks for them.
    EXPECT_EQ("24V DC is NOT OK", status.getHardwareStatus("3").m_text);
    // From here the board answers each 0x2E request, the power status request in the table above,
    // with a 0x88 frame with payload 0x0F. The status text must then become Working.
    board.script(0x2E, {0x88, {0x0F}});
    ASSERT_TRUE(eventually([&] { return status.getHardwareStatus("3").m_text == "Working"; }));
    board.send(mk3::frame(90, 0x8A, {1}));
    ASSERT_TRUE(eventually(
        [&] { return status.getHardwareStatus("3").m_text == "Finger Guard is Activated (All Motors are turned OFF)"; }));
    board.send(mk3::frame(91, 0x8B));
    ASSERT_TRUE(board.waitFor(0x28)) << "the confirmation goes back";
    // An overload report 0x8F with payload 0x08 must name the tunnel separation rolls in the text
    // of this tunnel board.
    board.send(mk3::frame(92, 0x8F, {0x08}));
    ASSERT_TRUE(eventually([&] {
        return status.getHardwareStatus("3").m_text ==
               "Motor overload detected for motors: Tunnel separation rolls. Error will dissapear within 60 seconds";
    }));
    // The arm position from the inputs the board reported.
    board.send(mk3::frame(93, 0x85, {0x00, 0x02})); // input 10: down
    // Checked on the driver itself, since the hardware status text does not carry the arm
    // position.
    ASSERT_TRUE(eventually([&] { return driver->getReferenceArmDirection() == RA_down; }));
    driver->stop();
}

} // namespace
} // namespace test
} // namespace sco
} // namespace zarn
