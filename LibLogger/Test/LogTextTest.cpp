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

// Whatever a log reader may take for a line end or a control: C1 in its UTF-8
// form, the line and paragraph separators, and bytes that are not UTF-8 at all
// (a raw 0x85 is NEL to a Latin-1 reader); well-formed text stays readable.
TEST(LogTextTest, PeerTextHasEveryLineEndOfAnyReaderEscaped)
{
    const struct
    {
        std::string sent;
        std::string logged;
    } cases[] = {
        {"\x85" "a\x9b" "b", "\\x85a\\x9bb"},
        {"\xc2\x85" "x\xc2\x9b" "y\xc2\x80\xc2\x9f", "\\u0085x\\u009by\\u0080\\u009f"},
        {"a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
        {"\xc3\x84pfel \xe2\x82\xac \xf0\x9f\x8d\x8e \xc2\xa0", "\xc3\x84pfel \xe2\x82\xac \xf0\x9f\x8d\x8e \xc2\xa0"},
        // Overlong, surrogate, cut short and stray continuation: byte by byte.
        {"\xc0\x8a\xed\xa0\x80\xe2\x80", "\\xc0\\x8a\\xed\\xa0\\x80\\xe2\\x80"},
        {"\xc3", "\\xc3"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.logged, peerLogText(c.sent)) << c.logged;
    }
}

} // namespace
} // namespace sco
} // namespace zarn
