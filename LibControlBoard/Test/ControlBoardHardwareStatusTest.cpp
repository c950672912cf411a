/*
 * Tests the hardware status view, which turns a named board's last response, link state and config
 * into a HardwareStatus of type, text and block flag. It also tests that view's firmware and name
 * lookups. The fixture gives the view a pointer to its board map, so boards added later are seen.
 * Every board is started, so its recording medium is open unless a test closes it.
 */
#include <string>

#include <gtest/gtest.h>

#include "LibControlBoard/Source/ControlBoardHardwareStatusImplementation.h"
#include "LibControlBoard/Test/ControlBoardTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using test::FakeBoard;

class HardwareStatusTest : public ::testing::Test
{
protected:
    // m_boards is declared before m_status, so the pointer refers to a built map.
    HardwareStatusTest() : m_status(&m_boards) {}

    FakeBoard& addBoard(const std::string& id, bool block = false)
    {
        ControlBoardConfig config = test::boardConfig(id, "/dev/fake");
        config.blockAtFailure = block;
        boost::shared_ptr<FakeBoard> board(new FakeBoard(config, boost::shared_ptr<SharedData>(new SharedData())));
        board->start();
        m_boards[id] = board;
        return *board;
    }

    test::ScopedLogDirectory m_logs;
    ControlBoardHardwareStatusImplementation::Boards m_boards;
    ControlBoardHardwareStatusImplementation m_status;
};

TEST_F(HardwareStatusTest, EachResponseHasItsTypeAndText)
{
    struct Row
    {
        ControlBoardResponseStatusType response;
        int type;
        const char* text;
    };
    // A response value with no row of its own, as 42 here, falls back to type 0 "Working". Motor
    // overload takes its text from the board's overload details.
    const Row rows[] = {
        {initializing, 4, "Initializing"},
        {ack, 0, "Working"},
        {nak, 0, "Working"},
        {sensor_error, 4, "Communication problem with sensors"},
        {finger_guard, 3, "Finger Guard is Activated (All Motors are turned OFF)"},
        {V24_error, 2, "24V DC is NOT OK"},
        {machine_off, 5, "Machine is in OFF state"},
        {machine_on, 0, "Machine is in ON state"},
        {V24_ok, 0, "24V DC is OK"},
        {motor_overload, 2, "overload details"},
        {static_cast<ControlBoardResponseStatusType>(42), 0, "Working"},
    };
    // The same rows are run with blockAtFailure off and on.
    for (bool block : {false, true})
    {
        m_boards.clear();
        FakeBoard& board = addBoard("1", block);
        for (const Row& row : rows)
        {
            board.m_response = row.response;
            // The status comes back by reference and is read before the next lookup.
            const HardwareStatus& status = m_status.getHardwareStatus("1");
            EXPECT_EQ(row.type, status.m_type) << row.response;
            EXPECT_EQ(row.text, status.m_text) << row.response;
            // The block flag follows the configuration, OK included.
            EXPECT_EQ(block, status.m_block) << row.response;
        }
    }
}

TEST_F(HardwareStatusTest, NakShowsFromTheThirdPollWithoutAckBetween)
{
    FakeBoard& board = addBoard("1");
    const auto poll = [&](ControlBoardResponseStatusType response) {
        board.m_response = response;
        const HardwareStatus& status = m_status.getHardwareStatus("1");
        return std::to_string(status.m_type) + " " + status.m_text;
    };
    // Each NAK adds to a count that only ack resets. A NAK shows only from the third in a row.
    // Here the NAKs are counted 1, (sensor_error does not reset), 2, 3, 4, then ack resets, then
    // 1, 2, 3.
    EXPECT_EQ("0 Working", poll(nak));
    EXPECT_EQ("4 Communication problem with sensors", poll(sensor_error)); // does not reset the count
    EXPECT_EQ("0 Working", poll(nak));
    EXPECT_EQ("1 NAK from ControlBoard", poll(nak));
    EXPECT_EQ("1 NAK from ControlBoard", poll(nak));
    EXPECT_EQ("0 Working", poll(ack));
    EXPECT_EQ("0 Working", poll(nak));
    EXPECT_EQ("0 Working", poll(nak));
    EXPECT_EQ("1 NAK from ControlBoard", poll(nak));
}

TEST_F(HardwareStatusTest, LinkFailuresUnknownNamesAndFirmware)
{
    FakeBoard& board = addBoard("1", true);
    // A closed medium takes priority over the response, and the block flag still comes from the
    // config.
    board.m_recordingMedium->m_open = false;
    const HardwareStatus& closed = m_status.getHardwareStatus("1");
    EXPECT_EQ(1, closed.m_type);
    EXPECT_EQ("Not able to open communication port", closed.m_text);
    EXPECT_TRUE(closed.m_block);

    // An unknown name gets type 4 with its name in the text and no block.
    const HardwareStatus& unknown = m_status.getHardwareStatus("7");
    EXPECT_EQ(4, unknown.m_type);
    EXPECT_EQ("No control board found with name: 7", unknown.m_text);
    EXPECT_FALSE(unknown.m_block);

    // The first lookup of an unknown name returns an empty string and logs a warning.
    EXPECT_EQ("", m_status.getFirmwareVersion("7"));
    EXPECT_EQ("UNKNOWN", m_status.getFirmwareVersion("1"));
    EXPECT_EQ("UNKNOWN", m_status.getFirmwareVersion("7")); // the last one handed out
    EXPECT_NE(std::string::npos,
              m_logs.text().find("Failed to get firmware version since no controller was found with name: 7"));

    addBoard("10");
    addBoard("2");
    // Names come back sorted as strings, so "10" comes before "2".
    EXPECT_EQ((std::vector<std::string>{"1", "10", "2"}), m_status.getNames());
    EXPECT_EQ("ControlBoard", m_status.getName());
}

} // namespace
} // namespace sco
} // namespace zarn
