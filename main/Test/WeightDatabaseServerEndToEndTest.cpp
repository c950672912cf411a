// The built controller's heuristic weight database server, reached from
// outside by a peer that it does not admit and that reconnects in a loop.
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibWeightDatabase/Test/RawPeer.h"
#include "main/Test/ScenarioStation.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using zarn::sco::test::RawPeer;
namespace fs = boost::filesystem;

std::size_t descriptors(pid_t pid)
{
    std::size_t open = 0;
    boost::system::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
    {
        ++open;
    }
    return open;
}

// Voluntary context switches of all the controller's threads: one per wake-up.
long wakeups(pid_t pid)
{
    long total = 0;
    boost::system::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec))
    {
        std::istringstream status(readFile(it->path() / "status"));
        for (std::string line; std::getline(status, line);)
        {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            {
                total += std::stol(line.substr(24));
            }
        }
    }
    return total;
}

long wakeupsPerSecond(pid_t pid)
{
    const long before = wakeups(pid);
    std::this_thread::sleep_for(2s);
    return (wakeups(pid) - before) / 2;
}

// Connects and waits for the server to close; false when it did not.
bool refused(uint16_t port)
{
    RawPeer peer(port);
    return peer.connected() && peer.closedWithin(5000);
}

// Thousands of refused connections: the station's memory, descriptors and
// idle wake-ups stay where they were, and the log holds one refusal line.
TEST(WeightDatabaseServerEndToEnd, RefusedConnectionsLeaveTheStationAsItWas)
{
    std::unique_ptr<Station> station;
    {
        SmallQuarantine quarantine;
        station.reset(new Station("ZK", {{"STORAGE", "DATABASE_ALLOWED_CLIENTS", "192.0.2.10"}}));
    }
    ASSERT_TRUE(station->running()) << station->out();
    ASSERT_TRUE(station->logHas("Stable: 0 (Reporting: 0)", 60s)) << tail(station->mainLog(), 40);
    ASSERT_TRUE(station->logHas("Listening for incoming clients at port: " + std::to_string(station->databasePort())))
        << tail(station->mainLog(), 40);
    const long wakeupsBefore = wakeupsPerSecond(station->pid());
    const uint16_t port = station->databasePort();
    const auto begin = std::chrono::steady_clock::now();
    // What the first refusals set up once, and the sanitizer's quarantine
    // filling up (some 8 MB), are counted in the baseline.
    for (int i = 0; i < 6000; ++i)
    {
        ASSERT_TRUE(refused(port)) << i;
    }
    const long residentBefore = residentKb(station->pid());
    const std::size_t descriptorsBefore = descriptors(station->pid());

    const int loop = 6000;
    for (int i = 0; i < loop; ++i)
    {
        ASSERT_TRUE(refused(port)) << i;
    }
    const auto took = std::chrono::steady_clock::now() - begin;
    const long residentAfter = residentKb(station->pid());
    const std::size_t descriptorsAfter = descriptors(station->pid());
    const long wakeupsAfter = wakeupsPerSecond(station->pid());
    RecordProperty("residentKbBefore", static_cast<int>(residentBefore));
    RecordProperty("residentKbAfter", static_cast<int>(residentAfter));
    RecordProperty("wakeupsBefore", static_cast<int>(wakeupsBefore));
    RecordProperty("wakeupsAfter", static_cast<int>(wakeupsAfter));

    EXPECT_LT(residentAfter - residentBefore, 3 * 1024) << residentBefore << " kB, then " << residentAfter << " kB";
    EXPECT_LE(descriptorsAfter, descriptorsBefore + 2);
    // Before the mend every refused connection kept the watchdog polling, 20 times a second.
    EXPECT_LT(wakeupsAfter, wakeupsBefore + 10) << wakeupsBefore << " a second, then " << wakeupsAfter;
    const std::string log = station->mainLog();
    EXPECT_GE(1 + static_cast<std::size_t>(took / 60s), count(log, "Refused weight database connection from"));
    EXPECT_EQ(0u, count(log, "Accepted incoming connection"));
    EXPECT_EQ(0, station->stop()) << tail(station->out(), 40);
}

} // namespace
