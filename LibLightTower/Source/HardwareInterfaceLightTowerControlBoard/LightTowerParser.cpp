/*
 * Buffers bytes from the tower board and turns them into reports. add appends the read data, and
 * each parse call handles at most one message from the front of the buffer, so a caller loops
 * until parse returns 1. A known message byte consumes two bytes and an unknown one only one,
 * which lets the parser slip forward byte by byte to the next message. Press and release are
 * tracked per button, so repeats of the same state are not reported.
 */
#include "LibLightTower/Source/HardwareInterfaceLightTowerControlBoard/LightTowerParser.h"

#include <algorithm>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

void LightTowerParser::add(const std::vector<unsigned char>& bytes, const unsigned int& count)
{
    // Copies no more than the vector holds, even when count is larger.
    const std::size_t n = std::min<std::size_t>(count, bytes.size());
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.begin() + n);
}

int LightTowerParser::parse()
{
    if (m_buffer.size() < 2)
    {
        return 1;
    }
    const unsigned consumed = handleCommand();
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + consumed);
    return 0;
}

void LightTowerParser::report(CommandType command)
{
    if (m_report)
    {
        m_report(command);
    }
}

unsigned LightTowerParser::handleCommand()
{
    const unsigned char byte = m_buffer.front();
    switch (byte)
    {
    case 'A':
        if (!m_btn1State)
        {
            m_btn1State = true;
            report('A');
        }
        // The press is reported only on the change from released; a repeated 'A' is consumed
        // silently.
        return 2;
    case 'B':
        if (!m_btn2State)
        {
            m_btn2State = true;
            report('B');
        }
        return 2;
    case 'a':
        if (m_btn1State)
        {
            report('a');
            m_btn1State = false;
        }
        return 2;
    case 'b':
        if (m_btn2State)
        {
            m_btn2State = false;
            report('b');
        }
        return 2;
    case 'E': case 'F': case 'G': case 'H': case 'X': case 'e': case 'f': case 'g': case 'h':
        report(byte);
        return 2;
    default:
        break;
    }
    static const char hex[] = "0123456789abcdef";
    SCO_LOG("LightTower", WARNING) << "Unknown command from LightTower: " << static_cast<int>(byte) << "(0x"
                                   << hex[byte >> 4] << hex[byte & 0xf] << ")" << " skip byte";
    // Dropping a single byte rather than two keeps the following byte, which may start the next
    // message.
    return 1;
}

} // namespace sco
} // namespace zarn
