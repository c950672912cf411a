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

} // namespace
} // namespace sco
} // namespace zarn
