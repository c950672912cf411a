#pragma once

#include <string>

namespace zarn {
namespace sco {

// The station's host name and the IPv4 and hardware address of the network
// interface that carries the default route. Nothing is cached; every call reads
// the system afresh, and a failure gives the default text.
class NetworkAddressInformation
{
public:
    enum AddressInformationTypes
    {
        HARDWARE_ADDRESS = 0,
        IP_ADDRESS = 1
    };

    static const char* const RouteFilePath; // "/proc/net/route"

    // "unknown" when the name cannot be read.
    static std::string getHostName();
    // Dotted decimal; "0.0.0.0" when it cannot be read.
    static std::string getIpAddress(const std::string& routeFilePath = RouteFilePath);
    // Six upper-case hexadecimal bytes joined by "-"; "AA-BB-CC-DD-EE-FF" when it cannot be read.
    static std::string getMac(const std::string& routeFilePath = RouteFilePath);

    // The interface of the first default route in the routing table; "eth0"
    // when there is none or the table cannot be read.
    static std::string getDefaultRouteInterface(const std::string& routeFilePath = RouteFilePath);

private:
    static void getNetworkInformation(std::string& text, AddressInformationTypes type,
                                      const std::string& routeFilePath);
};

} // namespace sco
} // namespace zarn
