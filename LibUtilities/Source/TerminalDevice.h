#pragma once

#include <string>

namespace zarn {
namespace sco {

// Serial device names come from configuration files and from the POS. Only
// terminal devices may be opened as serial lines: /dev/tty*, /dev/serial/...
// and /dev/pts/*, never a disk, a watchdog or another character device.
bool isTerminalDevicePath(const std::string& path);

// After opening, before any line setting is applied: the descriptor must be a
// terminal (a link under /dev/serial/ may still point elsewhere).
bool isTerminalDescriptor(int fd);

} // namespace sco
} // namespace zarn
