#pragma once

#include <cstddef>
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
// whatever a reader takes for a line end. Log lines quote peers with it where
// it reads better than the writer's rule below (a TAB shown as \x09).
std::string peerLogText(const std::string& bytes);

// What the log writer makes of every entry: escaped as peerLogText escapes,
// but for TAB, which stays, so an entry is one line whatever its text holds.
// Text already escaped (by peerLogText or by this) is left as it is; plain
// text costs one scan and no copy.
void makeOneLogLine(std::string& text);

// Where an entry made one line may be cut to at most `limit` bytes: at or
// before the limit, never inside a UTF-8 sequence or an escape (\r, \n,
// \xNN, \uNNNN), so the cut leaves no byte or escape that reads otherwise.
std::size_t logLineCut(const std::string& text, std::size_t limit);

} // namespace sco
} // namespace zarn
