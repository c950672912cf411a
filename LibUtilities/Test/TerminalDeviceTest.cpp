#include "LibUtilities/Source/TerminalDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LibUtilities/Test/PseudoTerminal.h"

namespace zarn {
namespace sco {
namespace {

TEST(TerminalDeviceTest, OnlyTerminalNamesUnderDevPass)
{
    const struct
    {
        const char* path;
        bool allowed;
    } cases[] = {
        {"/dev/ttyS0", true},
        {"/dev/ttyUSB1", true},
        {"/dev/ttyACM0", true},
        {"/dev/pts/7", true},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", true},
        {"/dev/null", false},
        {"/dev/watchdog", false},
        {"/dev/sda", false},
        {"/dev/tty/../sda", false},
        {"/dev/pts/", false},
        {"/dev/pts/1/x", false},
        {"/dev/serial/", false},
        {"/dev/ttyS0 ", false},
        {"/dev/tty\x01", false},
        {"/dev//ttyS0", false},
        {"/tmp/ttyS0", false},
        {"ttyS0", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.allowed, isTerminalDevicePath(c.path)) << c.path;
    }
    EXPECT_FALSE(isTerminalDevicePath("/dev/tty" + std::string(300, 'S')));
    EXPECT_FALSE(isTerminalDevicePath(std::string("/dev/ttyS0\0/sda", 15)));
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
    EXPECT_FALSE(isTerminalDescriptor(-1));
}

} // namespace
} // namespace sco
} // namespace zarn
