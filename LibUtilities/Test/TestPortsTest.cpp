// The ports the tests give their servers: outside the system's range for
// outgoing connections, held against every other plain bind until the server
// binds, and a server still finds its way to a port taken before its bind.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>
#include <utility>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "LibUtilities/Test/NetworkTestSupport.h"
#include "LibUtilities/Test/TestPorts.h"

namespace zarn {
namespace sco {
namespace {

TEST(TestPortsTest, FreePortsLieOutsideTheLocalRangeAndAreHeldForTheirServer)
{
    const std::pair<int, int> range = testports::localPortRange();
    std::set<uint16_t> ports;
    for (int i = 0; i < 50; ++i)
    {
        const uint16_t port = nettest::freePort();
        SCOPED_TRACE(port);
        ASSERT_NE(0, port);
        EXPECT_TRUE(port < range.first || port > range.second) << range.first << ".." << range.second;
        EXPECT_GE(port, 1024);
        ports.insert(port);
        // Another process's plain bind (or its probe for a free port) fails.
        const int other = testports::bindExclusive(port);
        EXPECT_EQ(-1, other);
        if (other >= 0)
        {
            ::close(other);
        }
    }
    EXPECT_EQ(50u, ports.size()) << "a port held is never handed out twice";

    // The server it is for binds it (with SO_REUSEADDR, as every server here) and listens.
    const uint16_t port = nettest::freePort();
    nettest::TestListener server(port);
    ASSERT_EQ(port, server.port());
    nettest::TestPeer peer;
    EXPECT_TRUE(peer.connect(port));
    const int accepted = server.accept();
    EXPECT_GE(accepted, 0);
    if (accepted >= 0)
    {
        ::close(accepted);
    }
}

TEST(TestPortsTest, AListenerOnPortZeroTakesAFreePortOutsideTheLocalRange)
{
    const std::pair<int, int> range = testports::localPortRange();
    nettest::TestListener listener;
    EXPECT_TRUE(listener.port() < range.first || listener.port() > range.second) << listener.port();
    nettest::TestPeer peer;
    EXPECT_TRUE(peer.connect(listener.port()));
}

// A port taken by another listener between its choice and the start: the
// next attempt takes another, and says so; a start that keeps finding its
// port taken ends after the attempts given.
TEST(TestPortsTest, AStartOnAPortTakenByAnotherListenerIsTriedAgainOnAnotherPort)
{
    std::vector<uint16_t> tried;
    std::unique_ptr<nettest::TestListener> other;
    testing::internal::CaptureStdout();
    const uint16_t port = nettest::startOnFreePort([&](uint16_t chosen) {
        tried.push_back(chosen);
        if (!other)
        {
            other.reset(new nettest::TestListener(chosen)); // got there first
        }
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(chosen);
        const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                           ::listen(probe, 1) == 0;
        ::close(probe);
        return bound;
    });
    const std::string said = testing::internal::GetCapturedStdout();
    ASSERT_EQ(2u, tried.size());
    EXPECT_EQ(tried[1], port);
    EXPECT_NE(tried[0], tried[1]);
    EXPECT_NE(std::string::npos,
              said.find("start 1 of 5: port " + std::to_string(tried[0]) + " was taken by another listener"))
        << said;

    std::vector<std::unique_ptr<nettest::TestListener>> others;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, nettest::startOnFreePort(
                     [&](uint16_t chosen) {
                         others.emplace_back(new nettest::TestListener(chosen));
                         return false;
                     },
                     3));
    const std::string retries = testing::internal::GetCapturedStdout();
    EXPECT_EQ(3u, others.size());
    EXPECT_NE(std::string::npos, retries.find("start 3 of 3: port")) << retries;
}

// A server that does not listen on a port nobody else took is a fault of the
// server, not of the port: the test fails, and no other port is tried.
TEST(TestPortsTest, AServerThatDoesNotListenOnAFreePortFailsTheTest)
{
    int calls = 0;
    uint16_t port = 1;
    EXPECT_NONFATAL_FAILURE(port = nettest::startOnFreePort([&](uint16_t) {
                                ++calls;
                                return false;
                            }),
                            "which nobody else took");
    EXPECT_EQ(0, port);
    EXPECT_EQ(1, calls);
}

} // namespace
} // namespace sco
} // namespace zarn
