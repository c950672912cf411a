// The Quobel model with its scale, control board and light curtain on
// pseudo-terminals and a light tower wired to the board: ports the POS was
// told are in force are the ones opened after a restart.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibControlBoard/Test/MK2FakeBoard.h"
#include "LibLightCurtain/Test/LightCurtainTestSupport.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibScale/Test/FakeControlScaleBoard.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "main/Test/EndToEndSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using zarn::sco::pos::XmlMessage;
using zarn::sco::test::FakeControlScaleBoard;
using zarn::sco::test::FakeCurtain;
using zarn::sco::test::MK2FakeBoard;

class PortsStation : public StationProcess
{
public:
    PortsStation(const FakeControlScaleBoard& scale, const MK2FakeBoard& board, const FakeCurtain& curtain,
                 bool towerOnTheBoard)
        : StationProcess("sco-ports-%%%%-%%%%-%%%%"), m_posPort(zarn::sco::nettest::freePort())
    {
        writeBoardStationConfig(*this, m_posPort, board.path(),
                                "LIGHT_TOWER=" + std::to_string(towerOnTheBoard ? 1 : 0) + "\n",
                                "[SCALE]\nNUMBER_OF_SCALES=1\n1_CERT_SCALE=0\n1_COMPORT=" + scale.path() + "\n" +
                                    "[LIGHTCURTAIN]\nNUMBER_OF_LIGHTCURTAINS=1\n1_CONNECTION_TYPE=COM\n1_COM_PORT=" +
                                    curtain.path() + "\n[LIGHTTOWER]\nHARDWARE_INTERFACE_TYPE=CB\nCOMPORT=\n");
        start("QB");
    }
    uint16_t posPort() const { return m_posPort; }
    std::string dynamicConfig() const { return readFile(root() / "cfg" / "config_dynamic.ini"); }

private:
    uint16_t m_posPort;
};

// The POS's side: numbered requests, their answers, and the latest status of
// each device from the station's "System status" messages.
class Pos : public NumberedPos
{
public:
    explicit Pos(uint16_t port) : NumberedPos(port) {}

    // Two requests in one write; their answers.
    std::string answers(const std::string& type, const std::string& parameters, const std::string& nextType,
                        const std::string& nextParameters)
    {
        m_id += 2;
        if (!m_client.send(posFrame(type, "1.8", parameters, m_id - 1) +
                           posFrame(nextType, "1.8", nextParameters, m_id)))
        {
            return "none";
        }
        const std::string first = answerOf(m_id - 1);
        return first + ", " + answerOf(m_id);
    }
    std::string answerOf(int id) { return answerText(answerTo(m_client, id, 30000)); }
    // The devices the port request asks about all report OK.
    bool devicesOk()
    {
        m_client.drain(100);
        for (const char* device : {"ControlScale", "Light Curtain", "ControlBoard"})
        {
            const auto status = std::find_if(m_client.m_latestStatus.begin(), m_client.m_latestStatus.end(),
                                             [device](const std::pair<const std::string, std::string>& entry) {
                                                 return entry.first.find(device) != std::string::npos;
                                             });
            if (status == m_client.m_latestStatus.end() || status->second != "OK")
            {
                return false;
            }
        }
        return true;
    }
};

std::string qbPorts(const std::string& scale, const std::string& board, const std::string& curtain)
{
    return "<scale_port>" + scale + "</scale_port><controlboard_port>" + board +
           "</controlboard_port><lightcurtain_port>" + curtain + "</lightcurtain_port>";
}

bool weighs(Pos& pos, int grams)
{
    return waitUntil(
        [&] {
            if (pos.answer("Get weight", "1.8", "") != "ack")
            {
                return false;
            }
            for (int skipped = 0; skipped < 20; ++skipped)
            {
                std::unique_ptr<XmlMessage> weight = pos.client().next();
                if (weight && weight->getType() == "Weight")
                {
                    return weight->getIntParameter("weight_scale_1") == grams;
                }
            }
            return false;
        },
        30s);
}

