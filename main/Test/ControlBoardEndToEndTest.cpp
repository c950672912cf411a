// The Quobel model with real hardware: one MKII board on a pseudo-terminal
// that acknowledges every command. At Ctrl-C every belt gets its stop letter,
// with its extra copies.
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibControlBoard/Test/MK2FakeBoard.h"
#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using zarn::sco::test::MK2FakeBoard;

TEST(ControlBoardEndToEnd, AtInterruptEveryBeltOfAnMkiiBoardGetsItsStopLetter)
{
    MK2FakeBoard board(true);
    StationProcess station("sco-cb-%%%%-%%%%-%%%%");
    std::ofstream((station.root() / "cfg" / "config.ini").string(), std::ios::binary)
        << "[CONFIG]\nDATA_DIRECTORY=../dat/\n"
        << "[FLOW]\nMACHINE_TYPE=QB\n"
        << "[EXTENDED_FUNCTION]\nHW_SIMULATION=0\n"
        << "[LOG]\nLOG_LEVEL=DEBUG\n"
        << "[SCALE]\nNUMBER_OF_SCALES=0\n"
        << "[LIGHTCURTAIN]\nNUMBER_OF_LIGHTCURTAINS=0\n"
        << "[CONTROL_BOARD]\nNUMBER_OF_CONTROL_BOARDS=1\n1_ID=1\n1_VERSION=0\n1_NBR_OF_EXTRA_COMMANDS=2\n"
        << "1_COMPORT=" << board.path() << "\n";
    station.start("QB");
    ASSERT_TRUE(station.running()) << station.out();
    ASSERT_TRUE(board.waitForByte(0x1C, 1, 30000ms)) << station.mainLog(); // the first sensor status request
    board.clear();

    EXPECT_EQ(0, station.stop()) << station.out();
    std::string stops;
    for (const MK2FakeBoard::Command& command : board.commands())
    {
        EXPECT_TRUE(command.complementOk);
        if (command.byte == 0x42 || command.byte == 0x51 || command.byte == 0x53 || command.byte == 0x5B ||
            command.byte == 0x45 || command.byte == 0x4B || command.byte == 0x4E)
        {
            stops.push_back(static_cast<char>(command.byte));
        }
    }
    for (const char letter : std::string("BQS[EKN"))
    {
        EXPECT_LE(3u, count(stops, std::string(1, letter))) << letter << " in " << stops;
    }
}

} // namespace
