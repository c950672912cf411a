/*
 * Checks the simulated light curtain (id 5) byte for byte: what it answers to commands, the
 * trigger and object frames it sends for a passage in text and binary mode, the hex lines it logs,
 * and that it refuses everything once its virtual cable is unplugged. The fixture copies each
 * reported frame into m_frames. frames() first drains the curtain's pending deliveries and then
 * swaps the list out, so each call returns only the frames delivered since the previous call.
 */
#include "LibLightCurtain/Test/SystemTest/LightCurtainSimulatedConnection.h"

#include <list>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibLightCurtain/Test/LightCurtainTestSupport.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace {

using test::bytes;

// The frames of the simulated curtain, byte for byte, as the controller gets them.
class LightCurtainSimulatedConnectionTest : public ::testing::Test
{
protected:
    LightCurtainSimulatedConnectionTest()
    {
        LightCurtainConfig config;
        config.m_lcId = 5;
        m_curtain.reset(new test::LightCurtainSimulatedConnection(config, &m_observers));
        // Only the first count bytes become the stored string; m_mutex guards m_frames against
        // frames() taking them at the same time.
        m_curtain->setReportDataFunction([this](std::vector<uint8_t> frame, uint32_t count) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.emplace_back(frame.begin(), frame.begin() + count);
        });
        EXPECT_TRUE(m_curtain->connectToLC("virtual port"));
    }
    ~LightCurtainSimulatedConnectionTest() override { m_curtain->stop(); }

    // The frames delivered since the last call.
    std::vector<std::string> frames()
    {
        m_curtain->drain();
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> frames;
        frames.swap(m_frames);
        return frames;
    }
    // The simulator's log lines begin with the curtain id in parentheses, directly followed by the
    // text; "[13]…" therefore matches "(5)[13]…".
    bool logged(const std::string& text) { return m_logs.text().find("(5)" + text) != std::string::npos; }

    test::ScopedLogDirectory m_logs;
    std::list<LightCurtainObserverInterface*> m_observers;
    std::unique_ptr<test::LightCurtainSimulatedConnection> m_curtain;
    std::mutex m_mutex;
    std::vector<std::string> m_frames;
};

TEST_F(LightCurtainSimulatedConnectionTest, StatusAndVersionAnswers)
{
    // All three commands get the same status frame, built from the default 160 selected and 6
    // inactive lines.
    for (const char* command : {"CS\r", "CC\r", "C1\r"})
    {
        ASSERT_TRUE(m_curtain->writeData(command));
        EXPECT_EQ(std::vector<std::string>{"SsN00 160 6 \r"}, frames()) << command;
    }
    // C2 matches no answering branch of writeData, so it is only logged and produces no frame.
    ASSERT_TRUE(m_curtain->writeData("C2\r"));
    EXPECT_TRUE(frames().empty());
    ASSERT_TRUE(m_curtain->writeData("VI\r"));
    const std::vector<std::string> version = frames();
    ASSERT_EQ(1u, version.size());
    EXPECT_EQ("$I LightCurtain $Name: LightCurtain_simulator $ \r", version[0]);
    // 49 bytes, including the closing CR.
    EXPECT_EQ(49u, version[0].size());
    EXPECT_TRUE(logged("[13]53 73 4e 30 30 20 31 36 30 20 36 20 0d "));
}

TEST_F(LightCurtainSimulatedConnectionTest, TextPassageFrames)
{
    ASSERT_TRUE(m_curtain->writeData("PENABLEOBJECTDATA=1\r"));
    ASSERT_TRUE(m_curtain->simulateObjectEnter());
    // The curtain stays blocked until a leave, so a second enter is refused and sends nothing.
    EXPECT_FALSE(m_curtain->simulateObjectEnter()) << "already blocked";
    // The enter frame carries count 1 and state 1.
    EXPECT_EQ(std::vector<std::string>{"T 1 1 \r"}, frames());
    m_curtain->simulateObjectLeave();
    const std::vector<std::string> leave = frames();
    ASSERT_EQ(2u, leave.size());
    // Count 1, length 20, minPos 0 (nothing set), height 20, areas 2 and 4, enter 1, exit 2. The
    // text form leaves out the unused field.
    EXPECT_EQ("O 1 20 0 20 2 4 1 2 \r", leave[0]);
    EXPECT_EQ(21u, leave[0].size());
    // The off count is 1 + the milliseconds since the enter, in hexadecimal.
    EXPECT_EQ(0u, leave[1].find("T "));
    // The trigger-off frame ends with state 0.
    EXPECT_EQ(" 0 \r", leave[1].substr(leave[1].size() - 4));
    EXPECT_TRUE(logged("[7]54 20 31 20 31 20 0d "));
    EXPECT_TRUE(logged("[21]4f 20 31 20 32 30 20 30 20 32 30 20 32 20 34 20 31 20 32 20 0d "));
}

TEST_F(LightCurtainSimulatedConnectionTest, BinaryPassageFrames)
{
    ASSERT_TRUE(m_curtain->writeData("PBINARYMODE=1\r"));
    ASSERT_TRUE(m_curtain->writeData("PENABLEOBJECTDATA=1\r"));
    // In the binary frame 0x0123 appears little-endian as 0x23, 0x01.
    m_curtain->setObjectDetails(0x0123);
    ASSERT_TRUE(m_curtain->simulateObjectEnter());
    EXPECT_EQ(std::vector<std::string>{bytes({'T', 0, 1, 0, 1, 0, 0x0D})}, frames());
    m_curtain->simulateObjectLeave();
    const std::vector<std::string> leave = frames();
    ASSERT_EQ(2u, leave.size());
    // 23 bytes: 'O', 0, then five 16-bit fields (count, length, minPos, height, unused), two
    // 32-bit areas, one byte each for enter and exit, and CR.
    EXPECT_EQ(bytes({'O', 0, 1, 0, 20, 0, 0x23, 0x01, 20, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 2, 0x0D}), leave[0]);
    ASSERT_EQ(7u, leave[1].size());
    EXPECT_EQ(bytes({'T', 0}), leave[1].substr(0, 2));
    // The little-endian count in bytes 2–3 is at least 1, because the leave adds 1 to the elapsed
    // time.
    EXPECT_GE(static_cast<uint8_t>(leave[1][2]) | (static_cast<uint8_t>(leave[1][3]) << 8), 1);
    EXPECT_EQ(bytes({0, 0, 0x0D}), leave[1].substr(4));
    EXPECT_TRUE(logged("[7]54 00 01 00 01 00 0d "));
    EXPECT_TRUE(logged("[23]4f 00 01 00 14 00 23 01 14 00 00 00 02 00 00 00 04 00 00 00 01 02 0d "));
}

TEST_F(LightCurtainSimulatedConnectionTest, UnpluggedCurtainSendsNothing)
{
    // Unplugging makes writeData and simulateObjectEnter return false before anything is built or
    // sent.
    m_curtain->setConnectionStatus(false);
    EXPECT_FALSE(m_curtain->writeData("CS\r"));
    EXPECT_FALSE(m_curtain->simulateObjectEnter());
    EXPECT_TRUE(frames().empty());
}

} // namespace
} // namespace sco
} // namespace zarn
