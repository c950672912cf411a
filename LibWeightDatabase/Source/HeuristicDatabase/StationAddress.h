#pragma once

#include <string>
#include <vector>

namespace zarn {
namespace sco {
namespace weightDatabase {

// Who this station is on the network, and which master addresses are taken.
namespace StationAddress {

// An IPv4 dotted quad, an IPv6 literal or an RFC 1123 host name.
bool isValidAddress(const std::string& address);

// The system host name; "unknown" when it cannot be read.
std::string hostName();

// The first address the host name resolves to (families configured on the
// station only); "unknown" on any failure.
std::string resolveOwnAddress(const std::string& host);

// Every address of the station's interfaces, as text.
std::vector<std::string> interfaceAddresses();

// What a server admits when STORAGE/DATABASE_ALLOWED_CLIENTS is empty:
// loopback and the station's own IPv4 subnets, as CIDR blocks.
std::vector<std::string> defaultAllowedPeers();

// STORAGE/DATABASE_ALLOWED_CLIENTS cut at '|'; the default list when it is empty.
std::vector<std::string> allowedPeers(const std::string& configured);

// True for "127.0.0.1", "localhost", the host name, its resolved address and
// any address of the station's interfaces. Logs the host name and address.
bool namesThisStation(const std::string& address, const char* component);

} // namespace StationAddress

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
