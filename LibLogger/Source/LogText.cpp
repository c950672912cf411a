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

// The escapes of peerLogText for bytes[from...], appended to text; a TAB is
// kept as it is when asked.
void appendEscaped(std::string& text, const std::string& bytes, std::size_t from, bool keepTab)
{
    std::size_t i = from;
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
            if ((keepTab && byte == '\t') || !appendAsciiEscape(text, byte, true))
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
}

// The first byte of the text that the log writer escapes; npos when none.
std::size_t firstToEscape(const std::string& bytes)
{
    std::size_t i = 0;
    while (i < bytes.size())
    {
        const unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x7f)
        {
            ++i;
            continue;
        }
        if (byte == '\t')
        {
            ++i;
            continue;
        }
        if (byte < 0x80)
        {
            return i;
        }
        uint32_t codePoint = 0;
        const std::size_t length = utf8Sequence(bytes, i, codePoint);
        if (length == 0 || isLineControl(codePoint))
        {
            return i;
        }
        i += length;
    }
    return std::string::npos;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the escape that starts at `at` (0 when none does there).
std::size_t escapeLength(const std::string& text, std::size_t at)
{
    if (at + 1 >= text.size() || text[at] != '\\')
    {
        return 0;
    }
    const char kind = text[at + 1];
    if (kind == 'r' || kind == 'n')
    {
        return 2;
    }
    const std::size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : 0;
    if (digits == 0 || at + 2 + digits > text.size())
    {
        return 0;
    }
    for (std::size_t k = 0; k < digits; ++k)
    {
        if (!isHexDigit(text[at + 2 + k]))
        {
            return 0;
        }
    }
    return 2 + digits;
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
    appendEscaped(text, bytes, 0, false);
    return text;
}

void makeOneLogLine(std::string& text)
{
    const std::size_t first = firstToEscape(text);
    if (first == std::string::npos)
    {
        return;
    }
    std::string line;
    line.reserve(text.size() + 16);
    line.append(text, 0, first);
    appendEscaped(line, text, first, true);
    text.swap(line);
}

std::size_t logLineCut(const std::string& text, std::size_t limit)
{
    if (limit >= text.size())
    {
        return text.size();
    }
    std::size_t cut = limit;
    // Back to the lead byte of a UTF-8 sequence the limit falls in.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    {
        --cut;
    }
    // Back to the start of an escape the cut falls in (the longest is 6).
    for (std::size_t back = 1; back < 6 && back <= cut; ++back)
    {
        if (escapeLength(text, cut - back) > back)
        {
            return cut - back;
        }
    }
    return cut;
}

} // namespace sco
} // namespace zarn
