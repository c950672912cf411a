#pragma once

#include <string>

namespace zarn {
namespace sco {

// An IPv4 dotted quad or an IPv6 literal, the latter with an optional zone
// ("%eth0", "%2") of 1 to 15 letters, digits, '_', '.' or '-'. A text with
// a NUL is none: the parser would stop there and take a shorter text.
bool isAddressLiteral(const std::string& text);

} // namespace sco
} // namespace zarn
