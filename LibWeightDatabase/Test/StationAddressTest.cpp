/*
 * Checks that `allowedPeers` splits a configured list at '|' and keeps each entry unchanged, and
 * that a blank setting yields loopback plus the subnets of the station's own IPv4 interfaces. Each
 * result is checked through AllowedPeers.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

#include "LibUtilities/Source/Network/AllowedPeers.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/StationAddress.h"

namespace zarn {
namespace sco {
namespace {

using weightDatabase::StationAddress::allowedPeers;
using weightDatabase::StationAddress::interfaceAddresses;

TEST(StationAddressTest, ConfiguredClientsAreTakenAsTheyStand)
{
    const std::vector<std::string> peers = allowedPeers("10.1.2.0/24|192.168.7.9");
    EXPECT_EQ((std::vector<std::string>{"10.1.2.0/24", "192.168.7.9"}), peers);
    const AllowedPeers allowed(peers);
    EXPECT_TRUE(allowed.isAllowed(boost::asio::ip::make_address("10.1.2.200")));
    EXPECT_FALSE(allowed.isAllowed(boost::asio::ip::make_address("127.0.0.1")));
}

// Empty: loopback and every subnet of the station's own IPv4 addresses.
TEST(StationAddressTest, AnEmptyListAdmitsLoopbackAndTheOwnSubnets)
{
    // A value that is only whitespace counts as empty.
    const AllowedPeers allowed(allowedPeers("  "));
    EXPECT_TRUE(allowed.isAllowed(boost::asio::ip::make_address("127.0.0.2")));
    EXPECT_TRUE(allowed.isAllowed(boost::asio::ip::make_address("::1")));
    for (const std::string& own : interfaceAddresses())
    {
        const boost::asio::ip::address address = boost::asio::ip::make_address(own);
        if (address.is_v4())
        {
            EXPECT_TRUE(allowed.isAllowed(address)) << own;
        }
    }
    // A public address is on no subnet of a test machine's interfaces.
    const std::vector<std::string> own = interfaceAddresses();
    // The check is skipped on a machine that actually owns this address, because that address
    // would then be admitted.
    if (std::find(own.begin(), own.end(), "203.0.113.77") == own.end())
    {
        EXPECT_FALSE(allowed.isAllowed(boost::asio::ip::make_address("203.0.113.77")));
    }
}

} // namespace
} // namespace sco
} // namespace zarn
