// Runs the controller with the payment link on against a scripted payment
// server: the link announces the negotiated version on connect and comes back
// after a restart by signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibUtilities/Test/NetworkTestSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t count(const std::string& text, const std::string& token)
{
    std::size_t n = 0;
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
    {
        ++n;
    }
    return n;
}

// Accepts the link and answers its handshake; the handshake's id.
int acceptLink(nettest::TestListener& server, std::unique_ptr<nettest::TestPeer>& link)
{
    const int fd = server.accept(30000);
    if (fd < 0)
    {
        return -1;
    }
    link.reset(new nettest::TestPeer(fd));
    nettest::TestPeer& peer = *link;
    std::unique_ptr<pos::XmlMessage> handshake = nettest::readMessage(peer, 10000);
    if (!handshake || handshake->getType() != "Set highest api version")
    {
        return -1;
    }
    peer.send(nettest::replyFrame(true, handshake->getId()));
    return handshake->getId();
}

TEST(PaymentLinkEndToEnd, TheLinkHandshakesWithTheServerAndReconnectsAfterARestart)
{
    nettest::TestListener server;
    const fs::path root = fs::temp_directory_path() / fs::unique_path("sco-pay-%%%%-%%%%-%%%%");
    for (const char* dir : {"bin", "cfg", "log", "dat"})
    {
        fs::create_directories(root / dir);
    }
    fs::copy_file(SCO_EXECUTABLE, root / "bin" / "sco");
    fs::permissions(root / "bin" / "sco", fs::owner_all);
    std::ofstream((root / "cfg" / "config.ini").string(), std::ios::binary)
        << "[CONFIG]\nDATA_DIRECTORY=" << (root / "dat").string() << "/\n[LOG]\nLOG_LEVEL=TRACE\n"
        << "[FLOW]\nMACHINE_TYPE=ZK\n[EXTENDED_FUNCTION]\nTORMEL=1\n[TEST_INTERFACE]\nSOCKET_PORT=0\n"
        << "[PAY_INTERFACE]\nPAY_PORT=" << server.port() << "\nPAY_SERVER_IP=127.0.0.1\n";

    const fs::path out = root / "stdout.txt";
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || chdir(root.c_str()) != 0)
        {
            _exit(126);
        }
        const std::string program = (root / "bin" / "sco").string();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);

    std::unique_ptr<nettest::TestPeer> first;
    EXPECT_EQ(1, acceptLink(server, first)) << readFile(out);
    if (!first)
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the payment link never connected";
    }
    kill(pid, 62);
    EXPECT_TRUE(first->waitClosed(30000));
    std::unique_ptr<nettest::TestPeer> second;
    EXPECT_EQ(1, acceptLink(server, second)) << readFile(out);  // a new link numbers from 1
    const std::string log = readFile(root / "log" / "log.txt");
    EXPECT_EQ(2u, count(log, "Started Pay_Interface module, connecting to port " + std::to_string(server.port())));

    kill(pid, SIGINT);
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 1200 && !exited; ++i)
    {
        exited = waitpid(pid, &status, WNOHANG) == pid;
        if (!exited)
        {
            std::this_thread::sleep_for(50ms);
        }
    }
    if (!exited)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(out);
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
