/*
 * Tests LightCurtainCANConnection against FakeCanSocket, an in-memory bus, and RecordingRunner,
 * which records program runs. Both are handed in through Platform, together with a check folder
 * and short timeouts. Connecting maps port "N" to interface canN, restarts and checks that
 * interface with two programs, and only then opens the socket. Writes are cut into 8-byte frames,
 * and frames received under the curtain's identifier are joined and handed to the report function.
 * Further tests reach the real SocketCAN layer over a socket pair, the fork-and-exec runner, and
 * the length cap of CanMessageAssembler.
 */
#include "LibLightCurtain/Source/ConnectionTypes/LightCurtainCANConnection.h"

#include <fcntl.h>
#include <linux/can.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibLightCurtain/Source/ConnectionTypes/CanMessageAssembler.h"

#include "LibConfiguration/Test/TestFolder.h"
#include "LibLightCurtain/Test/LightCurtainTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;
using test::TestFolder;

// The bus side of the socket layer, in memory.
class FakeCanSocket : public CanSocketInterface
{
public:
    // Records every open attempt, failed ones too, so tests can show that no interface was
    // touched.
    bool open(const std::string& interfaceName, std::string& what) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_opened.push_back(interfaceName);
        if (!m_openResult)
        {
            what = m_failure;
            return false;
        }
        m_open = true;
        return true;
    }
    // Waits up to the timeout for a queued frame and returns 1 with it, or 0 on timeout, as the
    // real layer counts.
    int readFrame(CanFrame& frame, unsigned timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers spurious wakeups and frames queued before the wait began.
        if (!m_condition.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_incoming.empty(); }))
        {
            return 0;
        }
        frame = m_incoming.front();
        m_incoming.pop_front();
        return 1;
    }
    bool writeFrame(const CanFrame& frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Writes fail while closed, so a closed link records no frames.
        if (!m_open || m_failWrites)
        {
            return false;
        }
        m_written.push_back(frame);
        return true;
    }
    void close() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }

    // Queues a frame as if a curtain had sent it, and notifies after unlocking so the woken reader
    // can take the lock. The length is the string's own, and every byte is copied into m_data, so
    // callers keep data to 8 bytes.
    void receive(uint32_t id, const std::string& data)
    {
        CanFrame frame;
        frame.m_id = id;
        frame.m_length = static_cast<uint8_t>(data.size());
        std::copy(data.begin(), data.end(), frame.m_data);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_incoming.push_back(frame);
        }
        m_condition.notify_all();
    }
    std::vector<CanFrame> written()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<CanFrame> m_incoming;
    std::vector<CanFrame> m_written;
    std::vector<std::string> m_opened;
    bool m_open = false;
    bool m_openResult = true;
    bool m_failWrites = false;
    std::string m_failure = "bind: No such device";
};

// Records each program run; the check command writes the configured text.
class RecordingRunner : public CommandRunnerInterface
{
public:
    // A non-empty output file marks the check run, which gets m_checkOutput and m_checkStatus; a
    // run without one is the restart and gets m_restartStatus.
    int run(const std::vector<std::string>& argv, const std::string& outputFile) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_runs.push_back(argv);
        m_outputs.push_back(outputFile);
        if (!outputFile.empty())
        {
            std::ofstream(outputFile) << m_checkOutput;
            return m_checkStatus;
        }
        return m_restartStatus;
    }
    std::vector<std::vector<std::string>> runs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_runs;
    }

    std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_runs;
    std::vector<std::string> m_outputs;
    int m_restartStatus = 0;
    int m_checkStatus = 0;
    // The default text reports the interface UP, so connecting succeeds unless a test changes it.
    std::string m_checkOutput = "3: can0: <NOARP,UP,LOWER_UP,ECHO> mtu 16 qdisc pfifo_fast state UP\n";
};

