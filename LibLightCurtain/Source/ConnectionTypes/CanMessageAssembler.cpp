/*
 * Joins the CAN frames under one identifier into a message for the light curtain parser. The
 * message size is bounded by the parser's largest binary frame.
 */
#include "LibLightCurtain/Source/ConnectionTypes/CanMessageAssembler.h"

#include "LibLightCurtain/Source/LightCurtainParser.h"

namespace zarn {
namespace sco {

// Tied to the parser's limit, so the two stay equal if that limit changes.
const std::size_t CanMessageAssembler::MaxMessageBytes = LightCurtainParser::MaxBinaryFrameBytes;

CanMessageAssembler::Result CanMessageAssembler::add(const CanFrame& frame, std::vector<uint8_t>& message)
{
    if (frame.m_id & CanFrame::ErrorFlag)
    {
        return ErrorFrame;
    }
    if ((frame.m_id & CanFrame::IdMask) != m_acceptedId)
    {
        return Ignored;
    }
    // Clamped to 8, the size of m_data, so a larger length field never reads past the array.
    const uint8_t length = frame.m_length > 8 ? 8 : frame.m_length;
    // Dropping also clears the partial message, so the next frame starts a fresh message instead
    // of extending one already too long.
    if (m_message.size() + length > MaxMessageBytes)
    {
        m_message.clear();
        return Dropped;
    }
    m_message.insert(m_message.end(), frame.m_data, frame.m_data + length);
    // Example: a 20-byte message arrives as frames of 8, 8 and 4 bytes; the first two return
    // Collected, the third appends 0x0D and returns Complete with 21 bytes. A message whose length
    // is a multiple of 8 ends only with a following frame of length 0.
    if (length == 8)
    {
        return Collected;
    }
    m_message.push_back(0x0D);
    message.clear();
    // The swap hands the bytes over without copying and leaves m_message empty for the next
    // message.
    message.swap(m_message);
    return Complete;
}

} // namespace sco
} // namespace zarn
