// The Quobel model with an MKII board on a pseudo-terminal and a light tower,
// wired to the board or on its own board: a tower port that does not open is
// refused, and the line the port change let go of is back.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibControlBoard/Test/MK2FakeBoard.h"
#include "LibLightTower/Test/LightTowerTestSupport.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "main/Test/EndToEndSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using zarn::sco::pos::XmlMessage;
using zarn::sco::test::FakeTowerBoard;
using zarn::sco::test::MK2FakeBoard;

const std::string kBeltStops = "BQS[EKN";

class TowerStation : public StationProcess
{
public:
    TowerStation(const MK2FakeBoard& board, const std::string& towerType, const std::string& towerPort)
        : StationProcess("sco-lt-%%%%-%%%%-%%%%"), m_posPort(zarn::sco::nettest::freePort())
    {
        writeBoardStationConfig(*this, m_posPort, board.path(), "LIGHT_TOWER=1\n",
                                "[SCALE]\nNUMBER_OF_SCALES=0\n[LIGHTCURTAIN]\nNUMBER_OF_LIGHTCURTAINS=0\n"
                                "[LIGHTTOWER]\nHARDWARE_INTERFACE_TYPE=" + towerType + "\nCOMPORT=" + towerPort + "\n");
        start("QB");
    }
    uint16_t posPort() const { return m_posPort; }
    std::string dynamicConfig() const { return readFile(root() / "cfg" / "config_dynamic.ini"); }

private:
    uint16_t m_posPort;
};

using Pos = NumberedPos;

std::string setTowerPortConfig(const std::string& port)
{
    return "<value>" + port + "</value><name>COMPORT</name><category>LIGHTTOWER</category>";
}

std::string setTowerPort(const std::string& port)
{
    return "<light_tower_port>" + port + "</light_tower_port>";
}

// A tower wired to the control board moves the board with its port: a port
// that does not open gives the board its line back, so the belts stop on
// request and every stop letter reaches the board at the end and at a restart.
TEST(LightTowerPortEndToEnd, ATowerOnTheControlBoardRefusedAPortLeavesTheBoardOnItsLine)
{
    struct Case
    {
        bool ownRequest;
        int signal;
    };
    for (const Case& c : {Case{false, SIGINT}, Case{false, 62}, Case{true, SIGINT}, Case{true, 62}})
    {
        SCOPED_TRACE(std::string(c.ownRequest ? "Set serial port light tower" : "Set config") + ", signal " +
                     std::to_string(c.signal));
        MK2FakeBoard board(true);
        TowerStation station(board, "CB", "");
        ASSERT_TRUE(station.running()) << station.out();
        ASSERT_TRUE(board.waitForByte(0x1C, 1, 30000ms)) << station.mainLog();
        Pos pos(station.posPort());
        ASSERT_EQ("ack", pos.answer("Set highest api version", "3.3", "<api_version>5.0</api_version>"));
        ASSERT_EQ("ack", pos.answer("Move all belts", "1.8", ""));
        const std::string dynamicBefore = station.dynamicConfig();

        if (c.ownRequest)
        {
            EXPECT_EQ("nak", pos.answer("Set serial port light tower", "3.0", setTowerPort("/dev/ttyUSB97")));
        }
        else
        {
            EXPECT_EQ("nak 206", pos.answer("Set config", "3.1", setTowerPortConfig("/dev/ttyUSB97")));
        }
        EXPECT_EQ(dynamicBefore, station.dynamicConfig()) << "nothing written";

        board.clear();
        EXPECT_EQ("ack", pos.answer("Stop move all belts", "1.8", ""));
        // Every belt's stop on the board's line, before the wire is read afresh.
        EXPECT_TRUE(waitUntil(
            [&] {
                const std::string bytes = board.bytes();
                return std::all_of(kBeltStops.begin(), kBeltStops.end(),
                                   [&bytes](char letter) { return bytes.find(letter) != std::string::npos; });
            },
            30s))
            << "belt stops on the board's line: " << board.bytes();

        board.clear();
        std::string wire;
        if (c.signal == SIGINT)
        {
            EXPECT_EQ(0, station.stop()) << station.out();
            wire = board.bytes();
        }
        else
        {
            ASSERT_EQ(0, kill(station.pid(), c.signal));
            ASSERT_TRUE(station.running(2)) << station.out();
            // The stop letters, up to the restarted driver's first sensor status request.
            auto restarted = [&board] {
                const std::string bytes = board.bytes();
                const std::size_t stops = bytes.find_first_of(kBeltStops);
                return stops == std::string::npos ? std::string::npos : bytes.find('\x1C', stops);
            };
            EXPECT_TRUE(waitUntil([&] { return restarted() != std::string::npos; }, 30s)) << board.bytes();
            wire = board.bytes().substr(0, restarted());
            EXPECT_EQ(0, station.stop()) << station.out();
        }
        for (const char letter : kBeltStops)
        {
            EXPECT_NE(std::string::npos, wire.find(letter)) << letter << " never sent: " << wire;
        }
    }
}

// A tower on its own board goes back to its previous line when the new port
// does not open, and shows the colours the POS asks for.
TEST(LightTowerPortEndToEnd, ATowerOnItsOwnBoardRefusedAPortReopensItsLine)
{
    MK2FakeBoard board(true);
    FakeTowerBoard tower;
    TowerStation station(board, "LT_CB", tower.path());
    ASSERT_TRUE(station.running()) << station.out();
    // Everything off at start.
    ASSERT_TRUE(waitUntil([&] { return tower.text().find("fhge") != std::string::npos; }, 30s)) << station.mainLog();
    Pos pos(station.posPort());
    ASSERT_EQ("ack", pos.answer("Set highest api version", "3.3", "<api_version>5.0</api_version>"));
    const std::string dynamicBefore = station.dynamicConfig();

    struct Case
    {
        const char* type;
        const char* version;
        std::string parameters;
        const char* answer;
        const char* color;
        char onByte;
    };
    for (const Case& c : {Case{"Set config", "3.1", setTowerPortConfig("/dev/ttyUSB97"), "nak 206", "RED", 'G'},
                          Case{"Set serial port light tower", "3.0", setTowerPort("/dev/ttyUSB98"), "nak", "GREEN", 'F'}})
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.answer, pos.answer(c.type, c.version, c.parameters));
        EXPECT_EQ(dynamicBefore, station.dynamicConfig()) << "nothing written";
        const std::size_t before = tower.text().size();
        EXPECT_EQ("ack", pos.answer("Light on", "3.0", std::string("<color>") + c.color + "</color><flash>false</flash>"));
        EXPECT_TRUE(waitUntil([&] { return tower.text().find(c.onByte, before) != std::string::npos; }, 30s))
            << "the tower stays dark: " << tower.text();
    }
    EXPECT_EQ(0, station.stop()) << station.out();
}

} // namespace
