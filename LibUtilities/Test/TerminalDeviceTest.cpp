/*
 * Tests the checks that let only serial lines and pseudo-terminals through. isSerialDevice judges
 * a name together with the target it resolves to, and isTerminalDevicePath judges a real path on
 * disk. openTerminalDevice opens only a path that passes and sets it raw. isTerminalDescriptor
 * judges an open descriptor.
 */
#include "LibUtilities/Source/TerminalDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibUtilities/Test/PseudoTerminal.h"

namespace zarn {
namespace sco {
namespace {

// The judgement of a name and the target its links lead to.
TEST(TerminalDeviceTest, OnlySerialLinesAndPseudoTerminalsPass)
{
    // resolved stands for where the links of path lead, and the verdict follows it. /dev/scale0
    // passes when it leads to /dev/ttyUSB1 and fails when it leads to /dev/null, and /dev/ttyS0
    // fails when it leads to /dev/console. Also refused are a prefix with no number, trailing or
    // control characters, dot-dot parts, doubled slashes, relative names and names outside /dev.
    const struct
    {
        std::string path;
        std::string resolved; // empty: the path itself
        bool allowed;
    } cases[] = {
        {"/dev/ttyS0", "", true},
        {"/dev/ttyUSB0", "", true},
        {"/dev/ttyACM0", "", true},
        {"/dev/ttyAMA0", "", true},
        {"/dev/ttymxc2", "", true},
        {"/dev/pts/7", "", true},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/ttyUSB0", true},
        {"/dev/scale0", "/dev/ttyUSB1", true},
        {"/dev/tty", "", false},
        {"/dev/console", "", false},
        {"/dev/ttyprintk", "", false},
        {"/dev/null", "", false},
        {"/dev/scale0", "/dev/null", false},
        {"/dev/serial/by-id/usb-x", "/dev/tty1", false},
        {"/dev/ttyS0", "/dev/console", false},
        {"/dev/ptmx", "", false},
        {"/dev/pts/ptmx", "", false},
        {"/dev/watchdog", "", false},
        {"/dev/sda", "", false},
        {"/dev/ttyS", "", false},
        {"/dev/ttyUSB0x", "", false},
        {"/dev/ttySCO-no-such-scale", "", false},
        {"/dev/tty/../sda", "", false},
        {"/dev/pts/", "", false},
        {"/dev/pts/1/x", "", false},
        {"/dev/serial/", "", false},
        {"/dev/ttyS0 ", "", false},
        {"/dev/tty\x01", "", false},
        {"/dev//ttyS0", "", false},
        {"/tmp/ttyS0", "", false},
        {"ttyS0", "", false},
        {"", "", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.allowed, isSerialDevice(c.path, c.resolved.empty() ? c.path : c.resolved))
            << c.path << " -> " << c.resolved;
    }
    // Both checks refuse /dev/tty followed by any number from 0 to 63.
    for (int console = 0; console < 64; ++console)
    {
        const std::string path = "/dev/tty" + std::to_string(console);
        EXPECT_FALSE(isSerialDevice(path, path)) << path;
        EXPECT_FALSE(isTerminalDevicePath(path)) << path;
    }
    for (const char* path : {"/dev/tty", "/dev/console", "/dev/null", "/dev/ttyS0\n"})
    {
        EXPECT_FALSE(isTerminalDevicePath(path)) << path;
    }
    // Both an overlong name and a name with an embedded zero byte are refused. The string of 15
    // bytes keeps the text that follows the zero.
    EXPECT_FALSE(isTerminalDevicePath("/dev/tty" + std::string(300, 'S')));
    EXPECT_FALSE(isTerminalDevicePath(std::string("/dev/ttyS0\0/sda", 15)));
}

// Real files: links are judged by their target, and a refused name is not
// opened.
TEST(TerminalDeviceTest, LinksAreJudgedByTheirTarget)
{
    // The temporary directory holds a plain file, a FIFO, a link to the pty and a link to
    // /dev/null, so each kind is judged as a real file.
    test::PseudoTerminal pty;
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("sco-tty-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    const std::string plain = (dir / "plain").string();
    std::ofstream(plain) << "x";
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string toPty = (dir / "scale0").string();
    boost::filesystem::create_symlink(pty.path(), toPty);
    const std::string toNull = (dir / "scale1").string();
    boost::filesystem::create_symlink("/dev/null", toNull);
    const struct
    {
        std::string path;
        bool allowed;
    } cases[] = {{pty.path(), true}, {toPty, true}, {plain, false}, {fifo, false}, {toNull, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // The path is followed on disk: scale0, which leads to the pty, passes, while scale1,
        // which leads to /dev/null, fails.
        EXPECT_EQ(c.allowed, isTerminalDevicePath(c.path));
        std::string reason;
        const int fd = openTerminalDevice(c.path, reason);
        if (c.allowed)
        {
            ASSERT_GE(fd, 0) << reason;
            // Raw only once it is known to be a serial line.
            struct termios settings;
            ASSERT_EQ(0, ::tcgetattr(fd, &settings));
            // The opened line must have canonical mode, echo and signal characters off, and no
            // CR-to-NL mapping on input.
            EXPECT_EQ(0u, settings.c_lflag & (ICANON | ECHO | ISIG));
            EXPECT_EQ(0u, settings.c_iflag & ICRNL);
            ::close(fd);
        }
        else
        {
            EXPECT_EQ(-1, fd);
            // A refused path gives -1 and exactly this reason text.
            EXPECT_EQ("not a terminal device", reason);
        }
    }
    boost::system::error_code ignored;
    // The error-code overload keeps a failed cleanup from throwing and failing the test.
    boost::filesystem::remove_all(dir, ignored);
}

TEST(TerminalDeviceTest, OnlyATerminalDescriptorPasses)
{
    test::PseudoTerminal pty;
    const int terminal = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    EXPECT_TRUE(isTerminalDescriptor(terminal));
    ::close(terminal);

    const int null = ::open("/dev/null", O_RDWR);
    ASSERT_GE(null, 0);
    EXPECT_FALSE(isTerminalDescriptor(null));
    ::close(null);
    // -1 is no open descriptor, so the check is false.
    EXPECT_FALSE(isTerminalDescriptor(-1));
}

} // namespace
} // namespace sco
} // namespace zarn
