#include "LibLightTower/Source/LightTowerHardwareInterface.h"

namespace zarn {
namespace sco {

bool isAllowedSerialPortPath(const std::string& port)
{
    if (port.compare(0, 5, "/dev/") != 0 || port.size() == 5 || port.find("..") != std::string::npos)
    {
        return false;
    }
    for (char c : port)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
        {
            return false;
        }
    }
    return true;
}

} // namespace sco
} // namespace zarn
