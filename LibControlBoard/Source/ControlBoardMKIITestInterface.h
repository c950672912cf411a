#pragma once

#include "LibControlBoard/Source/ControlBoardTypes.h"

namespace zarn {
namespace sco {

// Hook through which the test link changes the photo sensors of the simulated
// boards of test mode.
class ControlBoardMKIITestInterface
{
public:
    virtual ~ControlBoardMKIITestInterface() {}

    // State SS_on or SS_off.
    virtual void setPhotoSensorState(const ControlBoardTypes::SensorIdType& sensor,
                                     const ControlBoardTypes::SensorStateType& state) = 0;
};

} // namespace sco
} // namespace zarn
