#pragma once

// The bodies of the protocol's fuzz targets, shared with the corpus test.
// Each aborts when an invariant of the readers breaks.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "LibWeightDatabase/Source/HeuristicDatabase/HeuristicProtocol.h"

namespace zarn {
namespace sco {
namespace weightDatabase {
namespace fuzz {

inline void check(bool condition)
{
    if (!condition)
    {
        std::abort();
    }
}

// The server's request reader: any split of the stream reads the same
// requests, and no request carries an empty or over-long word.
inline void requestReader(const uint8_t* data, std::size_t size)
{
    using HeuristicProtocol::Request;
    const char* bytes = reinterpret_cast<const char*>(data);
    HeuristicProtocol::RequestReader whole;
    std::vector<Request> wholeRequests;
    const bool wholeSound = whole.feed(bytes, size, wholeRequests);

    HeuristicProtocol::RequestReader split;
    std::vector<Request> splitRequests;
    bool splitSound = true;
    for (std::size_t at = 0; at < size && splitSound;)
    {
        const std::size_t step = 1 + (data[at] % 7);
        const std::size_t length = at + step > size ? size - at : step;
        splitSound = split.feed(bytes + at, length, splitRequests);
        at += length;
    }
    check(wholeSound == splitSound);
    check(wholeRequests.size() == splitRequests.size());
    for (std::size_t i = 0; i < wholeRequests.size(); ++i)
    {
        const Request& request = wholeRequests[i];
        check(request.command == splitRequests[i].command && request.barcode == splitRequests[i].barcode &&
              request.weight == splitRequests[i].weight);
        check(!request.barcode.empty() && request.barcode.size() <= HeuristicProtocol::kMaxWordLength);
        check(request.barcode.find_first_of(" \t\r\n\v\f") == std::string::npos);
    }
}

// The client's reply reader: a complete reply reads back the same after
// formatting, and no prefix of an invalid reply is complete.
inline void replyReader(const uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    int weight = 0;
    int deviation = 0;
    const HeuristicProtocol::ReplyState state = HeuristicProtocol::parseReply(bytes, weight, deviation);
    if (state == HeuristicProtocol::ReplyState::COMPLETE)
    {
        int again = 0;
        int againDeviation = 0;
        check(HeuristicProtocol::parseReply(HeuristicProtocol::formatReply(weight, deviation), again,
                                            againDeviation) == HeuristicProtocol::ReplyState::COMPLETE);
        check(again == weight && againDeviation == deviation);
    }
    if (state == HeuristicProtocol::ReplyState::INCOMPLETE && size > 0)
    {
        // What is incomplete was incomplete at every shorter length too.
        int w = 0;
        int d = 0;
        check(HeuristicProtocol::parseReply(bytes.substr(0, size - 1), w, d) ==
              HeuristicProtocol::ReplyState::INCOMPLETE);
    }
}

} // namespace fuzz
} // namespace weightDatabase
} // namespace sco
} // namespace zarn
