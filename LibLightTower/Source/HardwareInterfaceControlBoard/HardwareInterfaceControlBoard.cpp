/*
 * Drives the tower through the control board's digital outputs: each command number becomes an
 * output id and an on or off state, and one setDigitalOutput call sets them together. Nothing is
 * queued or acknowledged, buttons are never reported, and the port given to init is ignored. The
 * board pointer is atomic so stop can clear it while a send runs; a send made without a board
 * fails with false.
 */
#include "LibLightTower/Source/HardwareInterfaceControlBoard/HardwareInterfaceControlBoard.h"

#include <map>

#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

HardwareInterfaceControlBoard::HardwareInterfaceControlBoard() : m_controlBoardControlInterface(nullptr), m_everSet(false)
{
}

bool HardwareInterfaceControlBoard::init(const std::string&)
{
    // Succeeds only if setControlBoardControlInterface gave a board before init is called.
    return m_controlBoardControlInterface.load() != nullptr;
}

bool HardwareInterfaceControlBoard::start()
{
    return true;
}

void HardwareInterfaceControlBoard::stop()
{
    // m_everSet stays set, so isHardwareStatusOk still reports OK after stop.
    m_controlBoardControlInterface = nullptr;
}

void HardwareInterfaceControlBoard::setControlBoardControlInterface(ControlBoardControlInterface* controlBoard)
{
    m_controlBoardControlInterface = controlBoard;
    // Latches: once a board was given, a later nullptr does not clear the flag.
    m_everSet = m_everSet || controlBoard != nullptr;
}

void HardwareInterfaceControlBoard::setNotifierFunction(const NotifierFunction&) {}

bool HardwareInterfaceControlBoard::sendCommandBuffered(HWInterfaceCommands command)
{
    // No buffering: the single command goes straight to sendCommandDirect.
    return sendCommandDirect(std::vector<HWInterfaceCommands>(1, command));
}

bool HardwareInterfaceControlBoard::sendCommandDirect(const std::vector<HWInterfaceCommands>& commands)
{
    // The atomic is read once, so the null check and the call use the same pointer.
    ControlBoardControlInterface* controlBoard = m_controlBoardControlInterface;
    if (controlBoard == nullptr)
    {
        return false;
    }
    std::map<ControlBoardTypes::DigitalOutputIdType, ControlBoardTypes::DigitalOutputStateType> outputs;
    for (HWInterfaceCommands command : commands)
    {
        // Later commands for the same output overwrite earlier ones: commands 0 then 4 both name
        // output 0, which ends up off. An empty command list sends an empty map.
        outputs[HWIfCommand2DigitalOutputId(command)] = HWIfCommand2DigitalOutputState(command);
    }
    return controlBoard->setDigitalOutput(outputs);
}

bool HardwareInterfaceControlBoard::isHardwareStatusOk(std::string& reason)
{
    // Without any control board the lamps cannot work at all.
    if (!m_everSet)
    {
        reason = "No control board interface";
        return false;
    }
    return true;
}

bool HardwareInterfaceControlBoard::setNewSerialPort(const std::string& port)
{
    ControlBoardControlInterface* controlBoard = m_controlBoardControlInterface;
    if (controlBoard == nullptr)
    {
        return false;
    }
    // The current port is closed first; the result is whatever setSerialPort reports for the new
    // one.
    controlBoard->closeCurrentSerialPort();
    return controlBoard->setSerialPort(port);
}

ControlBoardTypes::DigitalOutputIdType HardwareInterfaceControlBoard::HWIfCommand2DigitalOutputId(
    HWInterfaceCommands command)
{
    // command % 8 == command holds for 0 to 7 and fails for 8 or more. Commands n and n + 4 share
    // an output: 5 gives 5 % 4 = 1, which is output 3.
    switch (command % 8 == command ? command % 4 : -1)
    {
    case 0: return static_cast<ControlBoardTypes::DigitalOutputIdType>(0);
    case 1: return static_cast<ControlBoardTypes::DigitalOutputIdType>(3);
    case 2: return static_cast<ControlBoardTypes::DigitalOutputIdType>(1);
    case 3: return static_cast<ControlBoardTypes::DigitalOutputIdType>(2);
    default: break;
    }
    SCO_LOG("LightTower", ERROR) << "Unknown command: " << static_cast<int>(command);
    // An unknown command yields output id -1 after the cast.
    return static_cast<ControlBoardTypes::DigitalOutputIdType>(-1);
}

ControlBoardTypes::DigitalOutputStateType HardwareInterfaceControlBoard::HWIfCommand2DigitalOutputState(
    HWInterfaceCommands command)
{
    // Commands 0 to 3 switch their output on and 4 to 7 off; unknown commands are logged and also
    // give off.
    if (command >= 0 && command <= 3)
    {
        return ControlBoardTypes::DS_on;
    }
    if (command < 0 || command > 7)
    {
        SCO_LOG("LightTower", ERROR) << "Unknown command: " << static_cast<int>(command);
    }
    return ControlBoardTypes::DS_off;
}

} // namespace sco
} // namespace zarn
