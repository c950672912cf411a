#pragma once

#include "LibInterfaces/Source/FixedHardwareStatus.h"

namespace zarn {
namespace sco {

// Hardware status of the controller boards, a container named "ControlBoard"
// with one part per board id. No board is known yet: no part names, and an OK
// status for any name.
class ControlBoardHardwareStatusImplementation : public FixedHardwareStatus
{
public:
    ControlBoardHardwareStatusImplementation();
    ~ControlBoardHardwareStatusImplementation() override;
};

} // namespace sco
} // namespace zarn
