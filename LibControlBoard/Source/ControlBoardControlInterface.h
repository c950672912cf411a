#pragma once

#include <map>
#include <string>

#include "LibControlBoard/Source/ControlBoardTypes.h"

namespace zarn {
namespace sco {

// The one handle through which other modules drive the controller boards. Each
// request goes to every board; a command answers true when at least one board
// carried it out. Requests for values only ask the boards: the values arrive
// later through the control-board observers. May be called from several
// threads at once.
class ControlBoardControlInterface
{
public:
    virtual ~ControlBoardControlInterface() {}

    virtual bool setSerialPort(const std::string& port) = 0;
    virtual bool closeCurrentSerialPort() = 0;
    virtual bool setBeltSpeed(const ControlBoardTypes::BeltIdType& belt, const ControlBoardTypes::BeltSpeedType& speed,
                              unsigned char speedPercentage) = 0;
    virtual bool setBeltSpeedAll(const ControlBoardTypes::BeltSpeedType& speed, unsigned char speedPercentage) = 0;
    virtual bool moveDividerArm(const ControlBoardTypes::DividerArmDirectionType& direction) = 0;
    // The first direction known to any board, else DA_unknown.
    virtual const ControlBoardTypes::DividerArmDirectionType& getDividerArmDirection() = 0;
    virtual bool setLed(const ControlBoardTypes::LedIdType& led, const ControlBoardTypes::LedStateType& state) = 0;
    virtual bool moveReferenceArm(const ControlBoardTypes::ReferenceArmDirectionType& direction) = 0;
    // The first direction known to any board, else RA_unknown.
    virtual const ControlBoardTypes::ReferenceArmDirectionType& getReferenceArmDirection() = 0;
    virtual bool getLightIntensity() = 0;
    virtual bool setPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>& status) = 0;
    virtual bool getPowerControlStatus() = 0;
    virtual bool getMotorOverloadStatus() = 0;
    virtual bool getTemperature() = 0;
    virtual bool getBeltMotorStatus() = 0;
    virtual bool setDigitalOutput(
        const std::map<ControlBoardTypes::DigitalOutputIdType, ControlBoardTypes::DigitalOutputStateType>& outputs) = 0;
    virtual bool getDigitalOutputStatus() = 0;
    virtual bool getDigitalInputStatus() = 0;
};

} // namespace sco
} // namespace zarn
