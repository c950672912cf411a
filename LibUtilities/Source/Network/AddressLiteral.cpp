/*
 * Decides whether a text is a numeric IP address: it checks an IPv6 zone suffix itself, then
 * leaves the rest of the parse to Boost.Asio.
 */
#include "LibUtilities/Source/Network/AddressLiteral.h"

#include <cctype>

#include <boost/asio/ip/address.hpp>

namespace zarn {
namespace sco {

namespace {

// An interface name or number.
bool isZone(const std::string& zone)
{
    if (zone.empty() || zone.size() > 15)
    {
        return false;
    }
    for (char c : zone)
    {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-')
        {
            return false;
        }
    }
    return true;
}

} // namespace

bool isAddressLiteral(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
    {
        return false;
    }
    const std::string::size_type percent = text.find('%');
    if (percent != std::string::npos && (text.find(':') > percent || !isZone(text.substr(percent + 1))))
    {
        return false;
    }
    boost::system::error_code ec;
    // make_address reports failure through ec instead of throwing, so any text that does not parse
    // just yields false.
    boost::asio::ip::make_address(text, ec);
    return !ec;
}

} // namespace sco
} // namespace zarn
