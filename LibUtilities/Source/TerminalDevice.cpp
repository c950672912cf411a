#include "LibUtilities/Source/TerminalDevice.h"

#include <unistd.h>

namespace zarn {
namespace sco {

namespace {
bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}
} // namespace

bool isTerminalDevicePath(const std::string& path)
{
    if (path.empty() || path.size() > 255 || path.find("..") != std::string::npos || path.find("//") != std::string::npos ||
        path.find("/./") != std::string::npos || path.back() == '/')
    {
        return false;
    }
    for (char c : path)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x21 || u == 0x7f)
        {
            return false;
        }
    }
    const bool tty = startsWith(path, "/dev/tty") && path.find('/', 5) == std::string::npos;
    const bool pts = startsWith(path, "/dev/pts/") && path.size() > 9 && path.find('/', 9) == std::string::npos;
    const bool serial = startsWith(path, "/dev/serial/") && path.size() > 12;
    return tty || pts || serial;
}

bool isTerminalDescriptor(int fd)
{
    return fd >= 0 && ::isatty(fd) == 1;
}

} // namespace sco
} // namespace zarn
