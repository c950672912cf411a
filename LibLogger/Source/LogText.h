#pragma once

#include <string>

namespace zarn {
namespace sco {

// Bytes from a device made fit for one log line: CR and LF written as
// \r and \n, so that received data cannot start a line of its own.
std::string logText(const std::string& bytes);

// Text a peer sent (a network peer, the POS, a master), for any log: CR and LF
// as logText writes them, every other control byte (below 0x20, DEL) and every
// byte that is not part of well-formed UTF-8 as \xNN, the C1 controls and the
// line and paragraph separators as \uNNNN; other UTF-8 text stays as it is.
// So a peer can neither forge a line nor send escape sequences to a terminal,
// whatever a reader takes for a line end. Every log line quoting a peer uses it.
std::string peerLogText(const std::string& bytes);

} // namespace sco
} // namespace zarn
