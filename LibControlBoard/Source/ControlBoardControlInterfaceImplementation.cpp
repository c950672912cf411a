/*
 * Fans each request out over the container's board map, which it reads through a reference, and
 * folds the answers of the boards into one bool. Commands go through fanOut: an answer of 1 counts
 * as success, 0 is logged as a failure, and any other answer is ignored. The two serial-port calls
 * instead need every board to succeed. The direction getters return the first known direction in
 * id order, as a reference to a file-level constant. Belt commands work out each motor's direction
 * from the machine direction in shared data and the first board's reverse-scale-belt flag.
 */
#include "LibControlBoard/Source/ControlBoardControlInterfaceImplementation.h"

#include <sstream>

#include <boost/thread/locks.hpp>

#include "LibControlBoard/Source/ControlBoardHardwareInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

using namespace ControlBoardTypes;

namespace {
const char* const Component = "ControlBoard";

// The getters hand out references; each refers to a constant of its value, so
// concurrent callers never share a value that changes under them.
const DividerArmDirectionType DividerArmDirections[] = {DA_left, DA_right, DA_up, DA_down, DA_unknown};
const ReferenceArmDirectionType ReferenceArmDirections[] = {RA_up, RA_down, RA_between, RA_unknown};

// The enum value is the index, so entry i of each array must hold value i. Any value outside the
// range maps to the unknown constant.
const DividerArmDirectionType& constantOf(DividerArmDirectionType direction)
{
    return direction >= DA_left && direction <= DA_unknown ? DividerArmDirections[direction]
                                                           : DividerArmDirections[DA_unknown];
}

const ReferenceArmDirectionType& constantOf(ReferenceArmDirectionType direction)
{
    return direction >= RA_up && direction <= RA_unknown ? ReferenceArmDirections[direction]
                                                         : ReferenceArmDirections[RA_unknown];
}

// Any value other than MD_forward is named MD_backward.
const char* directionName(MotorDirectionType direction)
{
    return direction == MD_forward ? "MD_forward" : "MD_backward";
}
} // namespace

// Holds the board map only by reference, so this object must not outlive the container that owns
// the map.
ControlBoardControlInterfaceImplementation::ControlBoardControlInterfaceImplementation(
    const Boards& controlBoards, boost::shared_ptr<SharedData> sharedData)
    : m_controlBoards(controlBoards)
    , m_sharedData(sharedData)
    , m_unknownReferenceArmDirection(RA_unknown)
    , m_unknownDividerArmDirection(DA_unknown)
{
}

ControlBoardControlInterfaceImplementation::~ControlBoardControlInterfaceImplementation()
{
    m_sharedData.reset();
}

// Example: three boards answering 1, 0 and 1 give true with one WARNING. Boards that all answer -1
// give false with no log, and an empty map gives false.
bool ControlBoardControlInterfaceImplementation::fanOut(
    const std::string& failure, const std::function<int(ControlBoardHardwareInterface&)>& operation)
{
    bool result = false;
    for (const auto& board : m_controlBoards)
    {
        const int answer = operation(*board.second);
        if (answer == 1)
        {
            result = true;
        }
        else if (answer == 0)
        {
            SCO_LOG(Component, WARNING) << failure << board.first;
        }
    }
    return result;
}

// Every board is tried even after one fails, and a single failure makes the whole result false. An
// empty map gives true.
bool ControlBoardControlInterfaceImplementation::setSerialPort(const std::string& port)
{
    SCO_LOG(Component, TRACE) << "Set serial port: " << port;
    bool result = true;
    for (const auto& board : m_controlBoards)
    {
        if (!board.second->startCommunication(port))
        {
            SCO_LOG(Component, WARNING)
                << "Failed to set serial port since serial init or start failed on controlBoard: " << board.first;
            result = false;
        }
    }
    return result;
}

// Same rule as setSerialPort: every board is tried, any failure gives false, and an empty map
// gives true.
bool ControlBoardControlInterfaceImplementation::closeCurrentSerialPort()
{
    bool result = true;
    for (const auto& board : m_controlBoards)
    {
        SCO_LOG(Component, TRACE) << "Close current serial port: " << board.second->getSerialPortName();
        if (!board.second->closeSerial())
        {
            SCO_LOG(Component, WARNING) << "Failed to close serial port on controlBoard: " << board.first;
            result = false;
        }
    }
    return result;
}

