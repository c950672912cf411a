#pragma once

#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatus.h"

namespace zarn {
namespace sco {

// Health of a device or link, polled by the system monitor on its own thread.
// A single device has no part names and is asked with an empty name; a
// container names its parts. Returned references stay valid at least until the
// next call on the same object.
class HardwareStatusInterface
{
public:
    virtual ~HardwareStatusInterface() {}

    virtual const std::string& getName() const = 0;
    virtual const std::vector<std::string>& getNames() const = 0;
    virtual const HardwareStatus& getHardwareStatus(std::string name) = 0;
    // Empty when unknown.
    virtual const std::string& getFirmwareVersion(std::string name) = 0;
};

} // namespace sco
} // namespace zarn
