#include "LibLogger/Source/LogText.h"

#include <cstdint>

#include "LibUtilities/Source/ControlCharacter.h"

namespace zarn {
namespace sco {

namespace {

const char kDigits[] = "0123456789abcdef";

void appendHex(std::string& text, uint32_t value, int digits)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    {
        text += kDigits[(value >> shift) & 0x0f];
    }
}

// CR and LF as \r and \n, other ASCII controls as \xNN when asked for.
bool appendAsciiEscape(std::string& text, unsigned char byte, bool everyControlByte)
{
    if (byte == '\r')
    {
        text += "\\r";
    }
    else if (byte == '\n')
    {
        text += "\\n";
    }
    else if (everyControlByte && isControlCharacter(static_cast<char>(byte)))
    {
        text += "\\x";
        appendHex(text, byte, 2);
    }
    else
    {
        return false;
    }
    return true;
}

} // namespace

std::string logText(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes)
    {
        if (!appendAsciiEscape(text, static_cast<unsigned char>(c), false))
        {
            text += c;
        }
    }
    return text;
}

std::string peerLogText(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size())
    {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        uint32_t codePoint = 0;
        const std::size_t length = utf8Sequence(bytes, i, codePoint);
        if (length == 0)
        {
            // Not UTF-8: a reader taking the log as Latin-1 would see 0x85 as NEL.
            text += "\\x";
            appendHex(text, byte, 2);
            ++i;
        }
        else if (length == 1)
        {
            if (!appendAsciiEscape(text, byte, true))
            {
                text += bytes[i];
            }
            ++i;
        }
        else
        {
            if (isLineControl(codePoint))
            {
                text += "\\u";
                appendHex(text, codePoint, 4);
            }
            else
            {
                text.append(bytes, i, length);
            }
            i += length;
        }
    }
    return text;
}

} // namespace sco
} // namespace zarn
