#pragma once

#include <string>

namespace zarn {
namespace sco {

// A byte below 0x20 (line ends and TAB among them) or DEL: what no name,
// path, row field or log text may carry as it stands.
inline bool isControlCharacter(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

bool hasControlCharacter(const std::string& text);

} // namespace sco
} // namespace zarn
