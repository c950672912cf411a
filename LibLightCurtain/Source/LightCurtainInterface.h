#pragma once

#include <string>

namespace zarn {
namespace sco {

// Control of the light curtains, used by the POS link. The serial-port
// operations act on the first curtain connected by a serial line and answer
// false when there is none.
class LightCurtainInterface
{
public:
    virtual ~LightCurtainInterface() {}

    // Reconnects the serial curtain on the port; true when that worked.
    virtual bool setSerialPort(const std::string& port) = 0;
    virtual bool closeCurrentSerialPort() = 0;
    virtual void setContourDataSampling(int id, bool on) = 0;
    // The time-stamp text used in the names of stored contour files.
    virtual void setTimestamp(const std::string& timestamp) = 0;
};

} // namespace sco
} // namespace zarn
