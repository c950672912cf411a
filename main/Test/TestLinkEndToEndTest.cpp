// Runs the controller, restarts it in test mode (config_test.ini with hardware
// simulation) and drives the simulated devices through the test link.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibUtilities/Test/NetworkTestSupport.h"
#include "main/Test/EndToEndSupport.h"

#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using zarn::sco::nettest::freePort;

// A test client on loopback, from the given source address.
class Client
{
public:
    // Binds to the given source address before connecting, so the controller sees that address as
    // the peer; returns false if either the bind or the connect fails.
    bool connect(uint16_t port, const char* source = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        {
            return false;
        }
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0;
    }
    // Closes the socket only if connect() opened one; m_fd stays -1 otherwise.
    ~Client()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
    }

    // Sends one command and returns the reply document ("" when none came).
    std::string command(const std::string& type, int id,
                        const std::vector<std::pair<std::string, std::string>>& parameters = {})
    {
        // Builds the command as an XmlMessage and sends its streamed text as one frame, so the
        // wire format comes from the message class, not from this client.
        zarn::sco::pos::XmlMessage message;
        message.setType(type);
        message.setId(id);
        for (const auto& parameter : parameters)
        {
            message.setParameter(parameter.first, parameter.second);
        }
        std::ostringstream text;
        text << message;
        const std::string frame = text.str();
        // MSG_NOSIGNAL makes a closed peer show up as a short or failed send, returned as an empty
        // reply, instead of a SIGPIPE that would kill the test process.
        if (::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
        {
            return std::string();
        }
        return readDocument();
    }

    // Returns the first complete document from the buffered bytes, reading more until one ends or
    // the deadline passes; bytes after that document stay in m_pending for the next call.
    std::string readDocument(int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            const auto end = m_pending.find("</ZARN_SCO>");
            if (end != std::string::npos)
            {
                // 11 is the length of "</ZARN_SCO>", so the closing tag is part of the returned
                // document and is removed from the buffer.
                const std::string document = m_pending.substr(0, end + 11);
                m_pending.erase(0, end + 11);
                return document;
            }
            // The time left is worked out again on each pass, so several partial reads together
            // still stop at the one deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()).count();
            pollfd entry{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0)
            {
                return std::string();
            }
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            // Zero from recv means the peer closed the link; the flag stays set for
            // closedByPeer().
            if (n <= 0)
            {
                m_closed = true;
                return std::string();
            }
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Waits up to 5 s for the server to close the link; a reply document, or silence, leaves it
    // returning false.
    bool closedByPeer()
    {
        readDocument(5000);
        return m_closed;
    }

private:
    int m_fd = -1;
    // Bytes received but not yet part of a returned document.
    std::string m_pending;
    bool m_closed = false;
};

// Checks only that both substrings appear somewhere in the reply, not that they belong to the same
// message.
bool isAck(const std::string& reply, int id)
{
    return reply.find("<result>ack</result>") != std::string::npos &&
           reply.find("<id>" + std::to_string(id) + "</id>") != std::string::npos;
}

TEST(TestLinkEndToEnd, TestModeDrivesTheSimulatedDevicesForAllowedClientsOnly)
{
    const fs::path root = createInstallTree("sco-tl-%%%%-%%%%-%%%%");
    // The shipped config plus fresh POS and database ports, so concurrent runs do not collide.
    std::string shipped = readFile(fs::path(SCO_SOURCE_DIR) / "install" / "cfg" / "config.ini");
    shipped += "\n[POS_INTERFACE]\nPOS_PORT=" + std::to_string(freePort()) + "\n[STORAGE]\nDATABASE_PORT=" +
               std::to_string(freePort()) + "\n";
    const std::string data = "\n[CONFIG]\nDATA_DIRECTORY=" + (root / "dat").string() + "/\n";
    // The normal config gets a test port that the test never connects to; only config_test.ini
    // carries the port the client uses.
    std::ofstream((root / "cfg" / "config.ini").string(), std::ios::binary)
        << shipped << data << "[TEST_INTERFACE]\nSOCKET_PORT=" << freePort() << "\n";
    const uint16_t port = freePort();
    std::string test = shipped;
    // 15 is the length of "MACHINE_TYPE=ZK"; the test mode runs as QB.
    test.replace(test.find("MACHINE_TYPE=ZK"), 15, "MACHINE_TYPE=QB");
    // Replaces from "LOG_LEVEL=" up to the end of that line, so the log contains the TRACE-level
    // lines the checks below look for.
    test.replace(test.find("LOG_LEVEL="), test.find('\n', test.find("LOG_LEVEL=")) - test.find("LOG_LEVEL="),
                 "LOG_LEVEL=TRACE");
    std::ofstream((root / "cfg" / "config_test.ini").string(), std::ios::binary)
        << test << data << "[TEST_INTERFACE]\nSOCKET_PORT=" << port << "\nALLOWED_PEERS=127.0.0.1\n";

    const fs::path out = root / "stdout.txt";
    const pid_t pid = startController(root);
    ASSERT_GT(pid, 0);
    const fs::path log = root / "log" / "log.txt";
    // Restarted once the first pass has started up.
    EXPECT_TRUE(waitUntil([&] { return count(readFile(out), "Stop/Abort application with Ctrl-c.") >= 1; }, 60s))
        << readFile(out);
    // After this signal the test waits for a second "[START]" in stdout, the pass started from
    // config_test.ini.
    kill(pid, 64);
    ASSERT_TRUE(waitUntil([&] { return count(readFile(out), "[START]") >= 2; }, 30s)) << readFile(out);

    Client client;
    // Retried because the test link listens only after the restarted pass has come up.
    ASSERT_TRUE(waitUntil([&] { return client.connect(port); }, 30s));
    // The simulated control scale moves; the weight logic reports it stable.
    EXPECT_TRUE(isAck(client.command("Set weight", 1, {{"goal_weight", "1500"}, {"transition_duration", "100"}}),
                      1));
    // The stable weight proves the command reached the weight logic, not just that it was
    // acknowledged.
    EXPECT_TRUE(waitUntil([&] { return readFile(log).find("Stable: 1500") != std::string::npos; }, 20s))
        << readFile(root / "log" / "log-comm-service.txt") << readFile(out);
    // A photo sensor of the simulated board reaches the exit logic.
    EXPECT_TRUE(isAck(client.command("Set photo sensor state", 2, {{"sensor_activated", "true"}, {"sensor_id", "0"}}),
                      2));
    EXPECT_TRUE(waitUntil([&] { return readFile(log).find("New sensor status for sensor 0") != std::string::npos; },
                          10s));
    // An object passes the simulated curtain.
    EXPECT_TRUE(isAck(client.command("LC object enter", 3, {{"lc_id", "1"}}), 3));
    EXPECT_TRUE(isAck(client.command("LC object leave", 4, {{"lc_id", "1"}}), 4));
    EXPECT_TRUE(isAck(client.command("Start test flow", 5), 5));

    // A client from an address outside the list is closed at once.
    Client outsider;
    ASSERT_TRUE(outsider.connect(port, "127.0.0.2"));
    EXPECT_TRUE(outsider.closedByPeer());
    EXPECT_TRUE(waitUntil([&] { return readFile(log).find("not an allowed peer") != std::string::npos; }, 10s));

    int status = 0;
    const bool exited = stopController(pid, status);
    EXPECT_TRUE(exited);
    // The controller must end with exit code 0 after the test link was used.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(out);
    // An empty string means no sanitizer reports were found under the install tree.
    EXPECT_EQ("", sanitizerReports(root));
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
