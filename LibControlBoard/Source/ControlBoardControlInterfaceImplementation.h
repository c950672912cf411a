#pragma once

#include <functional>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibUtilities/Source/SharedData.h"

namespace zarn {
namespace sco {

class ControlBoardHardwareInterface;

// Sends every request to every board, in id order, and folds the answers: a
// command is true when at least one board carried it out. Belt requests get
// each motor's direction from the machine direction.
class ControlBoardControlInterfaceImplementation : public ControlBoardControlInterface
{
public:
    typedef std::map<std::string, boost::shared_ptr<ControlBoardHardwareInterface>> Boards;

    ControlBoardControlInterfaceImplementation(const Boards& controlBoards, boost::shared_ptr<SharedData> sharedData);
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

    ControlBoardTypes::MotorDirectionType getMotorDirectionForBelt(const ControlBoardTypes::BeltIdType& belt);

private:
    // Calls the operation on every board; WARNING with the failure text and the
    // id for a board answering 0.
    bool fanOut(const std::string& failure, const std::function<int(ControlBoardHardwareInterface&)>& operation);

    const Boards& m_controlBoards;
    boost::shared_ptr<SharedData> m_sharedData;
    const ControlBoardTypes::ReferenceArmDirectionType m_unknownReferenceArmDirection;
    const ControlBoardTypes::DividerArmDirectionType m_unknownDividerArmDirection;
};

} // namespace sco
} // namespace zarn
