#pragma once

#include <string>

namespace zarn {
namespace sco {

// Byte conversions for log lines.
class ByteArrayConversionHelperFunctions
{
public:
    // Two lower-case hexadecimal digits per byte, no separator: "\x0d\x0a\xff" -> "0d0aff".
    static std::string hexToString(std::string bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        text.reserve(bytes.size() * 2);
        for (const char c : bytes)
        {
            const unsigned char value = static_cast<unsigned char>(c);
            text.push_back(digits[value >> 4]);
            text.push_back(digits[value & 0x0f]);
        }
        return text;
    }
};

} // namespace sco
} // namespace zarn
