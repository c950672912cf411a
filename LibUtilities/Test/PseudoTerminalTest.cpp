// The far end of a serial line in tests: a fake's thread that writes to a
// line nobody reads ends when the fake is done with it.
#include "LibUtilities/Test/PseudoTerminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;

TEST(PseudoTerminalTest, AWriteToALineNobodyReadsEndsWhenReleased)
{
    test::PseudoTerminal pty;
    // The slave held open and raw, as by a port that reads nothing.
    const int slave = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_LE(0, slave);
    termios settings{};
    ::tcgetattr(slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave, TCSANOW, &settings);

    std::promise<bool> written;
    std::future<bool> result = written.get_future();
    std::thread writer([&] { written.set_value(pty.write(std::string(1 << 20, 'x'))); });
    EXPECT_EQ(std::future_status::timeout, result.wait_for(100ms)) << "a megabyte fits in no line";
    pty.release();
    const bool ended = result.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the writer still waits for room";
    // A writer that did not give up is let through, so that the test ends.
    char buffer[4096];
    while (result.wait_for(0ms) != std::future_status::ready)
    {
        if (::read(slave, buffer, sizeof(buffer)) <= 0)
        {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_FALSE(ended && result.get()) << "all written to a full line";
    writer.join();
    ::close(slave);
}

} // namespace
} // namespace sco
} // namespace zarn
