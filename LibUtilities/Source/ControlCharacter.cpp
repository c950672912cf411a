#include "LibUtilities/Source/ControlCharacter.h"

#include <algorithm>

namespace zarn {
namespace sco {

bool hasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), isControlCharacter);
}

bool hasControlCharacterInUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const unsigned char after = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        // C1 is C2 80..C2 9F; U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (isControlCharacter(text[i]) || (c == 0xC2 && next >= 0x80 && next <= 0x9F) ||
            (c == 0xE2 && next == 0x80 && (after == 0xA8 || after == 0xA9)))
        {
            return true;
        }
    }
    return false;
}

} // namespace sco
} // namespace zarn
