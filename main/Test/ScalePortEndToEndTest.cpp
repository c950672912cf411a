// The Zelkan controller with its control scale on a pseudo-terminal: a port
// the POS sets that does not open is refused, and the scale weighs on.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibScale/Test/FakeControlScaleBoard.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using zarn::sco::pos::XmlMessage;
using zarn::sco::test::FakeControlScaleBoard;

// Runs the controller with hardware simulation off and its scale on `scalePort`, with the POS link
// on `port` open to local peers; the machine type defaults to "ZK".
class ScaleStation : public StationProcess
{
public:
    ScaleStation(uint16_t port, const std::string& scalePort, const char* machineType = "ZK")
        : StationProcess("sco-scale-%%%%-%%%%-%%%%")
    {
        // The shipped configuration is the base; each setting below replaces or adds one key in
        // it.
        std::string config = readFile(fs::path(SCO_SOURCE_DIR) / "install" / "cfg" / "config.ini");
        for (const Setting& setting : {Setting{"EXTENDED_FUNCTION", "HW_SIMULATION", "0"},
                                       Setting{"FLOW", "MACHINE_TYPE", machineType},
                                       Setting{"LOG", "LOG_LEVEL", "DEBUG"},
                                       Setting{"SCALE", "1_COMPORT", scalePort},
                                       Setting{"POS_INTERFACE", "POS_PORT", std::to_string(port)},
                                       Setting{"POS_INTERFACE", "OUTPUT_BEFORE_SET_HIGHEST_API_VERSION", "0"},
                                       Setting{"POS_INTERFACE", "ALLOWED_PEERS", "127.0.0.1"}})
        {
            setIniValue(config, setting);
        }
        // The remaining listening ports are moved to free ones, so that parallel runs do not meet.
        useFreePorts(config);
        // The file must be written before `start`, since the controller reads it when it comes up.
        std::ofstream((root() / "cfg" / "config.ini").string(), std::ios::binary) << config;
        start(machineType);
    }
    // The file the controller writes the ports it takes into; the tests compare it before and
    // after a request to tell whether anything was written.
    std::string dynamicConfig() const { return readFile(root() / "cfg" / "config_dynamic.ini"); }
};

// The ack or nak of request `id`; other messages of the station are skipped.
std::unique_ptr<XmlMessage> replyTo(PosClient& pos, int id, int timeoutMs = 30000)
{
    // Each `next` waits at most one second, so the loop ends at most about a second after the
    // deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::unique_ptr<XmlMessage> message = pos.next(1000);
        // A matching reply needs both the kind and the id; weights, statuses and replies to other
        // ids are read and dropped here, so they are lost to later readers.
        if (message && (message->getType() == "ack" || message->getType() == "nak") && message->getId() == id)
        {
            return message;
        }
    }
    // Null on timeout; every caller asserts on it before using the reply.
    return nullptr;
}

// The scale's latest weight as the POS sees it; waits out the reply gate.
int posWeight(PosClient& pos, int& id)
{
    // Each attempt takes a fresh id; a nak or timeout sleeps 500 ms and tries again, up to 20
    // times.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        ++id;
        // -1 matches no weight the tests expect, so `weighs` goes on polling.
        if (!pos.send(posFrame("Get weight", "1.8", "", id)))
        {
            return -1;
        }
        std::unique_ptr<XmlMessage> reply = replyTo(pos, id);
        if (reply && reply->getType() == "ack")
        {
            // After the ack the Weight message may come behind other messages; at most 20 are
            // skipped.
            for (int skipped = 0; skipped < 20; ++skipped)
            {
                std::unique_ptr<XmlMessage> weight = pos.next();
                if (weight && weight->getType() == "Weight")
                {
                    return weight->getIntParameter("weight_scale_1");
                }
            }
        }
        std::this_thread::sleep_for(500ms);
    }
    // After 20 refused or unanswered attempts.
    return -1;
}

// The board's new weight reaches the POS only after a while, so `posWeight` is asked again until
// it returns `expected` or 30 s have passed.
bool weighs(PosClient& pos, int& id, int expected)
{
    return waitUntil([&] { return posWeight(pos, id) == expected; }, 30s);
}

