/*
 * The host name comes from Boost.Asio, and every call reads the system afresh. The address queries
 * use an ioctl on a short-lived IPv4 datagram socket, naming the interface found in the routing
 * table file. The caller's text starts as the default and is overwritten only when the socket, the
 * ioctl, the close and the formatting all succeed.
 */
#include "LibUtilities/Source/NetworkAddressInformation.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/asio/ip/host_name.hpp>

namespace zarn {
namespace sco {

const char* const NetworkAddressInformation::RouteFilePath = "/proc/net/route";

std::string NetworkAddressInformation::getHostName()
{
    boost::system::error_code error;
    const std::string name = boost::asio::ip::host_name(error);
    return error ? std::string("unknown") : name;
}

std::string NetworkAddressInformation::getIpAddress(const std::string& routeFilePath)
{
    std::string text = "0.0.0.0";
    getNetworkInformation(text, IP_ADDRESS, routeFilePath);
    return text;
}

std::string NetworkAddressInformation::getMac(const std::string& routeFilePath)
{
    std::string text = "AA-BB-CC-DD-EE-FF";
    getNetworkInformation(text, HARDWARE_ADDRESS, routeFilePath);
    return text;
}

std::string NetworkAddressInformation::getDefaultRouteInterface(const std::string& routeFilePath)
{
    std::ifstream routes(routeFilePath);
    std::string line;
    while (routes && std::getline(routes, line))
    {
        std::vector<std::string> fields;
        // Each whitespace character splits, with empty tokens kept. The first field names the
        // interface and the second the destination in hexadecimal. A destination of 00000000 marks
        // a default route, so the first such line wins.
        boost::algorithm::split(fields, line, boost::algorithm::is_space(), boost::algorithm::token_compress_off);
        if (fields.size() >= 2 && fields[1] == "00000000" && !fields[0].empty())
        {
            return fields[0];
        }
    }
    return "eth0";
}

void NetworkAddressInformation::getNetworkInformation(std::string& text, AddressInformationTypes type,
                                                      const std::string& routeFilePath)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
    {
        return;
    }
    // The table is read only after the socket opened, so a failed socket skips it and leaves the
    // default.
    const std::string interfaceName = getDefaultRouteInterface(routeFilePath);

    struct ifreq request;
    std::memset(&request, 0, sizeof(request));
    // Interface names hold at most IFNAMSIZ - 1 characters; the record stays terminated.
    std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);

    // SIOCGIFADDR fills ifr_addr with the interface's IPv4 address, and SIOCGIFHWADDR fills
    // ifr_hwaddr with its hardware address.
    const unsigned long query = type == IP_ADDRESS ? SIOCGIFADDR : SIOCGIFHWADDR;
    const bool queried = ::ioctl(fd, query, &request) == 0;
    // The socket is closed before the result is used, and a failed close also keeps the default
    // text.
    const bool closed = ::close(fd) == 0;
    if (!queried || !closed)
    {
        return;
    }

    if (type == IP_ADDRESS)
    {
        struct sockaddr_in address;
        // The address family of the ifreq record holds a sockaddr_in for an IPv4 query, so it is
        // copied out as one before inet_ntop reads the address.
        std::memcpy(&address, &request.ifr_addr, sizeof(address));
        char buffer[INET_ADDRSTRLEN] = {0};
        if (::inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof(buffer)) != nullptr)
        {
            text = buffer;
        }
    }
    else
    {
        // Six bytes at two hexadecimal digits each plus five dashes make 17 characters, and the
        // terminator fills the 18th.
        char buffer[18] = {0};
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
        std::snprintf(buffer, sizeof(buffer), "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X", bytes[0], bytes[1], bytes[2], bytes[3],
                      bytes[4], bytes[5]);
        text = buffer;
    }
}

} // namespace sco
} // namespace zarn
