#include "LibLightCurtain/Source/ConnectionTypes/CanMessageAssembler.h"

namespace zarn {
namespace sco {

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
    const uint8_t length = frame.m_length > 8 ? 8 : frame.m_length;
    m_message.insert(m_message.end(), frame.m_data, frame.m_data + length);
    if (length == 8)
    {
        return Collected;
    }
    m_message.push_back(0x0D);
    message.clear();
    message.swap(m_message);
    return Complete;
}

} // namespace sco
} // namespace zarn
