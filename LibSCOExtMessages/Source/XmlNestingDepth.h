#pragma once

#include <cstddef>
#include <string>

namespace zarn {
namespace sco {
namespace pos {

// How deep the XML reader would nest elements while parsing `text`, counted
// before parsing because the reader, the property tree built from it and the
// writer all recurse once per level: a hostile document must be refused before
// it can exhaust the stack.
//
// Walks the text with the same lexical rules as the reader (comments, CDATA,
// processing instructions, DOCTYPE, quoted attribute values; the text ends at
// the first NUL) and stops where the reader would stop with an error. Returns
// the deepest level reached, or a value above `limit` as soon as that is
// exceeded.
std::size_t xmlNestingDepth(const std::string& text, std::size_t limit);

} // namespace pos
} // namespace sco
} // namespace zarn
