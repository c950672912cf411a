#pragma once

#include <cstdint>
#include <string>

namespace zarn {
namespace sco {

// Kinds of hardware status; the POS receives them under the same names.
struct HardwareStatusType
{
    enum Type : int32_t
    {
        OK = 0,
        COMM = 1,
        POWER = 2,
        SAFETY = 3,
        SENSOR = 4,
        OFF = 5
    };
};

// The status of one piece of hardware. A status that is not OK and carries the
// block flag blocks the station.
class HardwareStatus
{
public:
    HardwareStatus() : m_type(HardwareStatusType::OK), m_block(false) {}
    HardwareStatus(int type, const std::string& text, bool block) : m_type(type), m_text(text), m_block(block) {}
    virtual ~HardwareStatus() {}
    HardwareStatus(const HardwareStatus&) = default;
    HardwareStatus& operator=(const HardwareStatus&) = default;

    int m_type;
    std::string m_text;
    bool m_block;
};

} // namespace sco
} // namespace zarn
