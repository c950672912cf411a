#include "LibUtilities/Source/GenerateUuid.h"
#include "LibUtilities/Source/NetworkAddressInformation.h"

#include <net/if.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace zarn {
namespace sco {
namespace {

namespace fs = boost::filesystem;

// Heading row that starts every table except the empty one, so each case also has a first line
// that is not a route.
const char* const Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// One tab-separated route row in which only the interface and destination vary; the cases expect a
// destination of "00000000" to be taken as the default route.
std::string route(const std::string& iface, const std::string& destination)
{
    return iface + "\t" + destination + "\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
}

class HostIdentityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // unique_path replaces each % with a random hex digit, so concurrent runs do not share a
        // folder.
        m_dir = fs::temp_directory_path() / fs::unique_path("sco-route-%%%%-%%%%");
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // The error-code overload keeps a failed cleanup from throwing out of TearDown.
        boost::system::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string routeFile(const std::string& content)
    {
        const fs::path path = m_dir / "route";
        // trunc rewrites the same file on every call, so loop iterations reuse one path; the
        // temporary stream is flushed and closed before the path is returned.
        std::ofstream(path.string(), std::ios::trunc) << content;
        return path.string();
    }

    fs::path m_dir;
};

TEST_F(HostIdentityTest, DefaultRouteInterfaceFromTheRoutingTable)
{
    // The first default row wins ("first of two defaults" gives enp3s0), while no default row, a
    // blank interface field or an empty file all fall back to "eth0".
    const struct
    {
        const char* name;
        std::string content;
        const char* expected;
    } cases[] = {
        {"default over wlan0", std::string(Header) + route("eth1", "0000A8C0") + route("wlan0", "00000000"), "wlan0"},
        {"first of two defaults", std::string(Header) + route("enp3s0", "00000000") + route("wlan0", "00000000"),
         "enp3s0"},
        {"no default route", std::string(Header) + route("eth1", "0000A8C0"), "eth0"},
        {"empty first field", std::string(Header) + " \t00000000\t0\n", "eth0"},
        {"empty table", "", "eth0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, NetworkAddressInformation::getDefaultRouteInterface(routeFile(c.content)));
    }
    // A path that does not exist also gives the fallback rather than an error.
    EXPECT_EQ("eth0", NetworkAddressInformation::getDefaultRouteInterface((m_dir / "missing").string()));
}

TEST_F(HostIdentityTest, AddressesOfTheDefaultRouteInterface)
{
    // if_nametoindex returns 0 when no interface has that name, so such hosts skip the test
    // instead of failing it.
    if (::if_nametoindex("lo") == 0)
    {
        GTEST_SKIP() << "no loopback interface";
    }
    const std::string routes = routeFile(std::string(Header) + route("lo", "00000000"));
    EXPECT_EQ("127.0.0.1", NetworkAddressInformation::getIpAddress(routes));
    EXPECT_EQ("00-00-00-00-00-00", NetworkAddressInformation::getMac(routes));
}

TEST_F(HostIdentityTest, UnknownOrOverlongInterfaceGivesTheDefaults)
{
    // A name no interface has, and one of 40 characters that is longer than any interface name can
    // be, must both yield the fallback address and MAC.
    for (const std::string& iface : {std::string("nosuch9"), std::string(40, 'x')})
    {
        SCOPED_TRACE(iface);
        const std::string routes = routeFile(std::string(Header) + route(iface, "00000000"));
        EXPECT_EQ("0.0.0.0", NetworkAddressInformation::getIpAddress(routes));
        EXPECT_EQ("AA-BB-CC-DD-EE-FF", NetworkAddressInformation::getMac(routes));
    }
}

TEST_F(HostIdentityTest, HostNameIsTheMachinesName)
{
    char name[256] = {0};
    // Passing size minus one keeps the zeroed last byte as a terminator, since gethostname need
    // not terminate a truncated name.
    ASSERT_EQ(0, ::gethostname(name, sizeof(name) - 1));
    EXPECT_EQ(std::string(name), NetworkAddressInformation::getHostName());
}

TEST(GenerateUuidTest, RandomVersion4Texts)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i)
    {
        const std::string uuid = generateUuid();
        ASSERT_EQ(36u, uuid.size()) << uuid;
        for (std::size_t at = 0; at < uuid.size(); ++at)
        {
            // Positions 8, 13, 18 and 23 are the hyphens of the 8-4-4-4-12 layout; every other
            // character must be lowercase hex.
            if (at == 8 || at == 13 || at == 18 || at == 23)
            {
                EXPECT_EQ('-', uuid[at]) << uuid;
            }
            else
            {
                EXPECT_NE(std::string::npos, std::string("0123456789abcdef").find(uuid[at])) << uuid;
            }
        }
        // Index 14 holds the version digit and index 19 the variant digit, which for random RFC
        // 4122 UUIDs is one of 8, 9, a or b.
        EXPECT_EQ('4', uuid[14]) << uuid;
        EXPECT_NE(std::string::npos, std::string("89ab").find(uuid[19])) << uuid;
        seen.insert(uuid);
    }
    // Twenty entries in the set means no value repeated across the twenty calls.
    EXPECT_EQ(20u, seen.size());
}

} // namespace
} // namespace sco
} // namespace zarn
