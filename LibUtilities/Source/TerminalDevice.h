#pragma once

#include <string>

namespace zarn {
namespace sco {

// Serial device names come from configuration files and from the POS. Only
// serial lines may be opened: serial-driver devices (/dev/ttyS*, ttyUSB*,
// ttyACM*, ...), /dev/serial/... and pseudo-terminals, or links to one of
// them. Never the controlling terminal, the console, a virtual console, a
// disk, a watchdog or any other file.

// The judgement on its own: `path` as given, `resolved` where its links lead
// (the path itself when it does not exist).
bool isSerialDevice(const std::string& path, const std::string& resolved);

// Resolves the links of `path` and judges the target; opens nothing.
bool isTerminalDevicePath(const std::string& path);

// A terminal descriptor.
bool isTerminalDescriptor(int fd);

// Opens a serial line through the checks above: the name and its target are
// judged before the open, the descriptor after it, and only then is the line
// set to raw mode. Returns the descriptor, or -1 with the reason.
int openTerminalDevice(const std::string& path, std::string& reason);

} // namespace sco
} // namespace zarn