TEST(ScalePortEndToEnd, PortThatDoesNotOpenIsRefusedAndTheScaleWeighsOn)
{
    FakeControlScaleBoard board;
    board.m_weight = 1234;
    const uint16_t port = zarn::sco::nettest::freePort();
    // The station's scale port is the pseudo-terminal of `board`.
    ScaleStation station(port, board.path());
    ASSERT_TRUE(station.running()) << station.out();

    PosClient pos;
    ASSERT_TRUE(pos.connect(port));
    int id = 1;
    // The api version is set first; the test stops unless it is acked.
    ASSERT_TRUE(pos.send(posFrame("Set highest api version", "3.3", "<api_version>5.0</api_version>", id)));
    std::unique_ptr<XmlMessage> reply = replyTo(pos, id);
    ASSERT_NE(nullptr, reply);
    ASSERT_EQ("ack", reply->getType());
    ASSERT_TRUE(weighs(pos, id, 1234)) << station.mainLog();

    // Its own port again while it works: the scale is not set up again (which
    // tares it with tare at start-up on); the tare asked next marks the end.
    board.m_weight = 0;
    // Weighing 0 shows the board's new weight has come through before the port is set again.
    ASSERT_TRUE(weighs(pos, id, 0));
    ASSERT_TRUE(waitUntil(
        [&] {
            // `drain` reads pending messages into `m_statuses`; the request below is sent only
            // once the scale reports Working.
            pos.drain(100);
            return pos.m_statuses.count("Scale_ControlScale_1: Working") != 0;
        },
        30s));
    // From here on `commands()` holds only what the board hears after the same port is set.
    board.clearReceived();
    ++id;
    ASSERT_TRUE(pos.send(posFrame("Set config", "3.1",
                                  "<value>" + board.path() + "</value><name>1_COMPORT</name><category>SCALE</category>",
                                  id)));
    reply = replyTo(pos, id);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    ++id;
    ASSERT_TRUE(pos.send(posFrame("Tare", "1.8", "", id)));
    reply = replyTo(pos, id);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::vector<std::string> heard = board.commands();
            return std::find(heard.begin(), heard.end(), "tar;") != heard.end();
        },
        30s));
    const std::vector<std::string> heard = board.commands();
    // With the tare heard, a set-up command sent for the port request would already be among the
    // commands.
    EXPECT_EQ(0, std::count(heard.begin(), heard.end(), "cof3;")) << "the scale was set up again";
    // The same port is still written.
    EXPECT_TRUE(waitUntil([&] { return station.dynamicConfig().find("1_COMPORT=" + board.path()) != std::string::npos; },
                          30s));
    // Snapshot taken after the same port was written; every refused request below must leave the
    // file equal to it.
    const std::string dynamicBefore = station.dynamicConfig();

    // Each refusal raises the weight by one (1301, 1302, then 1303 for the configuration request),
    // so a stale reading cannot pass `weighs`.
    int weight = 1300;
    // /dev/null exists but is refused by name; /dev/ttyUSB97 is expected to be absent, so opening
    // it fails.
    for (const std::string scalePort : {"/dev/null", "/dev/ttyUSB97"})
    {
        // Failures in the loop are labelled with the port being tried.
        SCOPED_TRACE(scalePort);
        ++id;
        ASSERT_TRUE(pos.send(posFrame("Set serial port zk", "1.8", "<scale_port>" + scalePort + "</scale_port>", id)));
        reply = replyTo(pos, id);
        ASSERT_NE(nullptr, reply);
        EXPECT_EQ("nak", reply->getType());
        EXPECT_EQ(id, reply->getId());
        // Both refused ports must give error code 206.
        EXPECT_EQ(206, reply->getIntParameter("error_code"));
        EXPECT_EQ(dynamicBefore, station.dynamicConfig()) << "nothing written";
        board.m_weight = ++weight;
        EXPECT_TRUE(weighs(pos, id, weight)) << "the scale weighs on its old port";
    }
    // The configuration request takes the same way: tried first, refused, not written.
    ++id;
    ASSERT_TRUE(pos.send(posFrame("Set config", "3.1",
                                  "<value>/dev/ttyUSB97</value><name>1_COMPORT</name>"
                                  "<category>SCALE</category>",
                                  id)));
    reply = replyTo(pos, id);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("nak", reply->getType());
    // The configuration request must give the same error code 206 as the port request.
    EXPECT_EQ(206, reply->getIntParameter("error_code"));
    EXPECT_EQ(dynamicBefore, station.dynamicConfig()) << "nothing written";
    board.m_weight = ++weight;
    EXPECT_TRUE(weighs(pos, id, weight)) << "the scale weighs on its old port";

    // Why, in the log (its writer may lag).
    // /dev/null is refused by name at the POS link, before the scale is asked.
    EXPECT_TRUE(waitUntil(
        [&] {
            return station.mainLog().find("Refused serial port parameter: not a terminal device") != std::string::npos;
        },
        30s));
    EXPECT_TRUE(waitUntil(
        [&] {
            return station.mainLog().find("Failed to open COM port /dev/ttyUSB97: open: No such file") !=
                   std::string::npos;
        },
        30s));

    // A port that opens is taken and written.
    FakeControlScaleBoard second;
    // 4321 differs from every earlier weight, so weighing it shows the second board is the one
    // being read.
    second.m_weight = 4321;
    ++id;
    ASSERT_TRUE(pos.send(posFrame("Set serial port zk", "1.8", "<scale_port>" + second.path() + "</scale_port>", id)));
    reply = replyTo(pos, id);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    EXPECT_TRUE(weighs(pos, id, 4321));
    // The new port must be written, not only used.
    EXPECT_TRUE(waitUntil([&] { return station.dynamicConfig().find("1_COMPORT=" + second.path()) != std::string::npos; },
                          30s))
        << station.dynamicConfig();
    // `stop` returns the exit code, which must be 0.
    EXPECT_EQ(0, station.stop());
}

