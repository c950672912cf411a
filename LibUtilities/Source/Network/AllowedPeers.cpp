/*
 * Holds a server's admission list. The constructor parses each configured text into either a
 * single address or a CIDR block, and isAllowed checks a peer against both. Addresses are
 * normalised on both sides, so an IPv4-mapped IPv6 peer compares as plain IPv4. With no texts at
 * all, only loopback peers pass; a non-empty list whose entries all fail to parse admits no peer.
 */
#include "LibUtilities/Source/Network/AllowedPeers.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <boost/algorithm/string/trim.hpp>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

AllowedPeers::AllowedPeers() : m_loopbackOnly(true)
{
}

AllowedPeers::AllowedPeers(const std::vector<std::string>& addresses) : m_loopbackOnly(addresses.empty())
{
    for (const std::string& text : addresses)
    {
        boost::system::error_code ec;
        // Surrounding whitespace is trimmed before parsing, while the log line shows the text as
        // it was given.
        const std::string entry = boost::algorithm::trim_copy(text);
        const std::size_t slash = entry.find('/');
        if (slash != std::string::npos)
        {
            const boost::asio::ip::address network = boost::asio::ip::make_address(entry.substr(0, slash), ec);
            const std::string prefix = entry.substr(slash + 1);
            const unsigned maxPrefix = network.is_v4() ? 32u : 128u;
            // The length and digit checks run before stoul, so stoul never sees an empty, signed
            // or overlong text; "/abc" and "/1234" are refused.
            if (ec || prefix.empty() || prefix.size() > 3 ||
                prefix.find_first_not_of("0123456789") != std::string::npos ||
                static_cast<unsigned>(std::stoul(prefix)) > maxPrefix)
            {
                SCO_LOG("AllowedPeers", ERROR) << "Ignoring allowed peer that is not an IP address: '" << text << "'";
                continue;
            }
            m_blocks.push_back(Block{normalise(network), static_cast<unsigned>(std::stoul(prefix))});
            continue;
        }
        const boost::asio::ip::address address = boost::asio::ip::make_address(entry, ec);
        if (ec)
        {
            SCO_LOG("AllowedPeers", ERROR) << "Ignoring allowed peer that is not an IP address: '" << text << "'";
            continue;
        }
        m_addresses.push_back(normalise(address));
    }
}

bool AllowedPeers::isAllowed(const boost::asio::ip::address& peer) const
{
    const boost::asio::ip::address address = normalise(peer);
    if (m_loopbackOnly)
    {
        return address.is_loopback();
    }
    if (std::find(m_addresses.begin(), m_addresses.end(), address) != m_addresses.end())
    {
        return true;
    }
    for (const Block& block : m_blocks)
    {
        if (inBlock(address, block))
        {
            return true;
        }
    }
    return false;
}

bool AllowedPeers::inBlock(const boost::asio::ip::address& address, const Block& block)
{
    // Different families never match, so an IPv4 peer is never inside an IPv6 block, and the
    // reverse.
    if (address.is_v4() != block.network.is_v4())
    {
        return false;
    }
    if (address.is_v4())
    {
        // A zero prefix uses mask 0 directly, because shifting a 32-bit value by 32 is undefined.
        // A /24 prefix gives the mask 0xFFFFFF00.
        const uint32_t mask = block.prefixLength == 0 ? 0u : 0xFFFFFFFFu << (32 - block.prefixLength);
        return (address.to_v4().to_uint() & mask) == (block.network.to_v4().to_uint() & mask);
    }
    const auto a = address.to_v6().to_bytes();
    const auto b = block.network.to_v6().to_bytes();
    unsigned bits = block.prefixLength;
    // Compares whole bytes while at least 8 prefix bits remain, then masks the last partial byte:
    // for /20, bytes 0 and 1 compare in full and byte 2 under 0xF0.
    for (std::size_t i = 0; i < a.size() && bits > 0; ++i)
    {
        const unsigned take = bits >= 8 ? 8 : bits;
        const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - take));
        if ((a[i] & mask) != (b[i] & mask))
        {
            return false;
        }
        bits -= take;
    }
    return true;
}

bool AllowedPeers::isLoopbackOnly() const
{
    return m_loopbackOnly;
}

boost::asio::ip::address AllowedPeers::normalise(const boost::asio::ip::address& address)
{
    // An IPv4 peer on a dual-stack socket shows as ::ffff:a.b.c.d.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
    {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

} // namespace sco
} // namespace zarn
