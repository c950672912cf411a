#pragma once

#include <cstdint>
#include <vector>

#include "LibLightCurtain/Source/ConnectionTypes/CanSocket.h"

namespace zarn {
namespace sco {

// Puts the frames of one curtain together into messages: the data of frames
// under the accepted identifier are collected until a frame of fewer than
// eight bytes ends the message, which then gets a carriage return.
class CanMessageAssembler
{
public:
    enum Result
    {
        Ignored,    // another identifier; the message being collected stays
        ErrorFrame, // an error frame; the message being collected stays
        Collected,  // part of a message
        Complete,   // message holds the whole message
        Dropped     // the message grew past MaxMessageBytes and was dropped
    };

    // No frame of a curtain is longer.
    static const std::size_t MaxMessageBytes;

    explicit CanMessageAssembler(uint32_t acceptedId) : m_acceptedId(acceptedId) {}

    Result add(const CanFrame& frame, std::vector<uint8_t>& message);
    void clear() { m_message.clear(); }
    std::size_t pending() const { return m_message.size(); }

private:
    uint32_t m_acceptedId;
    std::vector<uint8_t> m_message;
};

} // namespace sco
} // namespace zarn
