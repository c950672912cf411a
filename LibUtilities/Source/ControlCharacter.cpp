/*
 * Checks text for characters that would break a line or a record, and checks UTF-8 text for
 * well-formedness. utf8Sequence decodes one sequence at a time, and isValidUtf8 walks the text
 * with it one whole sequence after another. hasControlCharacterInUtf8 does not decode: it scans
 * raw bytes for C0, DEL and the byte patterns of C1 and U+2028 or U+2029.
 */
#include "LibUtilities/Source/ControlCharacter.h"

#include <algorithm>
#include <cstdint>

namespace zarn {
namespace sco {

bool hasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), isControlCharacter);
}

std::size_t utf8Sequence(const std::string& text, std::size_t at, uint32_t& codePoint)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    uint32_t smallest = 0;
    if (lead < 0x80)
    {
        codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        length = 2;
        codePoint = lead & 0x1F;
        smallest = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        length = 3;
        codePoint = lead & 0x0F;
        smallest = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        length = 4;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    }
    else
    {
        return 0; // a continuation byte without a lead, or no UTF-8 lead at all
    }
    // Callers pass an `at` below text.size(), so this cannot underflow; a cut-off sequence such as
    // "\xE2\x80" for a length of 3 returns 0.
    if (text.size() - at < length)
    {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k)
    {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
        {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The smallest bound rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so it
    // fails; surrogates D800 to DFFF fail too.
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    {
        return 0;
    }
    return length;
}

bool isLineControl(uint32_t codePoint)
{
    return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f) || codePoint == 0x2028 ||
           codePoint == 0x2029;
}

bool isValidUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size())
    {
        uint32_t codePoint = 0;
        const std::size_t length = utf8Sequence(text, i, codePoint);
        if (length == 0)
        {
            return false;
        }
        // Stepping over whole sequences means a continuation byte is never read as a lead.
        i += length;
    }
    return true;
}

bool hasControlCharacterInUtf8(const std::string& text)
{
    // In valid UTF-8, C2 and E2 only occur as lead bytes, so this byte scan matches whole
    // characters only.
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Past the end, next and after read as 0, which matches no pattern, so short input needs
        // no bounds check below.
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
