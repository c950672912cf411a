/*
 * Checks which peers AllowedPeers admits for IPv4 and IPv6 blocks, a single address and unreadable
 * entries, and for a default-constructed instance.
 */
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Source/Network/AllowedPeers.h"

namespace zarn {
namespace sco {
namespace {

bool allows(const AllowedPeers& peers, const char* address)
{
    return peers.isAllowed(boost::asio::ip::make_address(address));
}

TEST(AllowedPeersTest, AddressesAndBlocks)
{
    test::ScopedLogDirectory logs;
    const AllowedPeers peers({"192.168.10.0/24", " 10.1.2.3 ", "fd00::/8", "10.0.0.0/33", "1.2.3.4/x", "0.0.0.0/0x"});
    struct Case
    {
        const char* address;
        bool allowed;
    };
    // The IPv4-mapped IPv6 address is matched against the IPv4 block.
    const std::vector<Case> cases = {
        {"192.168.10.1", true},  {"192.168.10.255", true}, {"192.168.11.1", false}, {"10.1.2.3", true},
        {"10.1.2.4", false},     {"127.0.0.1", false},     {"fd12::1", true},       {"fe80::1", false},
        {"::ffff:192.168.10.7", true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.allowed, allows(peers, c.address)) << c.address;
    }
    EXPECT_NE(std::string::npos, logs.text().find("'10.0.0.0/33'"));
    EXPECT_NE(std::string::npos, logs.text().find("'1.2.3.4/x'"));

    const AllowedPeers everyone({"0.0.0.0/0"});
    EXPECT_TRUE(allows(everyone, "8.8.8.8"));
    EXPECT_FALSE(allows(everyone, "::2")) << "an IPv4 block admits no IPv6 peer";

    const AllowedPeers loopback;
    EXPECT_TRUE(allows(loopback, "127.0.0.2"));
    EXPECT_FALSE(allows(loopback, "192.168.10.1"));
}

} // namespace
} // namespace sco
} // namespace zarn
