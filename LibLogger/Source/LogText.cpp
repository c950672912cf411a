#include "LibLogger/Source/LogText.h"

#include "LibUtilities/Source/ControlCharacter.h"

namespace zarn {
namespace sco {

namespace {

std::string escaped(const std::string& bytes, bool everyControlByte)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\r')
        {
            text += "\\r";
        }
        else if (c == '\n')
        {
            text += "\\n";
        }
        else if (everyControlByte && isControlCharacter(c))
        {
            text += "\\x";
            text += digits[byte >> 4];
            text += digits[byte & 0x0f];
        }
        else
        {
            text += c;
        }
    }
    return text;
}

} // namespace

std::string logText(const std::string& bytes)
{
    return escaped(bytes, false);
}

std::string peerLogText(const std::string& bytes)
{
    return escaped(bytes, true);
}

} // namespace sco
} // namespace zarn
