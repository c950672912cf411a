#pragma once

#include <string>

namespace zarn {
namespace sco {

// Bytes from a device or peer made fit for one log line: CR and LF written as
// \r and \n, so that received data cannot start a line of its own.
std::string logText(const std::string& bytes);

// Text a network peer sent, for one log line: CR and LF as logText writes
// them, every other control byte (below 0x20, DEL) as \xNN, so that a peer
// can neither forge a line nor send escape sequences to a terminal.
std::string peerLogText(const std::string& bytes);

} // namespace sco
} // namespace zarn