class LightCurtainCANConnectionTest : public ::testing::Test
{
protected:
    LightCurtainCANConnectionTest()
        : m_socket(std::make_shared<FakeCanSocket>()), m_runner(std::make_shared<RecordingRunner>())
    {
    }
    // The board address sets the CAN identifiers; the 50 ms read timeout and 1 ms check pause keep
    // tests short. The report function keeps only the first count bytes of each delivery.
    std::unique_ptr<LightCurtainCANConnection> make(const std::string& boardAddress = "5")
    {
        LightCurtainConfig c;
        c.m_lcId = 4;
        c.m_connectionType = "CAN";
        c.m_boardAddress = boardAddress;
        LightCurtainCANConnection::Platform platform;
        platform.m_socket = m_socket;
        platform.m_runner = m_runner;
        platform.m_checkDirectory = m_folder.root();
        platform.m_readTimeoutMs = 50;
        platform.m_checkPauseMs = 1;
        std::unique_ptr<LightCurtainCANConnection> connection(new LightCurtainCANConnection(c, platform));
        connection->setReportDataFunction([this](std::vector<uint8_t> bytes, uint32_t count) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deliveries.emplace_back(bytes.begin(), bytes.begin() + count);
        });
        return connection;
    }
    std::vector<std::string> deliveries()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }
    std::string checkFile(const std::string& interfaceName) const
    {
        return m_folder.root() + "/check_lc_" + interfaceName + "_iface.txt";
    }

    TestFolder m_folder;
    std::shared_ptr<FakeCanSocket> m_socket;
    std::shared_ptr<RecordingRunner> m_runner;
    std::mutex m_mutex;
    std::vector<std::string> m_deliveries;
};

TEST_F(LightCurtainCANConnectionTest, IdentifiersFollowTheBoardAddress)
{
    // The send identifier is 0x100 plus the address and the receive identifier 0x180 plus it. An
    // empty address counts as 0 and "12ab" as 12 (0x10C), so only the leading digits count.
    struct Case
    {
        const char* address;
        uint32_t send, receive;
    } cases[] = {{"7", 0x107, 0x187}, {"", 0x100, 0x180}, {"12ab", 0x10C, 0x18C}};
    for (const Case& c : cases)
    {
        auto connection = make(c.address);
        EXPECT_EQ(c.send, connection->getSendCanId()) << c.address;
        EXPECT_EQ(c.receive, connection->getReceiveCanId()) << c.address;
    }
}

TEST_F(LightCurtainCANConnectionTest, ConnectRestartsAndChecksTheInterfaceAsArgumentLists)
{
    auto connection = make();
    // Before any connect, the port name reads "-1".
    EXPECT_EQ("-1", connection->getPortName());
    ASSERT_TRUE(connection->connectToLC("0"));
    EXPECT_TRUE(connection->isOpen());
    EXPECT_EQ("0", connection->getPortName());
    // Each program gets its argument list as is, and the check's output goes to
    // check_lc_can0_iface.txt in the check folder.
    const std::vector<std::vector<std::string>> expected = {
        {"/usr/bin/sudo", "/etc/init.d/mx-caninit", "restart", "can0"},
        {"/bin/ip", "-details", "link", "show", "can0"}};
    EXPECT_EQ(expected, m_runner->runs());
    EXPECT_EQ(checkFile("can0"), m_runner->m_outputs[1]);
    EXPECT_FALSE(TestFolder::exists(checkFile("can0"))) << "removed when the interface is up";
    EXPECT_EQ(std::vector<std::string>{"can0"}, m_socket->m_opened);

    // The open port again: nothing runs.
    EXPECT_TRUE(connection->connectToLC("0"));
    EXPECT_EQ(2u, m_runner->runs().size());
    // After a stop the interface is restarted and checked again.
    connection->stop();
    EXPECT_FALSE(connection->isOpen());
    EXPECT_TRUE(connection->connectToLC("0"));
    // Two more runs after the reconnect: the restart and the check again.
    EXPECT_EQ(4u, m_runner->runs().size());
    connection->stop();
}

TEST_F(LightCurtainCANConnectionTest, ConnectFailures)
{
    {
        // Check output that does not report the interface up fails the connect.
        m_runner->m_checkOutput = "3: can1: <NOARP,ECHO> mtu 16 state DOWN\n";
        auto connection = make();
        EXPECT_FALSE(connection->connectToLC("1"));
        EXPECT_FALSE(connection->isOpen());
        EXPECT_TRUE(TestFolder::exists(checkFile("can1"))) << "kept for a look when down";
        EXPECT_TRUE(m_folder.logHas("(4) Interface can1 is down"));
    }
    {
        m_runner->m_checkOutput = "up\n";
        m_runner->m_restartStatus = 1;
        auto connection = make();
        EXPECT_FALSE(connection->connectToLC("2"));
        // The same connection is tried after each failure, so each step fails on its own: restart
        // status 1, then check status 2, then the socket open.
        EXPECT_TRUE(m_folder.logHas("(4) Failed to restart CAN interface can2 by using /etc/init.d/mx-caninit"));
        m_runner->m_restartStatus = 0;
        m_runner->m_checkStatus = 2;
        EXPECT_FALSE(connection->connectToLC("2"));
        EXPECT_TRUE(m_folder.logHas("(4) Can't check if interface can2 is up and running"));
        m_runner->m_checkStatus = 0;
        m_socket->m_openResult = false;
        EXPECT_FALSE(connection->connectToLC("2"));
        EXPECT_TRUE(m_folder.logHas("(4)Failed to bind socket for CAN interface"));
        // The logged message depends on the prefix of the socket's reason, so "socket" and "bind"
        // give different lines.
        m_socket->m_failure = "socket: Address family not supported";
        EXPECT_FALSE(connection->connectToLC("2"));
        EXPECT_TRUE(m_folder.logHas("(4) Failed to create socket for CAN interface"));
        EXPECT_FALSE(connection->isOpen());
    }
}

