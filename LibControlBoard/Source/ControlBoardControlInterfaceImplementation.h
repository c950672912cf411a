#pragma once

#include "LibControlBoard/Source/ControlBoardControlInterface.h"

namespace zarn {
namespace sco {

// The control-board module's command handle. No board exists yet, so every
// command and request finds none: false; the port operations have nothing to
// fail on (true); both arms read as unknown.
class ControlBoardControlInterfaceImplementation : public ControlBoardControlInterface
{
public:
    ControlBoardControlInterfaceImplementation();
    ~ControlBoardControlInterfaceImplementation() override;

    bool setSerialPort(const std::string& port) override;
    bool closeCurrentSerialPort() override;
    bool setBeltSpeed(const ControlBoardTypes::BeltIdType& belt, const ControlBoardTypes::BeltSpeedType& speed,
                      unsigned char speedPercentage) override;
    bool setBeltSpeedAll(const ControlBoardTypes::BeltSpeedType& speed, unsigned char speedPercentage) override;
    bool moveDividerArm(const ControlBoardTypes::DividerArmDirectionType& direction) override;
    const ControlBoardTypes::DividerArmDirectionType& getDividerArmDirection() override;
    bool setLed(const ControlBoardTypes::LedIdType& led, const ControlBoardTypes::LedStateType& state) override;
    bool moveReferenceArm(const ControlBoardTypes::ReferenceArmDirectionType& direction) override;
    const ControlBoardTypes::ReferenceArmDirectionType& getReferenceArmDirection() override;
    bool getLightIntensity() override;
    bool setPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>& status) override;
    bool getPowerControlStatus() override;
    bool getMotorOverloadStatus() override;
    bool getTemperature() override;
    bool getBeltMotorStatus() override;
    bool setDigitalOutput(const std::map<ControlBoardTypes::DigitalOutputIdType,
                                         ControlBoardTypes::DigitalOutputStateType>& outputs) override;
    bool getDigitalOutputStatus() override;
    bool getDigitalInputStatus() override;

private:
    const ControlBoardTypes::ReferenceArmDirectionType m_unknownReferenceArmDirection;
    const ControlBoardTypes::DividerArmDirectionType m_unknownDividerArmDirection;
};

} // namespace sco
} // namespace zarn
