/*
 * Turns raw bytes, error codes and padded text into the strings the links log and pass on. Each
 * function is a pure conversion with no shared state.
 */
#include "LibUtilities/Source/Network/NetworkText.h"

namespace zarn {
namespace sco {

std::string NetworkText::hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes)
    {
        // High nibble first, so byte 0x0d gives digits[0] then digits[13], "0d". Iterating as
        // unsigned char keeps both indices within 0..15 for bytes above 0x7f.
        text += digits[c >> 4];
        text += digits[c & 0x0F];
    }
    return text;
}

std::string NetworkText::errorCode(const boost::system::error_code& error)
{
    return std::string(error.category().name()) + ":" + std::to_string(error.value());
}

std::string NetworkText::trimmed(const std::string& text)
{
    static const char* const whiteSpace = " \t\n\v\f\r";
    const std::string::size_type first = text.find_first_not_of(whiteSpace);
    // Empty or all-blank input returns empty text.
    if (first == std::string::npos)
    {
        return std::string();
    }
    const std::string::size_type last = text.find_last_not_of(whiteSpace);
    return text.substr(first, last - first + 1);
}

} // namespace sco
} // namespace zarn