// A name from the configuration never reaches a program unless it is a plain
// interface name.
TEST_F(LightCurtainCANConnectionTest, InvalidPortNameRunsNothing)
{
    auto connection = make();
    // A shell separator, a substitution, a redirection and an overlong name are all refused before
    // any program runs or socket opens.
    for (const std::string port : {"0; reboot", "$(id)", "0 > /etc/passwd", "0123456789abcdef"})
    {
        EXPECT_FALSE(connection->connectToLC(port)) << port;
    }
    EXPECT_TRUE(m_runner->runs().empty());
    EXPECT_TRUE(m_socket->m_opened.empty());
    EXPECT_TRUE(m_folder.logHas("(4) Refused CAN interface name can0; reboot"));
}

TEST_F(LightCurtainCANConnectionTest, CommandsAreCutIntoFramesUnderTheSendIdentifier)
{
    auto connection = make();
    EXPECT_FALSE(connection->writeData("CS\r")) << "a closed link fails";
    ASSERT_TRUE(connection->connectToLC("0"));
    // The 11 bytes become a frame of 8 and a frame of 3, both under send identifier 0x105.
    EXPECT_TRUE(connection->writeData("PBELTLEVEL\r"));
    EXPECT_TRUE(connection->writeData("PVERBOSE"));
    const std::vector<CanFrame> frames = m_socket->written();
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(0x105u, frames[0].m_id);
    EXPECT_EQ(8, frames[0].m_length);
    EXPECT_EQ("PBELTLEV", std::string(frames[0].m_data, frames[0].m_data + 8));
    EXPECT_EQ(3, frames[1].m_length);
    EXPECT_EQ("EL\r", std::string(frames[1].m_data, frames[1].m_data + 3));
    EXPECT_EQ(8, frames[2].m_length) << "no closing frame after a multiple of 8";
    m_socket->m_failWrites = true;
    EXPECT_FALSE(connection->writeData("CS\r"));
    connection->stop();
}

TEST_F(LightCurtainCANConnectionTest, FramesOfTheCurtainAreReassembledInOrder)
{
    auto connection = make();
    ASSERT_TRUE(connection->connectToLC("0"));
    // A frame shorter than 8 bytes ends a message. A frame from another identifier is ignored, and
    // an error frame is logged with its error bits and skipped.
    m_socket->receive(0x185, "SsN00 16");
    m_socket->receive(0x222, "foreign!");
    m_socket->receive(0x185, "0 6 \rT 1");
    m_socket->receive(CanFrame::ErrorFlag | 0x04, "");
    m_socket->receive(0x185, " 1\r");
    // An empty frame alone delivers just "\r"; every delivery gets one carriage return appended.
    m_socket->receive(0x185, "");
    // A full frame waits for more, and the empty frame after it closes the message.
    m_socket->receive(0x185, "abcdefgh");
    m_socket->receive(0x185, "");
    ASSERT_TRUE(test::waitFor([&] { return deliveries().size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"SsN00 160 6 \rT 1 1\r\r", "\r", "abcdefgh\r"}), deliveries());
    EXPECT_TRUE(m_folder.logHas("(4)CAN Error Frame! Error: 4"));
    connection->stop();
}

TEST_F(LightCurtainCANConnectionTest, PartialMessageIsClearedAtStop)
{
    auto connection = make();
    ASSERT_TRUE(connection->connectToLC("0"));
    m_socket->receive(0x185, "partial!");
    // The queue empties once the reader takes the frame, and the short sleep lets it join the
    // partial message before the stop.
    ASSERT_TRUE(test::waitFor([&] {
        std::lock_guard<std::mutex> lock(m_socket->m_mutex);
        return m_socket->m_incoming.empty();
    }));
    std::this_thread::sleep_for(20ms);
    connection->stop();
    ASSERT_TRUE(connection->connectToLC("0"));
    m_socket->receive(0x185, "S\r");
    ASSERT_TRUE(test::waitFor([&] { return deliveries().size() == 1; }));
    // Only "S\r" plus the appended carriage return arrives, because the stop dropped the partial
    // frame.
    EXPECT_EQ("S\r\r", deliveries()[0]);
    connection->stop();
}

