// Runs the controller against an attendant server and a payment server that
// flood their links and read nothing: the controller's writes are held once
// megabytes wait unread, its links then give up on the peers, and neither a
// restart by signal (62, 64) nor an interrupt is held by them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// Bytes the peer has not read of what the controller wrote to it: those in
// the controller's send queue of that connection, from the kernel's table,
// and those waiting in the peer's receive queue.
long unreadBy(const nettest::TestPeer& peer, uint16_t listenerPort)
{
    sockaddr_in controller{};
    socklen_t length = sizeof(controller);
    if (!peer.isOpen() || getpeername(peer.fd(), reinterpret_cast<sockaddr*>(&controller), &length) != 0)
    {
        return 0;
    }
    const unsigned long controllerPort = ntohs(controller.sin_port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    long queued = 0;
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const auto localColon = local.find(':');
        const auto remoteColon = remote.find(':');
        if (localColon != std::string::npos && remoteColon != std::string::npos &&
            std::stoul(local.substr(localColon + 1), nullptr, 16) == controllerPort &&
            std::stoul(remote.substr(remoteColon + 1), nullptr, 16) == listenerPort)
        {
            queued = static_cast<long>(std::stoul(queues.substr(0, queues.find(':')), nullptr, 16));
        }
    }
    return queued + static_cast<long>(peer.unread());
}

// Megabytes: far more than a connection that is read ever holds waiting.
const long kUnread = 2L * 1024 * 1024;

struct Servers
{
    Servers() : attendant(0, false), payment(0, false)
    {
        for (nettest::TestListener* listener : {&attendant, &payment})
        {
            // What the controller writes waits in its own send queue.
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
// until the controller's writes are held: its send queue takes no more, so
// its answers pile up in the link until the link gives up on the peer.
void stall(Servers& servers, StationProcess& station, const std::function<void()>& whileHeld)
{
    std::unique_ptr<pos::XmlMessage> first;
    std::unique_ptr<nettest::TestPeer> attendantPeer = acceptLive(servers.attendant, first);
    ASSERT_TRUE(attendantPeer);
    std::unique_ptr<nettest::TestPeer> paymentPeer = acceptLive(servers.payment, first);
    ASSERT_TRUE(paymentPeer);
    ASSERT_EQ("Set highest api version", first->getType());
    paymentPeer->send(nettest::replyFrame(true, first->getId()));
    // A link gives up on a held write when its answers waiting pass their
    // bound or when the write times out, whichever comes first.
    const auto attendantHeld = [](const std::string& log) {
        return count(log, "Closing the connection to the Attend server") +
               count(log, "Error writing to socket: Connection timed out");
    };
    const auto paymentHeld = [](const std::string& log) {
        return count(log, "Closing the connection to the payment server") +
               count(log, "Error writing to socket: system:" + std::to_string(ETIMEDOUT));
    };
    const std::size_t attendantBefore = attendantHeld(station.mainLog());
    const std::size_t paymentBefore = paymentHeld(station.mainLog());
    long attendantUnread = 0;
    long paymentUnread = 0;
    {
        // Every document is answered; the answers pile up unread.
        nettest::Flood attendantFlood(*attendantPeer, attendtest::serverFrame("Remote resume", "3.5", "", 7),
                                      1024 * 1024 * 1024);
        nettest::Flood paymentFlood(*paymentPeer, nettest::requestFrame("Pay state", 7), 1024 * 1024 * 1024);
        EXPECT_TRUE(waitUntil(
            [&] {
                attendantUnread = std::max(attendantUnread, unreadBy(*attendantPeer, servers.attendant.port()));
                paymentUnread = std::max(paymentUnread, unreadBy(*paymentPeer, servers.payment.port()));
                const std::string log = station.mainLog();
                return attendantHeld(log) > attendantBefore && paymentHeld(log) > paymentBefore;
            },
            240s));
    }
    // Megabytes went out and were never read: the writes were held by the kernel.
    EXPECT_GT(attendantUnread, kUnread);
    EXPECT_GT(paymentUnread, kUnread);
    whileHeld();
}

TEST(StalledPeerEndToEnd, PeersThatReadNothingHoldNeitherARestartNorTheEnd)
{
    Servers servers;
    StationProcess station("sco-stall-%%%%-%%%%-%%%%");
    const fs::path& root = station.root();
    std::ostringstream config;
    config << "[CONFIG]\nDATA_DIRECTORY=" << (root / "dat").string() << "/\n[LOG]\nLOG_LEVEL=WARNING\n"
           << "[FLOW]\nMACHINE_TYPE=ZK\n[EXTENDED_FUNCTION]\nHALVEK=1\nTORMEL=1\n[TEST_INTERFACE]\nSOCKET_PORT=0\n"
           << "[POS_INTERFACE]\nPOS_PORT=" << nettest::freePort() << "\n"
           << "[STORAGE]\nDATABASE_PORT=" << nettest::freePort() << "\n"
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
        std::chrono::steady_clock::time_point signalled;
        stall(servers, station, [&] {
            signalled = std::chrono::steady_clock::now();
            kill(station.pid(), signal);
        });
        ASSERT_TRUE(station.running(++starts)) << "the restart is held: " << station.out();
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 5s) << "the restart is held";
    }
    std::chrono::steady_clock::time_point interrupted;
    int code = -2;
    stall(servers, station, [&] {
        interrupted = std::chrono::steady_clock::now();
        code = station.stop();
    });
    EXPECT_EQ(0, code) << station.out();
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 5s);
}

} // namespace
