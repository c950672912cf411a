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


std::string oneLine(std::string text)
{
    makeOneLogLine(text);
    return text;
}

// The writer's rule: what peerLogText escapes but TAB, so no entry spans lines.
TEST(LogTextTest, WriterMakesEveryEntryOneLine)
{
    const struct
    {
        std::string text;
        std::string written;
    } cases[] = {
        {"plain \tASCII text \\n stays", "plain \tASCII text \\n stays"},
        {"a\nb\rc", "a\\nb\\rc"},
        {std::string("\x1b[31m\0\x7f\x01", 8), "\\x1b[31m\\x00\\x7f\\x01"},
        {"\x85" "a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9", "\\x85a\\u0085b\\u2028c\\u2029"},
        {"\xc3\x84pfel \xe2\x82\xac \xf0\x9f\x8d\x8e", "\xc3\x84pfel \xe2\x82\xac \xf0\x9f\x8d\x8e"},
        {"cut \xe2\x80", "cut \\xe2\\x80"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.written, oneLine(c.text)) << c.written;
        // Text already escaped, by the peer rule or by the writer, reads the same.
        EXPECT_EQ(oneLine(c.text), oneLine(oneLine(c.text))) << c.written;
        EXPECT_EQ(peerLogText(c.text), oneLine(peerLogText(c.text))) << c.written;
    }
}

// A cut never leaves part of an escape or of a UTF-8 sequence.
TEST(LogTextTest, CutKeepsEscapesAndCharactersWhole)
{
    const std::string text = "ab\\x0acd\\u2028e\\nf\xe2\x82\xac" "g";
    const struct
    {
        std::size_t limit;
        std::size_t cut;
    } cases[] = {
        {2, 2},   {3, 2},   {5, 2},   {6, 6},   {8, 8},   {9, 8},   {13, 8},  {14, 14},
        {15, 15}, {16, 15}, {17, 17}, {18, 18}, {19, 18}, {20, 18}, {21, 21}, {99, 22},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.cut, logLineCut(text, c.limit)) << c.limit;
    }
}

} // namespace
} // namespace sco
} // namespace zarn