// The platform layer moves SocketCAN's frame layout through its descriptor; a
// socket pair stands in for the bus, which this machine does not offer.
TEST_F(LightCurtainCANConnectionTest, SocketLayerReadsAndWritesCanFrames)
{
    int ends[2];
    // SOCK_SEQPACKET keeps each write a separate record, as a CAN socket keeps frames.
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends));
    std::unique_ptr<CanSocketInterface> socket = adoptSocketCanDescriptor(ends[0]);
    CanFrame frame;
    EXPECT_EQ(0, socket->readFrame(frame, 20)) << "nothing within the time";

    can_frame raw;
    std::memset(&raw, 0, sizeof(raw));
    raw.can_id = 0x185;
    raw.can_dlc = 3;
    std::memcpy(raw.data, "S\r\0", 3);
    // The frame is written whole in SocketCAN's can_frame layout, as a bus would deliver it.
    ASSERT_EQ(static_cast<ssize_t>(sizeof(raw)), ::write(ends[1], &raw, sizeof(raw)));
    ASSERT_EQ(1, socket->readFrame(frame, 1000));
    EXPECT_EQ(0x185u, frame.m_id);
    EXPECT_EQ(3, frame.m_length);
    EXPECT_EQ('S', frame.m_data[0]);

    frame.m_id = 0x105;
    frame.m_length = 2;
    frame.m_data[0] = 'C';
    frame.m_data[1] = 'S';
    ASSERT_TRUE(socket->writeFrame(frame));
    std::memset(&raw, 0, sizeof(raw));
    // Reads back the can_frame the layer wrote for the outgoing frame.
    ASSERT_EQ(static_cast<ssize_t>(sizeof(raw)), ::read(ends[1], &raw, sizeof(raw)));
    EXPECT_EQ(0x105u, raw.can_id);
    EXPECT_EQ(2, raw.can_dlc);
    EXPECT_EQ('C', raw.data[0]);

    ::close(ends[1]);
    EXPECT_EQ(-1, socket->readFrame(frame, 1000)) << "a closed bus fails the read";
    socket->close();
    EXPECT_FALSE(socket->writeFrame(frame));

    // The real socket: without CAN here opening fails at the socket, with CAN
    // at the bind of an interface that does not exist; never a success.
    std::string what;
    // An interface name that does not exist, so the open fails either at the socket or at the
    // bind.
    EXPECT_FALSE(makeSocketCanSocket()->open("lcnosuch0", what));
    EXPECT_TRUE(what.compare(0, 6, "socket") == 0 || what.compare(0, 4, "bind") == 0) << what;
}

// The real runner passes every argument as it is: no shell sees it.
TEST_F(LightCurtainCANConnectionTest, ForkExecRunnerPassesArgumentsLiterally)
{
    std::unique_ptr<CommandRunnerInterface> runner = makeForkExecCommandRunner();
    const std::string output = m_folder.root() + "/echo.txt";
    // The shell characters reach echo as literal text, and the substitution creates no file.
    EXPECT_EQ(0, runner->run({"/bin/echo", "a;", "$(touch " + m_folder.root() + "/pwned)", "`id`", "> x"}, output));
    EXPECT_EQ("a; $(touch " + m_folder.root() + "/pwned) `id` > x\n", TestFolder::read(output));
    EXPECT_FALSE(TestFolder::exists(m_folder.root() + "/pwned"));
    struct stat info{};
    ASSERT_EQ(0, ::stat(output.c_str(), &info));
    // The output file is created readable and writable by its owner only.
    EXPECT_EQ(0600u, info.st_mode & 0777);
    // A link in place of the output file is not followed.
    const std::string target = m_folder.root() + "/target.txt";
    TestFolder::write(target, "keep");
    const std::string link = m_folder.root() + "/link.txt";
    ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
    // A run whose output path is a symbolic link fails and leaves the link's target as it was.
    EXPECT_NE(0, runner->run({"/bin/echo", "x"}, link));
    EXPECT_EQ("keep", TestFolder::read(target));
    EXPECT_NE(0, runner->run({"/bin/false"}, ""));
    EXPECT_NE(0, runner->run({"/no/such/program"}, ""));
}