// The tower moves the board, a request refused for the board's port moves the
// scale and the curtain: then the POS asks for the lines the devices are on,
// which is acked without touching them. After a restart the station opens
// those lines.
TEST(QuobelPortsEndToEnd, PortsAckedForTheLinesTheDevicesAreOnAreOpenedAfterARestart)
{
    FakeControlScaleBoard scale;
    FakeControlScaleBoard otherScale;
    MK2FakeBoard board(true);
    MK2FakeBoard otherBoard(true);
    FakeCurtain curtain;
    FakeCurtain otherCurtain;
    scale.m_weight = 1234;
    otherScale.m_weight = 4321;
    PortsStation station(scale, board, curtain, true);
    ASSERT_TRUE(station.running()) << station.out();
    ASSERT_TRUE(board.waitForByte(0x1C, 1, 30000ms)) << station.mainLog();
    {
        Pos pos(station.posPort());
        ASSERT_EQ("ack", pos.answer("Set highest api version", "3.3", "<api_version>5.0</api_version>"));
        ASSERT_TRUE(weighs(pos, 1234)) << station.mainLog();

        ASSERT_EQ("ack", pos.answer("Set serial port light tower", "3.0",
                                    "<light_tower_port>" + otherBoard.path() + "</light_tower_port>"));
        ASSERT_TRUE(otherBoard.waitForByte(0x1C, 1, 30000ms)) << station.mainLog();
        EXPECT_EQ("nak 206", pos.answer("Set serial ports qb", "1.8",
                                        qbPorts(otherScale.path(), "/dev/ttyUSB97", otherCurtain.path())));
        ASSERT_TRUE(weighs(pos, 4321)) << station.mainLog();
        ASSERT_TRUE(waitUntil([&] { return otherCurtain.count("CS\r") >= 1; }, 60s)) << station.mainLog();

        // The request for the lines the devices are on, once they all work
        // there: none of the three is stored yet, so it stores all three.
        ASSERT_TRUE(waitUntil([&] { return pos.devicesOk(); }, 60s)) << station.mainLog();
        EXPECT_EQ("ack", pos.answer("Set serial ports qb", "1.8",
                                    qbPorts(otherScale.path(), otherBoard.path(), otherCurtain.path())));
        const std::string stored = "Devices are Ok on the ports in command, hence ports are only stored: "
                                   "SCALE.1_COMPORT=" + otherScale.path() + " CONTROL_BOARD.1_COMPORT=" +
                                   otherBoard.path() + " LIGHTCURTAIN.1_COM_PORT=" + otherCurtain.path() + "\n";
        EXPECT_TRUE(waitUntil([&] { return station.mainLog().find(stored) != std::string::npos; }, 30s))
            << station.mainLog();
        EXPECT_EQ(std::string::npos, station.mainLog().find("hence command is ignored")) << station.mainLog();
    }

    board.clear();
    otherBoard.clear();
    curtain.clear();
    otherCurtain.clear();
    ASSERT_EQ(0, kill(station.pid(), 62));
    ASSERT_TRUE(station.running(2)) << station.out();
    EXPECT_TRUE(otherBoard.waitForByte(0x1C, 1, 30000ms)) << "the board is not on the line the POS set";
    EXPECT_TRUE(waitUntil([&] { return otherCurtain.count("CS\r") >= 1; }, 60s))
        << "the curtain is not on the line the POS set";
    {
        Pos pos(station.posPort());
        ASSERT_EQ("ack", pos.answer("Set highest api version", "3.3", "<api_version>5.0</api_version>"));
        EXPECT_TRUE(weighs(pos, 4321)) << "the scale is not on the line the POS set";
    }
    const std::string dynamic = station.dynamicConfig();
    for (const std::string& line : {"1_COMPORT=" + otherScale.path(), "1_COMPORT=" + otherBoard.path(),
                                    "1_COM_PORT=" + otherCurtain.path()})
    {
        EXPECT_NE(std::string::npos, dynamic.find(line)) << line << " not stored: " << dynamic;
    }
    EXPECT_EQ(0, station.stop()) << station.out();
}

// A model switch right behind a port change, in one write: the switch writes
// its scale port at once, after the port the change queued, so the station
// comes up in the other model on the newer port. Both ways, three times.
TEST(QuobelPortsEndToEnd, AModelSwitchRightAfterAPortChangeKeepsTheNewerPort)
{
    FakeControlScaleBoard scale;
    FakeControlScaleBoard older;
    FakeControlScaleBoard newer;
    MK2FakeBoard board(true);
    FakeCurtain curtain;
    scale.m_weight = 1234;
    older.m_weight = 1111;
    newer.m_weight = 2222;
    PortsStation station(scale, board, curtain, false);
    ASSERT_TRUE(station.running()) << station.out();
    const std::string zk = "<scale_port>" + newer.path() + "</scale_port>";
    for (int round = 1; round <= 6; ++round)
    {
        const bool onQuobel = round % 2 == 1;
        SCOPED_TRACE(std::string("round ") + std::to_string(round) + (onQuobel ? " on Quobel" : " on Zelkan"));
        Pos pos(station.posPort());
        ASSERT_EQ("ack", pos.answer("Set highest api version", "3.3", "<api_version>5.0</api_version>"));
        ASSERT_TRUE(weighs(pos, round == 1 ? 1234 : 2222)) << station.mainLog();
        if (onQuobel)
        {
            EXPECT_EQ("ack, ack", pos.answers("Set serial ports qb",
                                              qbPorts(older.path(), board.path(), curtain.path()),
                                              "Set serial port zk", zk));
        }
        else
        {
            EXPECT_EQ("ack, ack", pos.answers("Set serial port zk", "<scale_port>" + older.path() + "</scale_port>",
                                              "Set serial ports qb",
                                              qbPorts(newer.path(), board.path(), curtain.path())));
        }
        ASSERT_TRUE(station.running(static_cast<std::size_t>(round) + 1)) << station.out();
    }
    Pos pos(station.posPort());
    ASSERT_EQ("ack", pos.answer("Set highest api version", "3.3", "<api_version>5.0</api_version>"));
    EXPECT_TRUE(weighs(pos, 2222)) << "the scale is not on the newer port";
    EXPECT_NE(std::string::npos, station.dynamicConfig().find("MACHINE_TYPE=QB")) << station.dynamicConfig();
    EXPECT_EQ(0, station.stop()) << station.out();
}

} // namespace
