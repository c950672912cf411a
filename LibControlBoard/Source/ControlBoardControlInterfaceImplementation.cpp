#include "LibControlBoard/Source/ControlBoardControlInterfaceImplementation.h"

namespace zarn {
namespace sco {

ControlBoardControlInterfaceImplementation::ControlBoardControlInterfaceImplementation()
    : m_unknownReferenceArmDirection(ControlBoardTypes::RA_unknown)
    , m_unknownDividerArmDirection(ControlBoardTypes::DA_unknown)
{
}

ControlBoardControlInterfaceImplementation::~ControlBoardControlInterfaceImplementation() {}

bool ControlBoardControlInterfaceImplementation::setSerialPort(const std::string&)
{
    return true;
}

bool ControlBoardControlInterfaceImplementation::closeCurrentSerialPort()
{
    return true;
}

bool ControlBoardControlInterfaceImplementation::setBeltSpeed(const ControlBoardTypes::BeltIdType&,
                                                              const ControlBoardTypes::BeltSpeedType&, unsigned char)
{
    return false;
}

bool ControlBoardControlInterfaceImplementation::setBeltSpeedAll(const ControlBoardTypes::BeltSpeedType&,
                                                                 unsigned char)
{
    return false;
}

bool ControlBoardControlInterfaceImplementation::moveDividerArm(const ControlBoardTypes::DividerArmDirectionType&)
{
    return false;
}

const ControlBoardTypes::DividerArmDirectionType& ControlBoardControlInterfaceImplementation::getDividerArmDirection()
{
    return m_unknownDividerArmDirection;
}

bool ControlBoardControlInterfaceImplementation::setLed(const ControlBoardTypes::LedIdType&,
                                                        const ControlBoardTypes::LedStateType&)
{
    return false;
}

bool ControlBoardControlInterfaceImplementation::moveReferenceArm(const ControlBoardTypes::ReferenceArmDirectionType&)
{
    return false;
}

const ControlBoardTypes::ReferenceArmDirectionType&
ControlBoardControlInterfaceImplementation::getReferenceArmDirection()
{
    return m_unknownReferenceArmDirection;
}

bool ControlBoardControlInterfaceImplementation::getLightIntensity()
{
    return false;
}

bool ControlBoardControlInterfaceImplementation::setPowerControlStatus(
    const std::map<ControlBoardTypes::PowerControlType, bool>&)
{
    return false;
}

bool ControlBoardControlInterfaceImplementation::getPowerControlStatus()
{
    return false;
}

bool ControlBoardControlInterfaceImplementation::getMotorOverloadStatus()
{
    return false;
}

bool ControlBoardControlInterfaceImplementation::getTemperature()
{
    return false;
}

bool ControlBoardControlInterfaceImplementation::getBeltMotorStatus()
{
    return false;
}

bool ControlBoardControlInterfaceImplementation::setDigitalOutput(
    const std::map<ControlBoardTypes::DigitalOutputIdType, ControlBoardTypes::DigitalOutputStateType>&)
{
    return false;
}

bool ControlBoardControlInterfaceImplementation::getDigitalOutputStatus()
{
    return false;
}

bool ControlBoardControlInterfaceImplementation::getDigitalInputStatus()
{
    return false;
}

} // namespace sco
} // namespace zarn