// The program gets standard input, output and error only, not a descriptor
// the station left open.
TEST_F(LightCurtainCANConnectionTest, ForkExecRunnerPassesNoOtherDescriptor)
{
    const std::string file = m_folder.root() + "/open.txt";
    TestFolder::write(file, "x");
    const int leaked = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(leaked, 3);
    std::unique_ptr<CommandRunnerInterface> runner = makeForkExecCommandRunner();
    // $$ is the shell's own process, so /proc/$$/fd lists its open descriptors. The script exits 0
    // if the leaked descriptor is open or standard output is missing, so a non-zero exit shows
    // neither is the case.
    const std::string script = "[ -e /proc/$$/fd/" + std::to_string(leaked) + " ] || [ ! -e /proc/$$/fd/1 ]";
    EXPECT_NE(0, runner->run({"/bin/sh", "-c", script}, m_folder.root() + "/out.txt"));
    // Standard output itself is present, pointing at the output file.
    EXPECT_EQ(0, runner->run({"/bin/sh", "-c", "[ -e /proc/$$/fd/1 ]"}, m_folder.root() + "/out.txt"));
    ::close(leaked);
}

// A hung program (a script that never ends, a password prompt) is killed with
// what it started and reaped once its time is up; the run counts as failed.
TEST_F(LightCurtainCANConnectionTest, ForkExecRunnerKillsAProgramThatDoesNotEnd)
{
    // Time enough for a program that ends at once on a busy machine.
    std::unique_ptr<CommandRunnerInterface> runner = makeForkExecCommandRunner(1000ms);
    const std::string pidFile = m_folder.root() + "/pid.txt";
    const auto started = std::chrono::steady_clock::now();
    // The shell starts sleep in the background, writes its pid to the output file and waits. The
    // runner kills it at 1000 ms and returns -1.
    EXPECT_EQ(-1, runner->run({"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, pidFile));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_TRUE(m_folder.logHas("Program /bin/sh did not end within 1000 ms, killed"));
    // waitpid on any child failing without a child left shows the killed shell was reaped.
    EXPECT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG)) << "the child is reaped";
    const pid_t grandchild = static_cast<pid_t>(std::stol(TestFolder::read(pidFile)));
    ASSERT_GT(grandchild, 0);
    // The program's own child goes with it (gone, or a zombie left to init).
    const auto ended = [grandchild] {
        const std::string stat = TestFolder::read("/proc/" + std::to_string(grandchild) + "/stat");
        // The state field follows the last ')' of the stat line, since the command name in
        // parentheses may itself hold spaces or ')'.
        const std::size_t close = stat.rfind(')');
        return stat.empty() || (close != std::string::npos && stat.compare(close + 1, 3, " Z ") == 0);
    };
    EXPECT_TRUE(test::waitFor(ended));
    // The runner still works after a kill.
    EXPECT_EQ(0, runner->run({"/bin/true"}, ""));
}

// A message that never ends is dropped at the cap; the next one arrives whole.
TEST_F(LightCurtainCANConnectionTest, OverlongMessageIsDropped)
{
    CanMessageAssembler assembler(0x185);
    CanFrame full;
    full.m_id = 0x185;
    full.m_length = 8;
    std::memset(full.m_data, 'x', 8);
    std::vector<uint8_t> message;
    std::size_t dropped = 0;
    // Full frames never end a message, so this stream is one endless message.
    for (std::size_t i = 0; i < 1000000; ++i)
    {
        if (assembler.add(full, message) == CanMessageAssembler::Dropped)
        {
            ++dropped;
        }
        ASSERT_LE(assembler.pending(), CanMessageAssembler::MaxMessageBytes);
    }
    // Each drop discards the pending bytes and the frame that overran them, so one drop happens
    // every MaxMessageBytes/8 + 1 frames.
    EXPECT_EQ(1000000u / (CanMessageAssembler::MaxMessageBytes / 8 + 1), dropped);

    auto connection = make();
    ASSERT_TRUE(connection->connectToLC("0"));
    // MaxMessageBytes/8 + 1 full frames overrun the cap exactly once.
    for (std::size_t i = 0; i <= CanMessageAssembler::MaxMessageBytes / 8; ++i)
    {
        m_socket->receive(0x185, "xxxxxxxx");
    }
    // The empty frame then closes an empty message, delivering just "\r".
    m_socket->receive(0x185, "");
    m_socket->receive(0x185, "T 1 1\r");
    ASSERT_TRUE(test::waitFor([&] { return deliveries().size() == 2; }));
    EXPECT_EQ("\r", deliveries()[0]) << "the overlong message and the frame that overran it are gone";
    EXPECT_EQ("T 1 1\r\r", deliveries()[1]);
    EXPECT_TRUE(m_folder.logHas("(4) CAN message longer than " + std::to_string(CanMessageAssembler::MaxMessageBytes) +
                                " bytes dropped"));
    connection->stop();
}

} // namespace
} // namespace sco
} // namespace zarn
