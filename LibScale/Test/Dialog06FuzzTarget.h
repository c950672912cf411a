#pragma once

// One fuzz input through the Dialog 06 reply path: the serial port's framing
// with the match condition, the receive callback, the classification and the
// four parsers. Shared by the fuzz target and the corpus test.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/streambuf.hpp>

#include "LibScale/Source/CertScaleFlintabDialog06.h"

namespace zarn {
namespace sco {
namespace test {

inline void dialog06FuzzOne(CertScaleFlintabDialog06& dialog, const uint8_t* data, std::size_t size)
{
    boost::asio::streambuf buffer;
    buffer.sputn(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    dialog.sendStatusRequest(); // no port: only empties the answer and waits
    // Frame as the serial port does: search, deliver the reply, go on after it.
    while (buffer.size() > 0)
    {
        const auto begin = boost::asio::buffers_begin(buffer.data());
        const auto end = boost::asio::buffers_end(buffer.data());
        const auto match = dialog.matchEndOfReply(begin, end);
        const std::size_t length = match.second ? static_cast<std::size_t>(match.first - begin) : buffer.size();
        if (length == 0)
        {
            break;
        }
        std::vector<unsigned char> reply(begin, begin + static_cast<std::ptrdiff_t>(length));
        buffer.consume(length);
        dialog.handleIncomingMessage(reply);
    }
    std::string out;
    dialog.getAnswer(out);
    const std::string raw(reinterpret_cast<const char*>(data), size);
    for (const std::string* text : std::vector<const std::string*>{&raw, &out})
    {
        int weight = 0;
        int unitPrice = 0;
        int sellingPrice = 0;
        int status = 0;
        int random = 0;
        bool passed = false;
        dialog.validWeightResultParser(*text, weight, unitPrice, sellingPrice);
        dialog.statusInfoParser(*text, status);
        dialog.CSKWStatusParser(*text, passed);
        dialog.RequestForCSKWParser(*text, random);
    }
}

} // namespace test
} // namespace sco
} // namespace zarn
