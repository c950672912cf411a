// Runs the controller with the payment link on against a scripted payment
// server: the link announces the negotiated version on connect and comes back
// after a restart by signal; every answer of the server reaches the one who
// asked, whatever ids the test link and the link itself used.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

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
    // A POS port of its own: the POS link starts before the payment link and,
    // on a port another station holds, retries its bind for most of a minute first.
    std::string config = "[CONFIG]\nDATA_DIRECTORY=" + (root / "dat").string() + "/\n[LOG]\nLOG_LEVEL=TRACE\n" +
                         "[FLOW]\nMACHINE_TYPE=ZK\n[EXTENDED_FUNCTION]\nTORMEL=1\n" +
                         "[PAY_INTERFACE]\nPAY_PORT=" + std::to_string(server.port()) + "\nPAY_SERVER_IP=127.0.0.1\n";
    useFreePorts(config);
    std::ofstream((root / "cfg" / "config.ini").string(), std::ios::binary) << config;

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

// The next document of the server's link that is of the type; null when none came.
std::unique_ptr<pos::XmlMessage> nextOf(nettest::TestPeer& peer, const std::string& type, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::unique_ptr<pos::XmlMessage> message = nettest::readMessage(peer, 1000);
        if (message && message->getType() == type)
        {
            return message;
        }
    }
    return nullptr;
}

// A test link relay the server never answers leaves no claim on its id, and
// a POS request under the id of the unanswered handshake gets its own answer.
TEST(PaymentLinkEndToEnd, EveryAnswerOfTheServerReachesTheOneWhoAsked)
{
    nettest::TestListener server;
    const uint16_t posPort = nettest::freePort();
    const uint16_t testPort = nettest::freePort();
    StationProcess station("sco-payid-%%%%-%%%%-%%%%");
    const fs::path& root = station.root();
    std::string config = "[CONFIG]\nDATA_DIRECTORY=" + (root / "dat").string() + "/\n[LOG]\nLOG_LEVEL=TRACE\n" +
                         "[FLOW]\nMACHINE_TYPE=ZK\n[SCALE]\nNUMBER_OF_SCALES=1\n1_CERT_SCALE=0\n" +
                         "[EXTENDED_FUNCTION]\nHW_SIMULATION=1\nTORMEL=1\n[TEST_INTERFACE]\nSOCKET_PORT=" +
                         std::to_string(testPort) + "\n[POS_INTERFACE]\nPOS_PORT=" + std::to_string(posPort) +
                         "\n[PAY_INTERFACE]\nPAY_PORT=" + std::to_string(server.port()) + "\nPAY_SERVER_IP=127.0.0.1\n";
    useFreePorts(config);
    std::ofstream((root / "cfg" / "config.ini").string(), std::ios::binary) << config;
    station.start();
    ASSERT_GT(station.pid(), 0);

    std::unique_ptr<nettest::TestPeer> first;
    ASSERT_EQ(1, acceptLink(server, first)) << station.out();
    PosClient posClient;
    ASSERT_TRUE(waitUntil([&] { return posClient.connect(posPort); }, 30s));
    // The flow takes cash loads once it has reached a closed session.
    int id = 100;
    ASSERT_TRUE(signOnOnceClosed(posClient, id)) << station.mainLog();

    // The test client's relay under id 42, never answered: the link drops it.
    nettest::TestPeer testClient;
    ASSERT_TRUE(waitUntil([&] { return testClient.connect(testPort); }, 30s));
    ASSERT_TRUE(testClient.send(posFrame("Delete databases and restart", "4.0", "", 42)));
    ASSERT_TRUE(nextOf(*first, "Delete databases and restart"));
    EXPECT_TRUE(first->waitClosed(30000));

    // The next handshake stays unanswered while the POS asks under its id:
    // the request waits for it, and the server's nak reaches the POS.
    const int fd = server.accept(30000);
    ASSERT_GE(fd, 0);
    nettest::TestPeer second(fd);
    std::unique_ptr<pos::XmlMessage> handshake = nettest::readMessage(second, 10000);
    ASSERT_TRUE(handshake);
    ASSERT_TRUE(posClient.send(posFrame("Get cash inventory", "3.2", "", handshake->getId())));
    EXPECT_TRUE(waitUntil([&] { return station.mainLog().find("waits for the answer to an earlier message") != std::string::npos; },
                          30s));
    second.send(nettest::replyFrame(true, handshake->getId()));
    std::unique_ptr<pos::XmlMessage> request = nettest::readMessage(second, 5000);
    if (request)
    {
        EXPECT_EQ("Get cash inventory", request->getType());
        second.send(nettest::replyFrame(false, request->getId()));
    }
    std::unique_ptr<pos::XmlMessage> refused = answerTo(posClient, handshake->getId());
    ASSERT_TRUE(refused);
    EXPECT_EQ("nak", refused->getType());

    // The load under the test relay's old id: its ack reaches the POS.
    std::unique_ptr<nettest::TestPeer> link;
    nettest::TestPeer* current = &second;
    if (!second.isOpen() || second.waitClosed(0))
    {
        ASSERT_GT(acceptLink(server, link), 0);
        current = link.get();
    }
    ASSERT_TRUE(posClient.send(posFrame("Start cash load", "3.2", "", 42)));
    std::unique_ptr<pos::XmlMessage> load = nextOf(*current, "Start cash load");
    ASSERT_TRUE(load);
    EXPECT_EQ(42, load->getId());
    current->send(nettest::replyFrame(true, 42));
    std::unique_ptr<pos::XmlMessage> loadAnswer = answerTo(posClient, 42);
    ASSERT_TRUE(loadAnswer) << station.mainLog().substr(0, 2000);
    EXPECT_EQ("ack", loadAnswer->getType());
    EXPECT_TRUE(waitUntil([&] { return station.mainLog().find("Set m_ongoingCashOperation from 0 to 2") != std::string::npos; },
                          10s));

    EXPECT_EQ(0, station.stop()) << station.out();
}

} // namespace