// The failure text is built once. The lambda reads the motor direction anew for each board, so it
// follows the current machine direction.
bool ControlBoardControlInterfaceImplementation::setBeltSpeed(const BeltIdType& belt, const BeltSpeedType& speed,
                                                              unsigned char speedPercentage)
{
    SCO_LOG(Component, TRACE) << "Set belt speed " << static_cast<int>(speed) << " on belt " << static_cast<int>(belt);
    std::ostringstream failure;
    failure << "Failed to set belt speed: " << static_cast<int>(speed) << " on belt: " << static_cast<int>(belt)
            << " on controlBoard: ";
    return fanOut(failure.str(), [&](ControlBoardHardwareInterface& board) {
        const MotorDirectionType direction = getMotorDirectionForBelt(belt);
        return board.setBeltSpeed(belt, speed, speedPercentage, direction);
    });
}

// The loop covers every integer from BI_customer_pack_belt_2 down to BI_infeed_belt, giving each
// belt its computed direction. The map orders the belts by id whatever the fill order.
bool ControlBoardControlInterfaceImplementation::setBeltSpeedAll(const BeltSpeedType& speed,
                                                                 unsigned char speedPercentage)
{
    SCO_LOG(Component, TRACE) << "Set belt speed " << static_cast<int>(speed) << " on all belts";
    std::ostringstream failure;
    failure << "Failed to set belt speed: " << static_cast<int>(speed) << " on all belts on controlBoard: ";
    return fanOut(failure.str(), [&](ControlBoardHardwareInterface& board) {
        std::map<BeltIdType, MotorDirectionType> directions;
        for (int belt = BI_customer_pack_belt_2; belt >= BI_infeed_belt; --belt)
        {
            const BeltIdType id = static_cast<BeltIdType>(belt);
            directions[id] = getMotorDirectionForBelt(id);
        }
        return board.setBeltSpeedAll(speed, speedPercentage, directions);
    });
}

bool ControlBoardControlInterfaceImplementation::moveDividerArm(const DividerArmDirectionType& direction)
{
    SCO_LOG(Component, TRACE) << "Move divider arm to direction: " << static_cast<int>(direction);
    std::ostringstream failure;
    failure << "Failed to move divider arm to direction: " << static_cast<int>(direction) << " on controlBoard: ";
    return fanOut(failure.str(),
                  [&](ControlBoardHardwareInterface& board) { return board.moveDividerArm(direction); });
}

// The first board in id order with a known direction wins, and later boards are not asked. The
// reference points at a file-level constant, not at the board's value.
const DividerArmDirectionType& ControlBoardControlInterfaceImplementation::getDividerArmDirection()
{
    for (const auto& board : m_controlBoards)
    {
        const DividerArmDirectionType direction = board.second->getDividerArmDirection();
        if (direction != DA_unknown)
        {
            SCO_LOG(Component, TRACE) << "Get divider arm direction: " << static_cast<int>(direction)
                                      << " from controlBoard: " << board.first;
            return constantOf(direction);
        }
    }
    SCO_LOG(Component, WARNING) << "Couldn't find any divider arm direction from any controlBoard";
    // A member constant, so the reference stays valid as long as this object.
    return m_unknownDividerArmDirection;
}

bool ControlBoardControlInterfaceImplementation::setLed(const LedIdType& led, const LedStateType& state)
{
    SCO_LOG(Component, TRACE) << "Set led: " << static_cast<int>(led) << " to state: " << static_cast<int>(state);
    std::ostringstream failure;
    failure << "Failed to set led: " << static_cast<int>(led) << " to state: " << static_cast<int>(state)
            << " on controlBoard: ";
    return fanOut(failure.str(), [&](ControlBoardHardwareInterface& board) { return board.setLed(led, state); });
}

bool ControlBoardControlInterfaceImplementation::moveReferenceArm(const ReferenceArmDirectionType& direction)
{
    SCO_LOG(Component, TRACE) << "Move reference arm direction to: " << static_cast<int>(direction);
    std::ostringstream failure;
    failure << "Failed to move reference arm direction to: " << static_cast<int>(direction) << " on controlBoard: ";
    return fanOut(failure.str(),
                  [&](ControlBoardHardwareInterface& board) { return board.moveReferenceArm(direction); });
}

// Same rule as getDividerArmDirection: first known direction in id order, otherwise the member
// constant RA_unknown.
const ReferenceArmDirectionType& ControlBoardControlInterfaceImplementation::getReferenceArmDirection()
{
    for (const auto& board : m_controlBoards)
    {
        const ReferenceArmDirectionType direction = board.second->getReferenceArmDirection();
        if (direction != RA_unknown)
        {
            SCO_LOG(Component, TRACE) << "Get reference arm direction: " << static_cast<int>(direction)
                                      << " from controlBoard: " << board.first;
            return constantOf(direction);
        }
    }
    SCO_LOG(Component, WARNING) << "Couldn't find any reference arm direction from any controlBoard";
    return m_unknownReferenceArmDirection;
}

// True means at least one board answered 1 to the request; the value itself is not returned here.
bool ControlBoardControlInterfaceImplementation::getLightIntensity()
{
    SCO_LOG(Component, TRACE) << "Get light intensity";
    return fanOut("Failed to get light intensity on controlBoard: ",
                  [](ControlBoardHardwareInterface& board) { return board.getLightIntensity(); });
}

