// Runs the controller against an attendant server and a payment server that
// flood their links and read nothing: the controller's writes give up, and a
// restart by signal (62, 64) or an interrupt is not held by them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibAttendInterface/Test/AttendTestSupport.h"
#include "LibMessageServer/Test/NetworkMessageServerSupport.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using namespace zarn::sco;

// Bytes waiting in the send queue of the loopback connection to the port
// (the controller's side of it), from the kernel's table.
long unsentBytesTo(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    long most = 0;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const auto colon = remote.find(':');
        if (colon == std::string::npos || std::stoul(remote.substr(colon + 1), nullptr, 16) != port)
        {
            continue;
        }
        most = std::max(most, static_cast<long>(std::stoul(queues.substr(0, queues.find(':')), nullptr, 16)));
    }
    return most;
}

// More than a link that is read ever has waiting: the peer stopped reading.
const long kHeld = 8192;

struct Servers
{
    Servers() : attendant(0, false), payment(0, false)
    {
        for (nettest::TestListener* listener : {&attendant, &payment})
        {
            listener->setReceiveBuffer(4096);
            listener->listen();
        }
    }
    nettest::TestListener attendant;
    nettest::TestListener payment;
};

// The next link on the listener that speaks (links of an earlier run of the
// controller may wait in the backlog, closed); its first document read.
std::unique_ptr<nettest::TestPeer> acceptLive(nettest::TestListener& listener, std::unique_ptr<pos::XmlMessage>& first)
{
    for (const auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;)
    {
        std::unique_ptr<nettest::TestPeer> peer(new nettest::TestPeer(listener.accept(30000)));
        if (!peer->isOpen())
        {
            continue;
        }
        first = nettest::readMessage(*peer, 10000);
        if (first)
        {
            return peer;
        }
    }
    return nullptr;
}

// Accepts both links (the payment link's handshake answered) and floods them
// until the controller's writes are held.
void stall(Servers& servers, const std::function<void()>& whileHeld)
{
    std::unique_ptr<pos::XmlMessage> first;
    std::unique_ptr<nettest::TestPeer> attendantPeer = acceptLive(servers.attendant, first);
    ASSERT_TRUE(attendantPeer);
    std::unique_ptr<nettest::TestPeer> paymentPeer = acceptLive(servers.payment, first);
    ASSERT_TRUE(paymentPeer);
    ASSERT_EQ("Set highest api version", first->getType());
    paymentPeer->send(nettest::replyFrame(true, first->getId()));
    // Every document is answered; the answers pile up unread.
    nettest::Flood attendantFlood(*attendantPeer, attendtest::serverFrame("Remote resume", "3.5", "", 7));
    nettest::Flood paymentFlood(*paymentPeer, nettest::requestFrame("Pay state", 7));
    EXPECT_TRUE(waitUntil(
        [&] { return unsentBytesTo(servers.attendant.port()) > kHeld && unsentBytesTo(servers.payment.port()) > kHeld; }, 120s));
    whileHeld();
}

TEST(StalledPeerEndToEnd, PeersThatReadNothingHoldNeitherARestartNorTheEnd)
{
    Servers servers;
    StationProcess station("sco-stall-%%%%-%%%%-%%%%");
    const fs::path& root = station.root();
    std::ostringstream config;
    config << "[CONFIG]\nDATA_DIRECTORY=" << (root / "dat").string() << "/\n[LOG]\nLOG_LEVEL=ERROR\n"
           << "[FLOW]\nMACHINE_TYPE=ZK\n[EXTENDED_FUNCTION]\nHALVEK=1\nTORMEL=1\n[TEST_INTERFACE]\nSOCKET_PORT=0\n"
           << "[POS_INTERFACE]\nPOS_PORT=" << nettest::freePort() << "\n"
           << "[ATTEND_INTERFACE]\nATTEND_START_PORT=" << servers.attendant.port()
           << "\nATTEND_NBR_OF_PORTS=0\nATTEND_SERVER_IP=127.0.0.1\n"
           << "[PAY_INTERFACE]\nPAY_PORT=" << servers.payment.port() << "\nPAY_SERVER_IP=127.0.0.1\n";
    for (const char* file : {"config.ini", "config_test.ini"})
    {
        std::ofstream((root / "cfg" / file).string(), std::ios::binary) << config.str();
    }
    station.start();
    ASSERT_GT(station.pid(), 0);
    ASSERT_TRUE(station.running(1)) << station.out();

    std::size_t starts = 1;
    for (int signal : {62, 64})
    {
        SCOPED_TRACE(signal);
        stall(servers, [&] { kill(station.pid(), signal); });
        ASSERT_TRUE(station.running(++starts)) << "the restart is not held: " << station.out();
    }
    std::chrono::steady_clock::time_point interrupted;
    int code = -2;
    stall(servers, [&] {
        interrupted = std::chrono::steady_clock::now();
        code = station.stop();
    });
    EXPECT_EQ(0, code) << station.out();
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 5s);
}

} // namespace
