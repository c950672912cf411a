#pragma once

#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace zarn {
namespace sco {

// The peers a server talks to. An empty list admits loopback peers only, so a
// server whose owner configured nothing is not reachable from the network.
// An entry is an IPv4 or IPv6 address or a CIDR block ("192.168.1.0/24");
// other entries are logged and left out.
class AllowedPeers
{
public:
    AllowedPeers();
    explicit AllowedPeers(const std::vector<std::string>& addresses);

    bool isAllowed(const boost::asio::ip::address& peer) const;
    bool isLoopbackOnly() const;

private:
    static boost::asio::ip::address normalise(const boost::asio::ip::address& address);

    struct Block
    {
        boost::asio::ip::address network;
        unsigned prefixLength;
    };
    static bool inBlock(const boost::asio::ip::address& address, const Block& block);

    std::vector<boost::asio::ip::address> m_addresses;
    std::vector<Block> m_blocks;
    bool m_loopbackOnly;
};

} // namespace sco
} // namespace zarn
