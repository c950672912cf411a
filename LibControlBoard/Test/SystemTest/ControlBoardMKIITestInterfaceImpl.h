#pragma once

#include "LibControlBoard/Source/ControlBoardMKIITestInterface.h"

namespace zarn {
namespace sco {
namespace test {

// The photo-sensor hook of test mode. No simulated board exists yet, so a
// sensor change reaches nobody.
class ControlBoardMKIITestInterfaceImpl : public ControlBoardMKIITestInterface
{
public:
    ~ControlBoardMKIITestInterfaceImpl() override {}

    void setPhotoSensorState(const ControlBoardTypes::SensorIdType& /*sensor*/,
                             const ControlBoardTypes::SensorStateType& /*state*/) override
    {
    }
};

} // namespace test
} // namespace sco
} // namespace zarn
