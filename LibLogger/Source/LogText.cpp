#include "LibLogger/Source/LogText.h"

namespace zarn {
namespace sco {

std::string logText(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes)
    {
        if (c == '\r')
        {
            text += "\\r";
        }
        else if (c == '\n')
        {
            text += "\\n";
        }
        else
        {
            text += c;
        }
    }
    return text;
}

} // namespace sco
} // namespace zarn
