/*
 * Tests the control interface that sends each command to every board in a map of fake boards
 * sharing one SharedData, and folds their answers into one result. The fixture adds boards by id,
 * points each at one shared order list so a test can see which board was asked first, and counts
 * WARN lines in the scoped log. A table pairs every command with the warning prefix the interface
 * logs when a board answers 0. The tests cover folding of answers, the empty board map, belt motor
 * direction from the machine direction and the reverse override, serial port start and close, and
 * the arm direction getters.
 */
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibControlBoard/Source/ControlBoardControlInterfaceImplementation.h"
#include "LibControlBoard/Test/ControlBoardTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using namespace ControlBoardTypes;
using test::FakeBoard;

class ControlInterfaceTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the log directory, m_shared and m_boards all
    // exist before m_control is built from them.
    ControlInterfaceTest() : m_shared(new SharedData()), m_control(m_boards, m_shared) {}

    // The board lives in m_boards through a shared_ptr. The returned reference stays valid only
    // while that map entry stays, so clearing the map leaves earlier references dangling.
    FakeBoard& addBoard(const std::string& id, int answer, bool forceReverse = false)
    {
        ControlBoardConfig config = test::boardConfig(id);
        config.forceReverseTunnelScaleBeltDirection = forceReverse;
        boost::shared_ptr<FakeBoard> board(new FakeBoard(config, m_shared));
        board->m_answer = answer;
        // Every board appends "<id> <call>" to the fixture's m_order, which shows the order the
        // interface visits the boards in.
        board->m_order = &m_order;
        m_boards[id] = board;
        return *board;
    }

    // Taken under the shared mutex because the boards and the interface read the machine direction
    // from the same SharedData.
    void setMachineDirection(int direction)
    {
        boost::lock_guard<boost::mutex> lock(m_shared->m_mutex);
        m_shared->m_machineDirection = direction;
    }

    // The log keeps growing over a test, so callers compare this count before and after a call
    // rather than reading it alone.
    int warnings() const
    {
        int count = 0;
        for (const std::string& line : m_logs.lines())
        {
            // A line counts when it holds " WARN ", the level tag the logger writes.
            count += line.find(" WARN ") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    test::ScopedLogDirectory m_logs;
    boost::shared_ptr<SharedData> m_shared;
    ControlBoardControlInterfaceImplementation::Boards m_boards;
    ControlBoardControlInterfaceImplementation m_control;
    std::vector<std::string> m_order;
};

// One interface command as a callable, so every test can run the whole set in a loop.
struct Operation
{
    const char* name;
    std::function<bool(ControlBoardControlInterface&)> call;
    const char* failure; // the WARNING text before the board id
};

// Built once as a function-local static and shared by both tests that walk all commands. The
// numbers inside the warning texts are the command arguments as the implementation prints them.
const std::vector<Operation>& operations()
{
    static const std::vector<Operation> table = {
        {"setLed", [](ControlBoardControlInterface& c) { return c.setLed(LI_led_2, LS_off); },
         "Failed to set led: 1 to state: 1 on controlBoard: "},
        {"moveDividerArm", [](ControlBoardControlInterface& c) { return c.moveDividerArm(DA_right); },
         "Failed to move divider arm to direction: 1 on controlBoard: "},
        {"moveReferenceArm", [](ControlBoardControlInterface& c) { return c.moveReferenceArm(RA_down); },
         "Failed to move reference arm direction to: 1 on controlBoard: "},
        {"getLightIntensity", [](ControlBoardControlInterface& c) { return c.getLightIntensity(); },
         "Failed to get light intensity on controlBoard: "},
        {"setPowerControlStatus",
         [](ControlBoardControlInterface& c) { return c.setPowerControlStatus({{PC_output_1, true}}); },
         "Failed to set power control status on controlBoard: "},
        {"getPowerControlStatus", [](ControlBoardControlInterface& c) { return c.getPowerControlStatus(); },
         "Failed to get power control status on controlBoard: "},
        {"getMotorOverloadStatus", [](ControlBoardControlInterface& c) { return c.getMotorOverloadStatus(); },
         "Failed to get motor overload status on controlBoard: "},
        {"getTemperature", [](ControlBoardControlInterface& c) { return c.getTemperature(); },
         "Failed to get temperature on controlBoard: "},
        {"getBeltMotorStatus", [](ControlBoardControlInterface& c) { return c.getBeltMotorStatus(); },
         "Failed to get get belt motor status on controlBoard: "},
        {"setDigitalOutput", [](ControlBoardControlInterface& c) { return c.setDigitalOutput({{DO_output_1, DS_on}}); },
         "Failed to set Digital Output on controlBoard: "},
        {"getDigitalOutputStatus", [](ControlBoardControlInterface& c) { return c.getDigitalOutputStatus(); },
         "Failed to get digital output status on controlBoard: "},
        {"getDigitalInputStatus", [](ControlBoardControlInterface& c) { return c.getDigitalInputStatus(); },
         "Failed to get digital input status on controlBoard: "},
        {"setBeltSpeed", [](ControlBoardControlInterface& c) { return c.setBeltSpeed(BI_scale_belt, BS_high, 100); },
         "Failed to set belt speed: 2 on belt: 3 on controlBoard: "},
        {"setBeltSpeedAll", [](ControlBoardControlInterface& c) { return c.setBeltSpeedAll(BS_zero, 100); },
         "Failed to set belt speed: 0 on all belts on controlBoard: "},
    };
    return table;
}

// Boards "10" and "2" answer as given; "10" is asked first.
TEST_F(ControlInterfaceTest, EveryOperationAsksEveryBoardAndFoldsTheAnswers)
{
    // Per-board answers: 1 is success, 0 is a failure that is logged, and -1 is a failure that
    // logs nothing. The rows expect true as soon as any board answers 1. For example {0, -1} gives
    // false plus one warning naming "10", and {-1, 1} gives true with no warning.
    struct Case
    {
        int first;  // board "10"
        int second; // board "2"
        bool result;
        const char* failingBoard; // named in the one WARNING, or none
    };
    const Case cases[] = {
        {1, 1, true, nullptr}, {0, 1, true, "10"},   {1, 0, true, "2"},      {-1, 1, true, nullptr},
        {-1, -1, false, nullptr}, {0, -1, false, "10"}, {-1, 0, false, "2"},
    };
    // Both boards stay for the whole test, and each row only changes their answers. The ids
    // compare as strings, so "10" sorts before "2".
    FakeBoard& ten = addBoard("10", 1);
    FakeBoard& two = addBoard("2", 1);
    for (const Operation& operation : operations())
    {
        for (const Case& c : cases)
        {
            ten.m_answer = c.first;
            two.m_answer = c.second;
            // Cleared per row so the two entries checked below belong to this call only.
            m_order.clear();
            const int warningsBefore = warnings();
            EXPECT_EQ(c.result, operation.call(m_control)) << operation.name << " " << c.first << "/" << c.second;
            // ASSERT ends the test at once, because indexing m_order below needs exactly one call
            // per board.
            ASSERT_EQ(2u, m_order.size()) << operation.name;
            // A find result of 0 means the entry starts with the id and a space, so it came from
            // that board.
            EXPECT_EQ(0u, m_order[0].find("10 ")) << operation.name;
            EXPECT_EQ(0u, m_order[1].find("2 ")) << operation.name;
            EXPECT_EQ(c.failingBoard ? 1 : 0, warnings() - warningsBefore) << operation.name;
            if (c.failingBoard)
            {
                // The warning is the command's failure prefix followed directly by the failing
                // board's id.
                EXPECT_NE(std::string::npos, m_logs.text().find(operation.failure + std::string(c.failingBoard)))
                    << operation.name;
            }
        }
    }
}

// With an empty board map every command returns false, while the serial port calls have no board
// to fail on and return true.
TEST_F(ControlInterfaceTest, WithoutBoardsCommandsFailAndPortOperationsSucceed)
{
    for (const Operation& operation : operations())
    {
        EXPECT_FALSE(operation.call(m_control)) << operation.name;
    }
    EXPECT_TRUE(m_control.setSerialPort("/dev/ttyS9"));
    EXPECT_TRUE(m_control.closeCurrentSerialPort());
    // With no board to ask, both arm getters fall back to the unknown value, and the divider arm
    // getter logs that it found none.
    EXPECT_EQ(DA_unknown, m_control.getDividerArmDirection());
    EXPECT_EQ(RA_unknown, m_control.getReferenceArmDirection());
    EXPECT_NE(std::string::npos, m_logs.text().find("Couldn't find any divider arm direction from any controlBoard"));
}

TEST_F(ControlInterfaceTest, MotorDirectionFollowsBeltMachineDirectionAndOverride)
{
    struct Case
    {
        BeltIdType belt;
        int machineDirection;
        bool forceReverse;
        MotorDirectionType expected;
    };
    // The rows expect the following. Infeed runs backward only at machine direction 0. Separation
    // and scale belts run backward at 1. The override flips only the scale belt, so scale with
    // force runs forward at 1 and backward at both 0 and -1. The other belts run forward whatever
    // the inputs.
    const Case cases[] = {
        {BI_infeed_belt, 0, false, MD_backward},        {BI_infeed_belt, 1, false, MD_forward},
        {BI_infeed_belt, -1, false, MD_forward},        {BI_separation_belt, 1, false, MD_backward},
        {BI_separation_belt, 0, false, MD_forward},     {BI_scale_belt, 1, false, MD_backward},
        {BI_scale_belt, 0, false, MD_forward},          {BI_scale_belt, 1, true, MD_forward},
        {BI_scale_belt, 0, true, MD_backward},          {BI_scale_belt, -1, true, MD_backward},
        {BI_separation_rolls, 0, true, MD_forward},     {BI_exit_belt_separator, 1, true, MD_forward},
        {BI_customer_pack_belt_1, 0, false, MD_forward}, {BI_customer_pack_belt_2, 1, false, MD_forward},
    };
    for (const Case& c : cases)
    {
        // Each row needs a new board because forceReverse is fixed in the board's config when it
        // is built.
        m_boards.clear();
        FakeBoard& board = addBoard("1", 1, c.forceReverse);
        setMachineDirection(c.machineDirection);
        EXPECT_EQ(c.expected, m_control.getMotorDirectionForBelt(c.belt))
            << c.belt << " " << c.machineDirection << " " << c.forceReverse;
        EXPECT_TRUE(m_control.setBeltSpeed(c.belt, BS_low, 100));
        // The fake records belt, speed, value and direction, so this checks that the direction
        // setBeltSpeed sends equals the one getMotorDirectionForBelt returned.
        EXPECT_EQ("setBeltSpeed " + std::to_string(c.belt) + " 1 100 " + std::to_string(c.expected), board.lastCall());
    }
    // Logged at least once, by the scale belt rows that have the override set.
    EXPECT_NE(std::string::npos, m_logs.text().find("setBeltSpeed(): Set scale motor to run in the opposite direction "
                                                    "(MD_backward) because of an override by "
                                                    "FORCE_REVERSE_TUNNEL_SCALE_BELT_DIRECTION"));
}

TEST_F(ControlInterfaceTest, SetBeltSpeedAllHandsEveryBoardAllSevenDirections)
{
    FakeBoard& one = addBoard("1", 1);
    FakeBoard& two = addBoard("2", 1);
    setMachineDirection(1);
    EXPECT_TRUE(m_control.setBeltSpeedAll(BS_high, 100));
    // One belt:direction pair per belt id 0 through 6 in map order, worked out from machine
    // direction 1. Both boards must get the same map.
    const std::string expected = "setBeltSpeedAll 2 100 0:1 1:1 2:0 3:0 4:1 5:1 6:1";
    EXPECT_EQ(expected, one.lastCall());
    EXPECT_EQ(expected, two.lastCall());
}

TEST_F(ControlInterfaceTest, SerialPortResults)
{
    FakeBoard& one = addBoard("1", 1);
    FakeBoard& two = addBoard("2", 1);
    EXPECT_TRUE(m_control.setSerialPort("/dev/ttyUSB0"));
    EXPECT_EQ("startCommunication /dev/ttyUSB0", one.lastCall());
    EXPECT_EQ("startCommunication /dev/ttyUSB0", two.lastCall());

    // Only board 2's medium now fails to start. The call still reaches board 1, the result is
    // false, and one warning names board 2.
    two.m_recordingMedium->m_opens = false;
    EXPECT_FALSE(m_control.setSerialPort("/dev/ttyUSB1"));
    EXPECT_EQ(1, warnings());
    EXPECT_NE(std::string::npos,
              m_logs.text().find("Failed to set serial port since serial init or start failed on controlBoard: 2"));

    // Closing logs the port from the last setSerialPort call, even though that call failed on
    // board 2.
    EXPECT_TRUE(m_control.closeCurrentSerialPort());
    EXPECT_NE(std::string::npos, m_logs.text().find("Close current serial port: /dev/ttyUSB1"));
    // A close failure on any one board makes the whole close return false.
    one.m_recordingMedium->m_closes = false;
    EXPECT_FALSE(m_control.closeCurrentSerialPort());
    EXPECT_NE(std::string::npos, m_logs.text().find("Failed to close serial port on controlBoard: 1"));
}

TEST_F(ControlInterfaceTest, ArmGettersAnswerTheFirstKnownDirectionByStableReference)
{
    // Boards are asked in string order of their ids, "10" before "2". The first board whose
    // direction is not unknown wins.
    FakeBoard& ten = addBoard("10", 1);
    FakeBoard& two = addBoard("2", 1);
    two.m_dividerArm = DA_left;
    two.m_referenceArm = RA_between;
    // The getter returns a reference, kept here to check it after later calls.
    const DividerArmDirectionType& first = m_control.getDividerArmDirection();
    EXPECT_EQ(DA_left, first);
    EXPECT_EQ(RA_between, m_control.getReferenceArmDirection());
    EXPECT_NE(std::string::npos, m_logs.text().find("Get divider arm direction: 0 from controlBoard: 2"));

    ten.m_dividerArm = DA_up;
    ten.m_referenceArm = RA_down;
    EXPECT_EQ(DA_up, m_control.getDividerArmDirection());
    EXPECT_EQ(RA_down, m_control.getReferenceArmDirection());
    // A reference handed out earlier keeps its value.
    EXPECT_EQ(DA_left, first);

    // When every board reports unknown, the getter returns unknown.
    ten.m_dividerArm = DA_unknown;
    two.m_dividerArm = DA_unknown;
    EXPECT_EQ(DA_unknown, m_control.getDividerArmDirection());
}

} // namespace
} // namespace sco
} // namespace zarn