// The Quobel request closes the scale to try the new port; a port that does
// not open gives the scale its old line back.
TEST(ScalePortEndToEnd, OnQuobelARefusedPortChangeReopensTheScalesOldLine)
{
    FakeControlScaleBoard board;
    board.m_weight = 1234;
    const uint16_t port = zarn::sco::nettest::freePort();
    // The Quobel machine type takes the three-port request below.
    ScaleStation station(port, board.path(), "QB");
    ASSERT_TRUE(station.running()) << station.out();

    PosClient pos;
    ASSERT_TRUE(pos.connect(port));
    int id = 1;
    ASSERT_TRUE(pos.send(posFrame("Set highest api version", "3.3", "<api_version>5.0</api_version>", id)));
    std::unique_ptr<XmlMessage> reply = replyTo(pos, id);
    ASSERT_NE(nullptr, reply);
    ASSERT_EQ("ack", reply->getType());
    ASSERT_TRUE(weighs(pos, id, 1234)) << station.mainLog();
    const std::string dynamicBefore = station.dynamicConfig();

    ++id;
    // All three ports are expected to be absent; the scale's is the one whose failure the test
    // follows.
    ASSERT_TRUE(pos.send(posFrame("Set serial ports qb", "1.8",
                                  "<scale_port>/dev/ttyUSB97</scale_port>"
                                  "<controlboard_port>/dev/ttyUSB98</controlboard_port>"
                                  "<lightcurtain_port>/dev/ttyUSB99</lightcurtain_port>",
                                  id)));
    reply = replyTo(pos, id);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("nak", reply->getType());
    EXPECT_EQ(206, reply->getIntParameter("error_code"));
    EXPECT_EQ(dynamicBefore, station.dynamicConfig()) << "nothing written";
    // 1300 differs from 1234, so weighing it shows the scale reads again on its old line after the
    // refusal.
    board.m_weight = 1300;
    EXPECT_TRUE(weighs(pos, id, 1300)) << "the scale weighs on its old port";
    EXPECT_EQ(0, station.stop());
}

} // namespace
