#pragma once

#include <string>

namespace zarn {
namespace sco {

// Replaces the file's content so that a crash at any moment leaves either the
// old or the new content whole: written to "<path>.tmp", synced, renamed over
// the file, and the folder synced so that the rename lasts. A link is kept and
// the file it names replaced; an existing file keeps its permissions. False
// (and no temporary file left) when any step fails, or when the file exists
// but is no regular file or may not be written; the file is then unchanged.
// In a folder that may not be written, a file that may is rewritten in place.
bool writeFileSafely(const std::string& path, const std::string& content);

// Removes the temporary file that a write of writeFileSafely cut short (by a
// crash or a quick end of the process) left beside the file, or beside the
// file its link names; the file itself is whole.
void removeLeftTemporary(const std::string& path);

} // namespace sco
} // namespace zarn
