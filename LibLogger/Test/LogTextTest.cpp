#include <gtest/gtest.h>

#include "LibLogger/Source/LogText.h"

namespace zarn {
namespace sco {
namespace {

TEST(LogTextTest, LineBreaksOfReceivedBytesAreEscaped)
{
    EXPECT_EQ("a\\rb\\nc", logText("a\rb\nc"));
    EXPECT_EQ(std::string("\x02" "09\x1b" "00", 6), logText(std::string("\x02" "09\x1b" "00", 6)));
    EXPECT_EQ("", logText(""));
}

TEST(LogTextTest, PeerTextHasEveryControlByteEscaped)
{
    EXPECT_EQ("a\\rb\\nc", peerLogText("a\rb\nc"));
    EXPECT_EQ("\\x1b[2J\\x00\\x7f\\x09ok \xc3\xa4", peerLogText(std::string("\x1b[2J\0\x7f\tok \xc3\xa4", 12)));
}

} // namespace
} // namespace sco
} // namespace zarn
