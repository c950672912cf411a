/*
 * Tests a TCP connection to a light curtain against a local listener on 127.0.0.1. In text mode
 * the received bytes come out as one message per carriage return; in binary mode they come out in
 * the chunks that were read. A port outside 1..65535 is refused with a log line. A connect that
 * fails keeps trying, so a listener started later is found without another connect call.
 * Deliveries records what the connection hands to its report callback, and the tests poll it with
 * waitFor until the expected messages arrive.
 */
#include "LibLightCurtain/Source/ConnectionTypes/LightCurtainEthernetConnection.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibLightCurtain/Test/LightCurtainTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;

// Stores one string per callback call under a mutex, because the callback and the polling test
// need not run on the same thread. items() shows how the bytes were split and joined() shows what
// arrived in total.
class Deliveries
{
public:
    LightCurtainReportDataFunction function()
    {
        // Only the first count bytes of the vector are kept: count, not the vector's size, says
        // how much was delivered.
        return [this](std::vector<uint8_t> bytes, uint32_t count) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_items.emplace_back(bytes.begin(), bytes.begin() + count);
        };
    }
    std::vector<std::string> items()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy taken under the lock, so callers can iterate while the callback keeps
        // appending.
        return m_items;
    }
    std::string joined()
    {
        // Builds on the snapshot from items(), so it needs no lock of its own.
        std::string all;
        for (const std::string& item : items())
        {
            all += item;
        }
        return all;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_items;
};

class LightCurtainEthernetConnectionTest : public ::testing::Test
{
protected:
    LightCurtainConfig config(uint16_t port, bool binary)
    {
        LightCurtainConfig c;
        // Id 3 is the "(3)" that the log checks below search for.
        c.m_lcId = 3;
        c.m_connectionType = "ETHERNET";
        c.m_ipAddress = "127.0.0.1";
        c.m_port = port;
        c.m_binaryMode = binary;
        return c;
    }

    test::ScopedLogDirectory m_logs;
    Deliveries m_deliveries;
};

TEST_F(LightCurtainEthernetConnectionTest, TextModeDeliversOneMessagePerCarriageReturn)
{
    nettest::TestListener curtain;
    LightCurtainEthernetConnection connection(config(curtain.port(), false), 5000, 100);
    connection.setReportDataFunction(m_deliveries.function());
    EXPECT_TRUE(connection.connectToLC("eth0"));
    EXPECT_EQ("eth0", connection.getPortName());
    // connectToLC has already returned true here, so accept() picks up the connection it made;
    // peer is the curtain's end of that connection.
    nettest::TestPeer peer(curtain.accept());
    EXPECT_TRUE(connection.writeData("VI\r"));
    EXPECT_TRUE(connection.writeData("PBINARYMODE=0\r"));
    // Both writes arrive in order and unchanged: 3 + 14 = 17 bytes.
    EXPECT_EQ("VI\rPBINARYMODE=0\r", peer.readBytes(17));
    // Two messages in one send: text mode must cut them at each CR and keep the CR with its
    // message.
    peer.send("SsN00 160 6 \r$I a: v $ \r");
    ASSERT_TRUE(test::waitFor([&] { return m_deliveries.items().size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"SsN00 160 6 \r", "$I a: v $ \r"}), m_deliveries.items());
    connection.stop();
    // After stop() the connection reports closed, refuses writes and logs its INACTIVE state under
    // its id.
    EXPECT_FALSE(connection.isOpen());
    EXPECT_FALSE(connection.writeData("CS\r"));
    EXPECT_NE(std::string::npos, m_logs.text().find("(3) Connection is: INACTIVE"));
}

TEST_F(LightCurtainEthernetConnectionTest, BinaryModeDeliversTheChunksAsRead)
{
    nettest::TestListener curtain;
    LightCurtainEthernetConnection connection(config(curtain.port(), true), 5000, 100);
    connection.setReportDataFunction(m_deliveries.function());
    ASSERT_TRUE(connection.connectToLC("eth0"));
    nettest::TestPeer peer(curtain.accept());
    // The frame carries 0x0D bytes inside it; binary mode must pass them through without splitting
    // there.
    const std::string frame = test::bytes({'T', 0, 1, 0, 1, 0, 0x0D, 'Q', 0, 1, 0, 0x0D, 0x82, 0x0D});
    peer.send(frame.substr(0, 3));
    // The first 3 bytes are waited for before the rest is sent, so at least two deliveries follow.
    ASSERT_TRUE(test::waitFor([&] { return m_deliveries.joined().size() == 3; }));
    peer.send(frame.substr(3));
    ASSERT_TRUE(test::waitFor([&] { return m_deliveries.joined() == frame; }));
    EXPECT_GE(m_deliveries.items().size(), 2u);
    connection.stop();
}

// A port beyond 16 bits is refused, not cut to another port that may listen.
TEST_F(LightCurtainEthernetConnectionTest, PortOutOfRangeIsRefused)
{
    nettest::TestListener curtain;
    // 65536 + the listener's port would land on that very listener if cut to 16 bits; 0 and -1 are
    // below the range.
    for (int port : {65536 + curtain.port(), 0, -1})
    {
        LightCurtainConfig c = config(0, false);
        c.m_port = port;
        LightCurtainEthernetConnection connection(c, 200, 100);
        EXPECT_FALSE(connection.connectToLC("eth0")) << port;
        EXPECT_NE(std::string::npos,
                  m_logs.text().find("(3) Ethernet port " + std::to_string(port) + " is not a TCP port (1..65535)"));
        connection.stop();
    }
}

TEST_F(LightCurtainEthernetConnectionTest, LateServerIsFoundWithoutAnotherConnect)
{
    // A port with nothing listening yet, so the first connect fails.
    const uint16_t port = nettest::freePort();
    LightCurtainEthernetConnection connection(config(port, false), 1000, 100);
    connection.setReportDataFunction(m_deliveries.function());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(connection.connectToLC("late"));
    // The failed connect blocks for about the 1000 passed to the constructor, with 10 ms allowed
    // for timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 990ms);
    // The port name is kept even though the connect failed.
    EXPECT_EQ("late", connection.getPortName());
    EXPECT_FALSE(connection.writeData("CS\r"));
    EXPECT_NE(std::string::npos, m_logs.text().find("(3) connectToLC: UNSUCCESSFUL"));
    // The listener appears only now, on the same port; the connection finds it with no further
    // connectToLC call.
    nettest::TestListener curtain(port);
    EXPECT_TRUE(test::waitFor([&] { return connection.isOpen(); }));
    nettest::TestPeer peer(curtain.accept());
    EXPECT_TRUE(connection.writeData("CS\r"));
    EXPECT_EQ("CS\r", peer.readBytes(3));
    connection.stop();
    // A stopped connection starts again with the next connect.
    EXPECT_TRUE(connection.connectToLC("late"));
    // The second connect succeeds at once because the listener from above is still up.
    connection.stop();
}

} // namespace
} // namespace sco
} // namespace zarn
