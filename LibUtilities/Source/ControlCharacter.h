#pragma once

#include <cstddef>
#include <cstdint>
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

// The length of the well-formed UTF-8 sequence at `at` (1 for ASCII), with its
// code point; 0 when the bytes there are not one.
std::size_t utf8Sequence(const std::string& text, std::size_t at, uint32_t& codePoint);

// C0, DEL, the C1 controls (U+0080 to U+009F) and the line and paragraph
// separators (U+2028, U+2029): what a reader may take as a line end or control.
bool isLineControl(uint32_t codePoint);

// Whether the text is well-formed UTF-8: no stray or missing continuation
// byte, no overlong form, no surrogate, nothing above U+10FFFF.
bool isValidUtf8(const std::string& text);

// The same, and in UTF-8 text also the C1 controls (U+0080 to U+009F) and the
// line and paragraph separators (U+2028, U+2029), which break a line as well.
// Sees them in their well-formed encoding only: check isValidUtf8 first.
bool hasControlCharacterInUtf8(const std::string& text);

} // namespace sco
} // namespace zarn
