// Runs the controller against an attendant server and a payment server that
// flood their links and read nothing: once megabytes wait unread and a link's
// write is held by the kernel, neither a restart by signal (62, 64) nor an
// interrupt sent then is held by it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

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
// and those waiting in the peer's receive queue; -1 once the controller has
// shut the connection down (its writes then wait on nothing).
long unreadBy(const nettest::TestPeer& peer, uint16_t listenerPort)
{
    sockaddr_in controller{};
    socklen_t length = sizeof(controller);
    if (!peer.isOpen() || getpeername(peer.fd(), reinterpret_cast<sockaddr*>(&controller), &length) != 0)
    {
        return -1;
    }
    const unsigned controllerPort = ntohs(controller.sin_port);
    for (const TcpEntry& entry : tcpTable("/proc/net/tcp"))
    {
        if (entry.localPort == controllerPort && entry.remotePort == listenerPort)
        {
            const unsigned kEstablished = 1;
            if (entry.state != kEstablished)
            {
                return -1;
            }
            return static_cast<long>(entry.sendQueue) + static_cast<long>(peer.unread());
        }
    }
    return -1;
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

// How long the queue must stand still at megabytes for the controller's
// write to count as held by the kernel: a writer that is not held adds its
// answers within a few milliseconds.
const auto kStill = 200ms;

// One link of the controller and the server's end of it. A flooded link
// answers every document and the answers pile up unread until its write is
// held, then it gives up on the server (its answers waiting pass their bound,
// or the write times out) and comes back on a new connection.
class ServerEnd
{
public:
    ServerEnd(nettest::TestListener& listener, const std::string& request, const std::string& giveUpLine,
              const std::string& timeOutLine)
        : m_listener(listener), m_request(request), m_giveUpLine(giveUpLine), m_timeOutLine(timeOutLine)
    {
    }

    // Takes the link's next connection (its handshake answered) and, when
    // asked, floods it.
    bool take(StationProcess& station, bool flood)
    {
        m_flood.reset();
        std::unique_ptr<pos::XmlMessage> first;
        m_peer = acceptLive(m_listener, first);
        if (!m_peer)
        {
            return false;
        }
        if (first->getType() == "Set highest api version")
        {
            m_peer->send(nettest::replyFrame(true, first->getId()));
        }
        m_gaveUpBefore = gaveUp(station.mainLog());
        m_unread = 0;
        if (flood)
        {
            m_flood.reset(new nettest::Flood(*m_peer, m_request, 1024 * 1024 * 1024));
        }
        return true;
    }
    bool flooded() const { return m_flood != nullptr; }
    // Whether the controller's write on the link is held now: megabytes wait
    // unread, the queue stands still, and the link has not given up.
    bool held(const std::string& log)
    {
        const long unread = unreadBy(*m_peer, m_listener.port());
        const auto now = std::chrono::steady_clock::now();
        if (unread != m_unread)
        {
            m_unread = unread;
            m_since = now;
        }
        return m_unread > kUnread && now - m_since >= kStill && gaveUp(log) == m_gaveUpBefore;
    }
    // The controller has shut this connection down.
    bool lost() const { return m_unread < 0; }
    long unread() const { return m_unread; }

private:
    std::size_t gaveUp(const std::string& log) const { return count(log, m_giveUpLine) + count(log, m_timeOutLine); }

    nettest::TestListener& m_listener;
    const std::string m_request;
    const std::string m_giveUpLine;
    const std::string m_timeOutLine;
    std::unique_ptr<nettest::TestPeer> m_peer;
    std::unique_ptr<nettest::Flood> m_flood;
    std::size_t m_gaveUpBefore = 0;
    long m_unread = 0;
    std::chrono::steady_clock::time_point m_since;
};

enum class Hold
{
    Attendant,
    Payment,
    Either
};

// Takes both links, floods the ones asked for until the controller's write
// on one of them is held, and runs `whileHeld` then, the floods still going.
// Each link fills at its own rate and holds a write only for moments before
// it gives up, so one held link is waited for, not both at once. A link that
// gives up first is flooded again on its next connection.
void stall(Servers& servers, StationProcess& station, Hold hold, const std::function<void()>& whileHeld)
{
    ServerEnd attendant(servers.attendant, attendtest::serverFrame("Remote resume", "3.5", "", 7),
                        "Closing the connection to the Attend server", "Error writing to socket: Connection timed out");
    ServerEnd payment(servers.payment, nettest::requestFrame("Pay state", 7),
                      "Closing the connection to the payment server",
                      "Error writing to socket: system:" + std::to_string(ETIMEDOUT));
    ASSERT_TRUE(attendant.take(station, hold != Hold::Payment));
    ASSERT_TRUE(payment.take(station, hold != Hold::Attendant));
    const auto began = std::chrono::steady_clock::now();
    bool held = false;
    while (!held)
    {
        ASSERT_LT(std::chrono::steady_clock::now() - began, 200s)
            << "no write held: " << attendant.unread() << " and " << payment.unread() << " bytes unread";
        std::this_thread::sleep_for(20ms);
        // The log is read before the queues: a give-up it does not show yet
        // has shut the connection down, which the kernel's table shows.
        const std::string log = station.mainLog();
        for (ServerEnd* end : {&attendant, &payment})
        {
            if (end->flooded())
            {
                held = end->held(log) || held;
                if (end->lost())
                {
                    ASSERT_TRUE(end->take(station, true));
                }
            }
        }
    }
    whileHeld();
}

long msSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

TEST(StalledPeerEndToEnd, PeersThatReadNothingHoldNeitherARestartNorTheEnd)
{
    Servers servers;
    StationProcess station("sco-stall-%%%%-%%%%-%%%%");
    const fs::path& root = station.root();
    std::string config = "[CONFIG]\nDATA_DIRECTORY=" + (root / "dat").string() + "/\n[LOG]\nLOG_LEVEL=WARNING\n" +
                         "[FLOW]\nMACHINE_TYPE=ZK\n[EXTENDED_FUNCTION]\nHALVEK=1\nTORMEL=1\n" +
                         "[ATTEND_INTERFACE]\nATTEND_START_PORT=" + std::to_string(servers.attendant.port()) +
                         "\nATTEND_NBR_OF_PORTS=0\nATTEND_SERVER_IP=127.0.0.1\n" +
                         "[PAY_INTERFACE]\nPAY_PORT=" + std::to_string(servers.payment.port()) +
                         "\nPAY_SERVER_IP=127.0.0.1\n";
    useFreePorts(config);
    for (const char* file : {"config.ini", "config_test.ini"})
    {
        std::ofstream((root / "cfg" / file).string(), std::ios::binary) << config;
    }
    station.start();
    ASSERT_GT(station.pid(), 0);
    ASSERT_TRUE(station.running(1)) << station.out();

    // The restart and the end are awaited while the floods go on: ending a
    // flood shuts its connection down, which would free a held write.
    std::size_t starts = 1;
    for (int signal : {62, 64})
    {
        SCOPED_TRACE(signal);
        stall(servers, station, signal == 62 ? Hold::Attendant : Hold::Payment, [&] {
            const auto signalled = std::chrono::steady_clock::now();
            kill(station.pid(), signal);
            ASSERT_TRUE(station.running(++starts)) << "the restart is held: " << station.out();
            EXPECT_LT(msSince(signalled), 5000) << "the restart is held";
        });
    }
    stall(servers, station, Hold::Either, [&] {
        const auto interrupted = std::chrono::steady_clock::now();
        std::future<int> code = std::async(std::launch::async, [&] { return station.stop(); });
        // Its modules are stopped when it says it is done; the exit, with the
        // sanitizers' checks, follows.
        EXPECT_TRUE(waitUntil([&] { return count(station.out(), "[DONE]") >= starts; }, 60s)) << station.out();
        EXPECT_LT(msSince(interrupted), 5000) << "the end is held";
        EXPECT_EQ(0, code.get()) << station.out();
    });
}

} // namespace
