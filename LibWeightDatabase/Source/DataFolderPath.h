#pragma once

#include <string>

namespace zarn {
namespace sco {

// A configured database path as a path of the data folder: relative paths
// are taken from that folder whatever the working directory, and a leading
// "../dat/" names the folder itself. Absolute paths stay as they are.
std::string pathInDataFolder(const std::string& dataFolder, const std::string& configured);

} // namespace sco
} // namespace zarn