// The status map is passed unchanged to every board, so all boards receive the same power
// settings.
bool ControlBoardControlInterfaceImplementation::setPowerControlStatus(const std::map<PowerControlType, bool>& status)
{
    SCO_LOG(Component, TRACE) << "Set power control status";
    return fanOut("Failed to set power control status on controlBoard: ",
                  [&](ControlBoardHardwareInterface& board) { return board.setPowerControlStatus(status); });
}

bool ControlBoardControlInterfaceImplementation::getPowerControlStatus()
{
    SCO_LOG(Component, TRACE) << "Get power control status";
    return fanOut("Failed to get power control status on controlBoard: ",
                  [](ControlBoardHardwareInterface& board) { return board.getPowerControlStatus(); });
}

bool ControlBoardControlInterfaceImplementation::getMotorOverloadStatus()
{
    SCO_LOG(Component, TRACE) << "Get motor overload status";
    return fanOut("Failed to get motor overload status on controlBoard: ",
                  [](ControlBoardHardwareInterface& board) { return board.getMotorOverloadStatus(); });
}

bool ControlBoardControlInterfaceImplementation::getTemperature()
{
    SCO_LOG(Component, TRACE) << "Get temperature";
    return fanOut("Failed to get temperature on controlBoard: ",
                  [](ControlBoardHardwareInterface& board) { return board.getTemperature(); });
}

bool ControlBoardControlInterfaceImplementation::getBeltMotorStatus()
{
    SCO_LOG(Component, TRACE) << "Get belt motor status";
    return fanOut("Failed to get get belt motor status on controlBoard: ",
                  [](ControlBoardHardwareInterface& board) { return board.getBeltMotorStatus(); });
}

// The same output map goes to every board.
bool ControlBoardControlInterfaceImplementation::setDigitalOutput(
    const std::map<DigitalOutputIdType, DigitalOutputStateType>& outputs)
{
    SCO_LOG(Component, TRACE) << "Set digital output";
    return fanOut("Failed to set Digital Output on controlBoard: ",
                  [&](ControlBoardHardwareInterface& board) { return board.setDigitalOutput(outputs); });
}

bool ControlBoardControlInterfaceImplementation::getDigitalOutputStatus()
{
    SCO_LOG(Component, TRACE) << "Get digital output status";
    return fanOut("Failed to get digital output status on controlBoard: ",
                  [](ControlBoardHardwareInterface& board) { return board.getDigitalOutputStatus(); });
}

bool ControlBoardControlInterfaceImplementation::getDigitalInputStatus()
{
    SCO_LOG(Component, TRACE) << "Get digital input status";
    return fanOut("Failed to get digital input status on controlBoard: ",
                  [](ControlBoardHardwareInterface& board) { return board.getDigitalInputStatus(); });
}

// Missing shared data gives -1, so none of the machine-direction rules match. Machine direction 0
// reverses the infeed belt, and 1 reverses the separation and scale belts. The force flag, read
// from the first board in id order, then flips the scale belt. Example: direction 1 plus the flag
// set gives backward, then forward.
MotorDirectionType ControlBoardControlInterfaceImplementation::getMotorDirectionForBelt(const BeltIdType& belt)
{
    const int32_t machineDirection = m_sharedData ? m_sharedData->getMachineDirection() : -1;
    MotorDirectionType direction = MD_forward;
    if (belt == BI_infeed_belt && machineDirection == 0)
    {
        SCO_LOG(Component, TRACE)
            << "setBeltSpeed(): Set infeed motor to run backward due to left machine direction reported";
        direction = MD_backward;
    }
    else if (belt == BI_separation_belt && machineDirection == 1)
    {
        SCO_LOG(Component, TRACE)
            << "setBeltSpeed(): Set separation motor to run backward due to right machine direction reported";
        direction = MD_backward;
    }
    else if (belt == BI_scale_belt && machineDirection == 1)
    {
        SCO_LOG(Component, TRACE)
            << "setBeltSpeed(): Set scale motor to run backward because right machine direction reported";
        direction = MD_backward;
    }
    if (belt == BI_scale_belt && !m_controlBoards.empty() &&
        m_controlBoards.begin()->second->getConfig().forceReverseTunnelScaleBeltDirection)
    {
        direction = direction == MD_forward ? MD_backward : MD_forward;
        SCO_LOG(Component, TRACE) << "setBeltSpeed(): Set scale motor to run in the opposite direction ("
                                  << directionName(direction)
                                  << ") because of an override by FORCE_REVERSE_TUNNEL_SCALE_BELT_DIRECTION";
    }
    return direction;
}

} // namespace sco
} // namespace zarn
