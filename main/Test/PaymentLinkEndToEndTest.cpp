// Runs the controller with the payment link on against a scripted payment
// server: the link announces the negotiated version on connect and comes back
// after a restart by signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using namespace zarn::sco;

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
    StationProcess station("sco-pay-%%%%-%%%%-%%%%");
    const fs::path& root = station.root();
    std::ofstream((root / "cfg" / "config.ini").string(), std::ios::binary)
        << "[CONFIG]\nDATA_DIRECTORY=" << (root / "dat").string() << "/\n[LOG]\nLOG_LEVEL=TRACE\n"
        << "[FLOW]\nMACHINE_TYPE=ZK\n[EXTENDED_FUNCTION]\nTORMEL=1\n[TEST_INTERFACE]\nSOCKET_PORT=0\n"
        << "[PAY_INTERFACE]\nPAY_PORT=" << server.port() << "\nPAY_SERVER_IP=127.0.0.1\n";

    station.start();
    const pid_t pid = station.pid();
    ASSERT_GT(pid, 0);

    std::unique_ptr<nettest::TestPeer> first;
    EXPECT_EQ(1, acceptLink(server, first)) << station.out();
    if (!first)
    {
        FAIL() << "the payment link never connected";
    }
    kill(pid, 62);
    EXPECT_TRUE(first->waitClosed(30000));
    std::unique_ptr<nettest::TestPeer> second;
    EXPECT_EQ(1, acceptLink(server, second)) << station.out();  // a new link numbers from 1
    const std::string log = station.mainLog();
    EXPECT_EQ(2u, count(log, "Started Pay_Interface module, connecting to port " + std::to_string(server.port())));

    EXPECT_EQ(0, station.stop()) << station.out();
}

} // namespace
