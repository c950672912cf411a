/*
 * Tests the two communication media. SimulatedMedium opens on start, stays open for good, logs
 * each send as hex digits and returns false from it. ControlBoardSerialPortMedium runs over pseudo
 * terminals: it writes the bytes it is given, passes received bytes to its callback, and closes
 * the old port when started on another.
 */
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibControlBoard/Source/ControlBoardSerialPortMedium.h"
#include "LibControlBoard/Source/SimulatedMedium.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibUtilities/Test/PseudoTerminal.h"

namespace zarn {
namespace sco {
namespace {

using namespace std::chrono_literals;

TEST(SimulatedMediumTest, OpensOnStartAndRefusesEverySend)
{
    test::ScopedLogDirectory logs;
    SimulatedMedium medium;
    EXPECT_FALSE(medium.is_open());
    EXPECT_TRUE(medium.start("SIM1"));
    EXPECT_TRUE(medium.is_open());
    EXPECT_EQ("SIM1", medium.getPortName());
    // The length is given explicitly because the bytes contain NULs.
    EXPECT_FALSE(medium.asyncSend(std::string("\x02\x00\x20\x20\x03", 5)));
    EXPECT_TRUE(medium.close());
    medium.stop();
    EXPECT_TRUE(medium.is_open()); // a simulated board cannot be unplugged
    const std::string log = logs.text();
    // Starting is logged with the port name, and sends are logged as two hex digits per byte.
    EXPECT_NE(std::string::npos, log.find("Received request to open new simulated port: SIM1"));
    EXPECT_NE(std::string::npos, log.find("Async send message: 0200202003"));
}

TEST(SerialPortMediumTest, MovesBytesBothWaysAndReopens)
{
    test::ScopedLogDirectory logs;
    test::PseudoTerminal first(true);
    test::PseudoTerminal second(true);
    std::mutex mutex;
    std::string received;
    // The callback runs on the medium's reading thread, possibly with the bytes split over several
    // calls, so it appends under a mutex.
    ControlBoardSerialPortMedium medium("", "ControlBoard_MK_2", [&](const std::vector<unsigned char>& bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        received.append(bytes.begin(), bytes.end());
    });
    EXPECT_FALSE(medium.is_open());
    // A path that cannot be opened makes start return false.
    EXPECT_FALSE(medium.start("/nonexistent/tty"));
    ASSERT_TRUE(medium.start(first.path()));
    EXPECT_TRUE(medium.is_open());
    EXPECT_EQ(first.path(), medium.getPortName());

    EXPECT_TRUE(medium.asyncSend(std::string("\x1C\xE3", 2)));
    // Reads the bytes from the other end of the pseudo terminal, waiting up to 2 s.
    EXPECT_EQ(std::string("\x1C\xE3", 2), first.read(2, 2000ms));
    first.write(std::string("\x06\xF9\x03", 3));
    // Received bytes arrive asynchronously, so the test polls until all three have come in.
    ASSERT_TRUE(test::waitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return received == std::string("\x06\xF9\x03", 3);
    }));

    ASSERT_TRUE(medium.start(second.path())); // closes the first port
    EXPECT_EQ(second.path(), medium.getPortName());
    EXPECT_TRUE(medium.close());
    EXPECT_FALSE(medium.is_open());
    medium.stop();
    const std::string log = logs.text();
    // Each log line carries the name given to the constructor in angle brackets.
    EXPECT_NE(std::string::npos, log.find("<ControlBoard_MK_2>start(): Received request to open new serial port: "));
    EXPECT_NE(std::string::npos, log.find("<ControlBoard_MK_2>start(): Closing old serial port"));
    EXPECT_NE(std::string::npos, log.find("<ControlBoard_MK_2>close()"));
    EXPECT_NE(std::string::npos, log.find("<ControlBoard_MK_2>stop()"));
}

} // namespace
} // namespace sco
} // namespace zarn
