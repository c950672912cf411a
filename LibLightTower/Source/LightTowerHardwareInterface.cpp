/*
 * Accepts a port only if it lies under /dev/ with a name after the prefix, has no "..", and has no
 * control character.
 */
#include "LibLightTower/Source/LightTowerHardwareInterface.h"

#include "LibUtilities/Source/ControlCharacter.h"

namespace zarn {
namespace sco {

bool isAllowedSerialPortPath(const std::string& port)
{
    if (port.compare(0, 5, "/dev/") != 0 || port.size() == 5 || port.find("..") != std::string::npos)
    {
        return false;
    }
    return !hasControlCharacter(port);
}

} // namespace sco
} // namespace zarn
