#pragma once

#include <string>

namespace zarn {
namespace sco {

// Bytes from a device or peer made fit for one log line: CR and LF written as
// \r and \n, so that received data cannot start a line of its own.
std::string logText(const std::string& bytes);

} // namespace sco
} // namespace zarn
