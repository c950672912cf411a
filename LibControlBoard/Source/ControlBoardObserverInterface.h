#pragma once

#include <map>
#include <set>
#include <string>

#include "LibControlBoard/Source/ControlBoardTypes.h"

namespace zarn {
namespace sco {

// Reports of the controller boards. They arrive on the thread of the board
// driver that decoded them: do not block. Every report does nothing by
// default, so an observer overrides only what it needs.
class ControlBoardObserverInterface
{
public:
    virtual ~ControlBoardObserverInterface() {}

    // One sensor changed, or its first known state.
    virtual void notifySensorState(const ControlBoardTypes::SensorIdType& /*sensor*/,
                                   const ControlBoardTypes::SensorStateType& /*state*/)
    {
    }
    // SS_on: the board works; SS_off: it stopped working.
    virtual void notifyControlBoardStatus(const ControlBoardTypes::SensorStateType& /*status*/) {}
    virtual void notifyMachineConfiguration(const ControlBoardTypes::MachineConfiguration& /*configuration*/) {}
    virtual void notifyLightIntensity(const unsigned short& /*intensity*/) {}
    // True is on.
    virtual void notifyPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>& /*status*/) {}
    // Keyed by motor description; true is overloaded.
    virtual void notifyMotorOverloadStatus(const std::map<std::string, bool>& /*status*/) {}
    virtual void notifyTemperature(const unsigned short& /*external1*/, const unsigned short& /*external2*/,
                                   const unsigned short& /*onBoard*/)
    {
    }
    virtual void notifyBeltMotorStatus(const std::set<ControlBoardTypes::BeltMotorStatus>& /*status*/) {}
    // Keyed by output description.
    virtual void notifyDigitalOutputStatus(
        const std::map<std::string, ControlBoardTypes::SensorStateType>& /*status*/)
    {
    }
};

} // namespace sco
} // namespace zarn
