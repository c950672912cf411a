#pragma once

#include <string>

namespace zarn {
namespace sco {

// Service commands for the belts and the divider arm; each answers true when
// the control board carried the command out.
class ServiceControlInterface
{
public:
    virtual ~ServiceControlInterface() {}

    virtual bool startAllBelts() = 0;
    virtual bool stopAllBelts() = 0;
    // speed: "Zero", "Low" or "High".
    virtual bool controlBelt(int belt, const std::string& speed) = 0;
    // Moves the divider arm to its other side.
    virtual bool moveDividerArm() = 0;
};

} // namespace sco
} // namespace zarn
