/*
 * Helpers that relate a configured address to this station. They validate an address as a literal
 * or host name, and find the station's name, resolved address and interface addresses. They also
 * derive the default allowed-peer list from loopback and the local IPv4 subnets. allowedPeers uses
 * a configured '|'-separated list or falls back to that default. namesThisStation matches an
 * address against loopback, the host name, its resolved address and every interface address.
 */
#include "LibWeightDatabase/Source/HeuristicDatabase/StationAddress.h"

#include <ifaddrs.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Network/AddressLiteral.h"

namespace zarn {
namespace sco {
namespace weightDatabase {
namespace StationAddress {

namespace {

// A host name is at most 253 characters, in dot-separated labels of 1 to 63 letters, digits or
// hyphens, with no label starting or ending in a hyphen. For example, "a..b" fails on its empty
// label, and "host." fails on the empty label after the dot.
bool isHostName(const std::string& name)
{
    if (name.empty() || name.size() > 253)
    {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size())
    {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string::npos ? name.size() : dot;
        const std::size_t length = end - start;
        if (length == 0 || length > 63)
        {
            return false;
        }
        for (std::size_t i = start; i < end; ++i)
        {
            const unsigned char c = static_cast<unsigned char>(name[i]);
            if (!std::isalnum(c) && c != '-')
            {
                return false;
            }
        }
        if (name[start] == '-' || name[end - 1] == '-')
        {
            return false;
        }
        if (dot == std::string::npos)
        {
            // Reaching the last label without a failure means every label passed.
            break;
        }
        start = dot + 1;
    }
    return true;
}

} // namespace

bool isValidAddress(const std::string& address)
{
    if (isAddressLiteral(address))
    {
        return true;
    }
    // Digits and dots only but no valid quad (e.g. 300.1.2.3) is no host name either.
    if (!address.empty() &&
        std::all_of(address.begin(), address.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; }))
    {
        return false;
    }
    return isHostName(address);
}

std::string hostName()
{
    char buffer[1024] = {0};
    // Passing one byte less than the buffer keeps its last zero byte as a terminator, even when
    // the name is truncated.
    if (gethostname(buffer, sizeof(buffer) - 1) != 0)
    {
        // "unknown" is a sentinel; namesThisStation tests resolveOwnAddress's result against it.
        return "unknown";
    }
    return buffer;
}

std::string resolveOwnAddress(const std::string& host)
{
    try
    {
        boost::asio::io_context context;
        boost::asio::ip::tcp::resolver resolver(context);
        boost::system::error_code ec;
        // Only address families configured on the host are asked for, and only the first result is
        // used.
        const auto results = resolver.resolve(host, "", boost::asio::ip::resolver_base::address_configured, ec);
        if (!ec && !results.empty())
        {
            return results.begin()->endpoint().address().to_string();
        }
    }
    catch (const std::exception&)
    {
    }
    return "unknown";
}

std::vector<std::string> interfaceAddresses()
{
    std::vector<std::string> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        return result;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr ||
            (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6))
        {
            continue;
        }
        char text[NI_MAXHOST] = {0};
        // getnameinfo needs the exact structure length for the family.
        const socklen_t length = entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        if (getnameinfo(entry->ifa_addr, length, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) == 0)
        {
            std::string address(text);
            // A link-local IPv6 address carries its interface after '%'.
            const std::size_t percent = address.find('%');
            result.push_back(percent == std::string::npos ? address : address.substr(0, percent));
        }
    }
    freeifaddrs(list);
    return result;
}

std::vector<std::string> defaultAllowedPeers()
{
    std::vector<std::string> result{"127.0.0.0/8", "::1"};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        return result;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || entry->ifa_addr->sa_family != AF_INET)
        {
            continue;
        }
        const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
        unsigned prefix = 0;
        while (prefix < 32 && (mask & (0x80000000u >> prefix)) != 0)
        {
            ++prefix;
        }
        const boost::asio::ip::address_v4 network(address & mask);
        result.push_back(network.to_string() + "/" + std::to_string(prefix));
    }
    freeifaddrs(list);
    return result;
}

std::vector<std::string> allowedPeers(const std::string& configured)
{
    std::vector<std::string> peers;
    if (!boost::algorithm::trim_copy(configured).empty())
    {
        // Entries are taken exactly as split: "a| b" gives " b", and "a||b" gives an empty entry.
        boost::algorithm::split(peers, configured, boost::algorithm::is_any_of("|"));
        return peers;
    }
    return defaultAllowedPeers();
}

bool namesThisStation(const std::string& address, const char* component)
{
    const std::string host = hostName();
    SCO_LOG(component, DEBUG) << "My hostname = " << host;
    const std::string own = resolveOwnAddress(host);
    if (own == "unknown")
    {
        SCO_LOG(component, DEBUG) << "Failed to resolve " << host;
    }
    SCO_LOG(component, DEBUG) << "My ip address = " << own;
    // A textual match is enough here, with no resolving of the given address.
    if (address == "127.0.0.1" || address == "localhost" || address == host || address == own)
    {
        return true;
    }
    const std::vector<std::string> addresses = interfaceAddresses();
    // Otherwise, any address on a local interface names this station, IPv6 ones included.
    return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

} // namespace StationAddress
} // namespace weightDatabase
} // namespace sco
} // namespace zarn
