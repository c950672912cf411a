#include "LibUtilities/Source/Network/AllowedPeers.h"

#include <algorithm>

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
        const boost::asio::ip::address address =
            boost::asio::ip::make_address(boost::algorithm::trim_copy(text), ec);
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
    return std::find(m_addresses.begin(), m_addresses.end(), address) != m_addresses.end();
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
