/*
 * Base message that holds the handler and message id. It serves as is for ack, nak and requests
 * without payload. generateMessage builds the outgoing frame, and the default parse only logs.
 */
#include "LibControlBoard/Source/Version3/Version3Messages.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace Version3Messages {

MessageBase::MessageBase(HandlerPtr handler, Version3Defs::MessageIdType messageId)
    : m_handler(handler)
    , m_messageId(messageId)
{
}

std::string MessageBase::generateMessage(const unsigned char& frameId) const
{
    std::vector<unsigned char> body;
    // The three extra bytes are the frame id, the message id and the checksum. Escapes can still
    // make the string longer.
    body.reserve(m_payload.size() + 3);
    body.push_back(frameId);
    body.push_back(static_cast<unsigned char>(m_messageId));
    body.insert(body.end(), m_payload.begin(), m_payload.end());
    // The checksum is the 8-bit wrapping sum of frame id, message id and payload, taken before
    // escaping. For example, frame id 1 and ping_request 0x20 with no payload give 0x21, so the
    // frame is 02 01 20 21 03.
    unsigned char sum = 0;
    for (const unsigned char byte : body)
    {
        sum = static_cast<unsigned char>(sum + byte);
    }
    body.push_back(sum);
    std::string frame(1, '\x02');
    for (const unsigned char byte : body)
    {
        // Stuffing keeps 0x02 and 0x03 out of the body, so the end byte appears only once and the
        // medium can split frames on it. For example, a checksum of 0x03 goes out as 10 23.
        if (byte == 0x02 || byte == 0x03 || byte == 0x10)
        {
            frame.push_back('\x10');
            frame.push_back(static_cast<char>(byte ^ 0x20));
        }
        else
        {
            frame.push_back(static_cast<char>(byte));
        }
    }
    frame.push_back('\x03');
    return frame;
}

void MessageBase::parse(const std::vector<unsigned char>& /*payload*/)
{
    SCO_LOG("ControlBoard", TRACE) << "MessageBase::parse(): parsed message with description: "
                                   << Version3Defs::getMessageIdTypeDescription(m_messageId);
}

} // namespace Version3Messages
} // namespace sco
} // namespace zarn
