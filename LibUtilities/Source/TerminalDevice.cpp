/*
 * Decides whether a path names a serial terminal and opens it as a raw line. isTerminalDevicePath
 * and openTerminalDevice first check the path's form, then resolve its links with realpath and
 * require both the given and the resolved path to match a serial device name. openTerminalDevice
 * opens the resolved target, checks that the descriptor is a character device and a tty, and sets
 * raw 8-bit termios, returning the descriptor or -1 with a reason.
 */
#include "LibUtilities/Source/TerminalDevice.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace zarn {
namespace sco {

namespace {
bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool digitsOnly(const std::string& text, std::size_t from)
{
    // An empty tail is refused, so "/dev/ttyS" with no number fails.
    if (from >= text.size())
    {
        return false;
    }
    for (std::size_t i = from; i < text.size(); ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
        {
            return false;
        }
    }
    return true;
}

bool wellFormed(const std::string& path)
{
    if (path.empty() || path.size() > 255 || path.front() != '/' || path.find("..") != std::string::npos ||
        path.find("//") != std::string::npos || path.find("/./") != std::string::npos || path.back() == '/')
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
    return true;
}

// Where the links of `path` lead; empty when it cannot be resolved. A path
// that does not exist stands for itself.
std::string resolve(const std::string& path, bool& exists)
{
    // realpath with a null buffer allocates the result; the deleter frees it on every return.
    std::unique_ptr<char, decltype(&::free)> target(::realpath(path.c_str(), nullptr), &::free);
    if (target)
    {
        exists = true;
        return target.get();
    }
    exists = false;
    struct stat info;
    // errno is read right after realpath fails; ENOENT with lstat also failing means nothing is at
    // the path, not even a link.
    if (errno == ENOENT && ::lstat(path.c_str(), &info) != 0)
    {
        return path;
    }
    // A dangling link or a path that cannot be read.
    return std::string();
}
} // namespace

bool isSerialDevice(const std::string& path, const std::string& resolved)
{
    if (!wellFormed(path) || !wellFormed(resolved))
    {
        return false;
    }
    // 9 is the length of "/dev/pts/", so only numbered entries such as /dev/pts/3 pass.
    if (startsWith(resolved, "/dev/pts/"))
    {
        return digitsOnly(resolved, 9);
    }
    if (startsWith(resolved, "/dev/serial/"))
    {
        return resolved.size() > 12;
    }
    // Serial drivers; /dev/tty, /dev/tty0 .. tty63 (virtual consoles),
    // ttyprintk and the rest are refused.
    static const char* const drivers[] = {"ttyS",   "ttyUSB", "ttyACM", "ttyAMA", "ttymxc", "ttySAC", "ttyO",
                                          "ttyTHS", "ttyMSM", "ttyHS",  "ttyLP",  "ttyPS",  "ttySC",  "ttyXRUSB",
                                          "ttyMFD", "ttyGS",  "ttyRPMSG"};
    if (!startsWith(resolved, "/dev/") || resolved.find('/', 5) != std::string::npos)
    {
        return false;
    }
    const std::string name = resolved.substr(5);
    for (const char* driver : drivers)
    {
        // Every driver is tried in turn: "ttySAC0" fails as "ttyS" followed by "AC0" and passes as
        // "ttySAC" followed by "0".
        if (startsWith(name, driver) && digitsOnly(name, std::strlen(driver)))
        {
            return true;
        }
    }
    return false;
}

bool isTerminalDevicePath(const std::string& path)
{
    if (!wellFormed(path))
    {
        return false;
    }
    bool exists = false;
    const std::string resolved = resolve(path, exists);
    if (!isSerialDevice(path, resolved))
    {
        return false;
    }
    struct stat info;
    // A path with nothing at it yet passes on its name alone; one that exists must be a character
    // device.
    return !exists || (::stat(resolved.c_str(), &info) == 0 && S_ISCHR(info.st_mode));
}

bool isTerminalDescriptor(int fd)
{
    return fd >= 0 && ::isatty(fd) == 1;
}

int openTerminalDevice(const std::string& path, std::string& reason)
{
    if (!wellFormed(path))
    {
        reason = "not a terminal device";
        return -1;
    }
    bool exists = false;
    const std::string resolved = resolve(path, exists);
    if (!isSerialDevice(path, resolved))
    {
        reason = "not a terminal device";
        return -1;
    }
    // The target is opened, not the link: a link changed since the check is
    // not followed.
    const int fd = ::open(resolved.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
    {
        reason = std::string("open: ") + std::strerror(errno);
        return -1;
    }
    struct stat info;
    // fstat and isatty check the opened descriptor itself, so a device swapped in after the path
    // checks is refused.
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || !isTerminalDescriptor(fd))
    {
        ::close(fd);
        reason = "not a terminal";
        return -1;
    }
    // Raw 8-bit line, as a serial port's open sets it.
    struct termios settings;
    if (::tcgetattr(fd, &settings) != 0)
    {
        // The reason is built before close() so that errno still holds the tcgetattr failure.
        reason = std::string("tcgetattr: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // Clears break handling, parity marking, 8th-bit stripping, CR/NL mapping and XON/XOFF on
    // input, so bytes reach the reader unchanged.
    settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // No echo, no line editing and no signal characters: reads return bytes as they come rather
    // than whole lines.
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    // Eight data bits, no parity, receiver on and modem control lines ignored; IGNPAR below drops
    // bytes with framing or parity errors.
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_iflag |= IGNPAR;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
    {
        reason = std::string("tcsetattr: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace sco
} // namespace zarn
