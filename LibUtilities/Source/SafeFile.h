#pragma once

#include <string>

namespace zarn {
namespace sco {

// Replaces the file's content so that a crash at any moment leaves either the
// old or the new content whole: written to "<path>.tmp", synced, renamed over
// the file, and the folder synced so that the rename lasts. False (and no
// temporary file left) when any step fails; the file is then unchanged.
bool writeFileSafely(const std::string& path, const std::string& content);

} // namespace sco
} // namespace zarn
