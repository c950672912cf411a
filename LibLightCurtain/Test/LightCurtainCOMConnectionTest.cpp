/*
 * Tests LightCurtainCOMConnection against pseudo terminals that stand in for serial devices.
 * connectToLC opens a device and starts reading, writeData sends, and each read goes to the report
 * function, which the fixture appends to one string. Port switching, failed opens, refused
 * settings, read errors and stops are checked through the log in the TestFolder.
 */
#include "LibLightCurtain/Source/ConnectionTypes/LightCurtainCOMConnection.h"

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/TestFolder.h"
#include "LibLightCurtain/Test/LightCurtainTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;

class LightCurtainCOMConnectionTest : public ::testing::Test
{
protected:
    LightCurtainCOMConnectionTest()
    {
        // Curtain id 6 shows as the "(6)" prefix of every log line checked.
        m_config.m_lcId = 6;
    }
    std::unique_ptr<LightCurtainCOMConnection> make()
    {
        std::unique_ptr<LightCurtainCOMConnection> connection(new LightCurtainCOMConnection(m_config));
        connection->setReportDataFunction([this](std::vector<uint8_t> bytes, uint32_t count) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Reads may arrive split, so only the first count bytes of each are appended to one
            // string.
            m_received.append(bytes.begin(), bytes.begin() + count);
        });
        return connection;
    }
    std::string received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }

    test::TestFolder m_folder;
    LightCurtainConfig m_config;
    std::mutex m_mutex;
    std::string m_received;
};

TEST_F(LightCurtainCOMConnectionTest, OpenWriteReadMoveAndClose)
{
    test::PseudoTerminal first, second;
    auto connection = make();
    EXPECT_FALSE(connection->writeData("CS\r")) << "a closed link fails";
    // Stopping with no open port only logs.
    connection->stop();
    EXPECT_TRUE(m_folder.logHas("(6) No old port connection to close "));

    ASSERT_TRUE(connection->connectToLC(first.path()));
    EXPECT_TRUE(connection->isOpen());
    EXPECT_TRUE(connection->writeData("VI\r"));
    EXPECT_EQ("VI\r", first.read(3, 2000ms));
    first.write("SsN00 160 6 \r");
    EXPECT_TRUE(test::waitFor([&] { return received() == "SsN00 160 6 \r"; }));

    // Connecting to the port already open succeeds and only logs.
    EXPECT_TRUE(connection->connectToLC(first.path()));
    EXPECT_TRUE(m_folder.logHas("(6) COM port " + first.path() + " already Open."));
    // Connecting to another port closes the old one first.
    ASSERT_TRUE(connection->connectToLC(second.path()));
    EXPECT_TRUE(m_folder.logHas("(6) Closing old COM port " + first.path()));
    EXPECT_EQ(second.path(), connection->getPortName());
    EXPECT_TRUE(connection->writeData("CS\r"));
    EXPECT_EQ("CS\r", second.read(3, 2000ms));

    // A failed open leaves the link closed but keeps the last port name.
    EXPECT_FALSE(connection->connectToLC("/dev/lc-no-such-device"));
    EXPECT_TRUE(m_folder.logHas("(6) Failed to open COM port /dev/lc-no-such-device"));
    EXPECT_FALSE(connection->isOpen());
    EXPECT_EQ(second.path(), connection->getPortName());

    ASSERT_TRUE(connection->connectToLC(second.path()));
    connection->stop();
    EXPECT_TRUE(m_folder.logHas("(6) Closing old port connection" + second.path()));
    EXPECT_FALSE(connection->isOpen());
    second.write("T 1 1\r");
    // Gives a reader time to deliver if one were still running.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(std::string::npos, received().find("T 1 1")) << "no delivery after stop";
}

TEST_F(LightCurtainCOMConnectionTest, RefusedCharacterSizeLeavesTheDeviceClosed)
{
    test::PseudoTerminal pty;
    // Nine data bits are refused, and the device is left closed.
    m_config.m_comDataBits = 9;
    auto connection = make();
    EXPECT_FALSE(connection->connectToLC(pty.path()));
    EXPECT_FALSE(connection->isOpen());
    EXPECT_TRUE(m_folder.logHas("(6) Failed to open COM port " + pty.path() + ": character size not supported: 9"));
}

// A device that vanishes fails every read retry: one WARNING, not one a
// retry; a failed open says why; the routine close is no warning.
TEST_F(LightCurtainCOMConnectionTest, VanishedDeviceWarnsOnceAndFailuresSayWhy)
{
    // Counts log lines that hold both the text and the level name.
    const auto lines = [this](const std::string& text, const std::string& level) {
        std::size_t count = 0;
        const std::string log = m_folder.log();
        std::size_t start = 0;
        while (start < log.size())
        {
            std::size_t end = log.find('\n', start);
            end = end == std::string::npos ? log.size() : end;
            const std::string line = log.substr(start, end - start);
            count += line.find(text) != std::string::npos && line.find(level) != std::string::npos ? 1 : 0;
            start = end + 1;
        }
        return count;
    };
    test::PseudoTerminal pty;
    auto connection = make();
    ASSERT_TRUE(connection->connectToLC(pty.path()));
    // Closing the master side makes every read on the device fail.
    pty.closeMaster();
    // Waits for at least five failed reads logged at DEBUG, then expects just one WARN for all of
    // them.
    ASSERT_TRUE(test::waitFor([&] { return lines("Error in input", "DEBUG") >= 5; }));
    EXPECT_EQ(1u, lines("Error in input", "WARN"));
    connection->stop();

    // A routine close ends the pending read without a warning.
    test::PseudoTerminal second;
    ASSERT_TRUE(connection->connectToLC(second.path()));
    connection->stop();
    // The stop ends the pending read with one INFO line.
    EXPECT_TRUE(test::waitFor([&] { return lines("request to stop received, leave readHandler", "INFO") == 1; }));
    EXPECT_EQ(0u, lines("request to stop received", "WARN"));

    // /dev/null opens but is not a terminal, and the log says so.
    EXPECT_FALSE(connection->connectToLC("/dev/null"));
    EXPECT_TRUE(m_folder.logHas("(6) Failed to open COM port /dev/null: not a terminal device"));
    EXPECT_FALSE(connection->connectToLC("/dev/ttyUSB97"));
    EXPECT_TRUE(m_folder.logHas("(6) Failed to open COM port /dev/ttyUSB97: open: No such file"));
}

} // namespace
} // namespace sco
} // namespace zarn
