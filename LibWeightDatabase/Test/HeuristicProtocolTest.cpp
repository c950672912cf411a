/*
 * Checks the heuristic protocol's text format. The request reader must cut words correctly however
 * the bytes are split into chunks, and must end the stream on malformed input. parseReply must
 * tell complete, incomplete and invalid replies apart. The format helpers must produce the exact
 * request and reply texts, and the barcode check must set the sendable limits.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibWeightDatabase/Source/HeuristicDatabase/HeuristicProtocol.h"

namespace zarn {
namespace sco {
namespace weightDatabase {
namespace {

using namespace HeuristicProtocol;

// Feeds the chunks in order to a single reader. At the first chunk it rejects, sound turns false
// and later chunks are not fed.
std::vector<Request> readAll(const std::vector<std::string>& chunks, bool& sound)
{
    RequestReader reader;
    std::vector<Request> requests;
    sound = true;
    for (const std::string& chunk : chunks)
    {
        if (!reader.feed(chunk.data(), chunk.size(), requests))
        {
            sound = false;
            break;
        }
    }
    return requests;
}

TEST(HeuristicProtocolTest, RequestsAreWordsAcrossAnySplit)
{
    bool sound = false;
    // "get" and "-5" are split across chunks. Tab, space, CRLF and a bare newline all separate
    // words; a newline even separates remove from its barcode. "foo bar" becomes SPURIOUS, and the
    // trailing " get", having no terminator, yields no request.
    const auto requests = readAll({"ge", "t 1\tupdate 2 ", "-5\r\nremove\n3 foo bar\n get"}, sound);
    EXPECT_TRUE(sound);
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ(Request::GET, requests[0].command);
    EXPECT_EQ("1", requests[0].barcode);
    EXPECT_EQ(Request::UPDATE, requests[1].command);
    EXPECT_EQ(-5, requests[1].weight);
    EXPECT_EQ(Request::REMOVE, requests[2].command);
    EXPECT_EQ("3", requests[2].barcode);
    EXPECT_EQ(Request::SPURIOUS, requests[3].command);
    EXPECT_EQ("foo", requests[3].word);
    EXPECT_EQ("bar", requests[3].barcode);
}

TEST(HeuristicProtocolTest, MalformedRequestsEndTheStream)
{
    // Each case yields no request at all: a non-numeric weight, 2^31 (one past the int32 maximum),
    // digits followed by a letter, a 257-byte barcode, and a 300-byte word after GET.
    const std::vector<std::string> bad = {"update 1 x\n", "update 1 2147483648\n", "update 1 12a\n",
                                          "get " + std::string(257, 'b') + "\n", "GET\n" + std::string(300, 'x')};
    for (const std::string& chunk : bad)
    {
        bool sound = true;
        EXPECT_TRUE(readAll({chunk}, sound).empty()) << chunk.substr(0, 20);
        EXPECT_FALSE(sound) << chunk.substr(0, 20);
    }
    bool sound = false;
    // The limits themselves pass: the int32 minimum and a 256-byte barcode.
    const auto edge = readAll({"update 1 -2147483648\nget " + std::string(256, 'b') + "\n"}, sound);
    EXPECT_TRUE(sound);
    ASSERT_EQ(2u, edge.size());
    // Written this way because 2147483648 is not an int literal.
    EXPECT_EQ(-2147483647 - 1, edge[0].weight);
}

TEST(HeuristicProtocolTest, ReplyIsTwoIntegersEndedByWhiteSpace)
{
    struct Case
    {
        std::string bytes;
        ReplyState state;
        int weight;
        int deviation;
    };
    // A reply is complete only once whitespace follows the second integer, and leading whitespace
    // is skipped. Incomplete and invalid replies leave both outputs at their initial 0.
    const std::vector<Case> cases = {
        {"850 9\r", ReplyState::COMPLETE, 850, 9},   {"-12 3\r", ReplyState::COMPLETE, -12, 3},
        {"0 0\r", ReplyState::COMPLETE, 0, 0},       {" \n850\t9 ", ReplyState::COMPLETE, 850, 9},
        {"850 9", ReplyState::INCOMPLETE, 0, 0},     {"85", ReplyState::INCOMPLETE, 0, 0},
        {"-", ReplyState::INCOMPLETE, 0, 0},         {"", ReplyState::INCOMPLETE, 0, 0},
        {"abc 1\r", ReplyState::INVALID, 0, 0},      {"1 x\r", ReplyState::INVALID, 0, 0},
        {"99999999999 1\r", ReplyState::INVALID, 0, 0},
    };
    for (const Case& c : cases)
    {
        int weight = 0;
        int deviation = 0;
        EXPECT_EQ(c.state, parseReply(c.bytes, weight, deviation)) << c.bytes;
        EXPECT_EQ(c.weight, weight) << c.bytes;
        EXPECT_EQ(c.deviation, deviation) << c.bytes;
    }
}

TEST(HeuristicProtocolTest, RequestTextsAndSendableBarcodes)
{
    // Requests end in "\n"; replies end in "\r".
    EXPECT_EQ("get 7310865004703\n", formatGet("7310865004703"));
    EXPECT_EQ("update 7310865004703 852\n", formatUpdate("7310865004703", 852));
    EXPECT_EQ("remove 1\n", formatRemove("1"));
    EXPECT_EQ("850 9\r", formatReply(850, 9));
    EXPECT_TRUE(isSendableBarcode("7310865004703"));
    // 128 bytes is the longest sendable barcode; 129 bytes, empty, whitespace, control characters
    // and DEL are refused.
    EXPECT_TRUE(isSendableBarcode(std::string(128, '1')));
    for (const std::string& bad : {std::string(), std::string(129, '1'), std::string("a b"), std::string("a\nb"),
                                   std::string("a\x7f"), std::string("a\x01")})
    {
        EXPECT_FALSE(isSendableBarcode(bad)) << bad;
    }
}

} // namespace
} // namespace weightDatabase
} // namespace sco
} // namespace zarn
