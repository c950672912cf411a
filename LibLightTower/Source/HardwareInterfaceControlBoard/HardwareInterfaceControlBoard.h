/*
 * Declares the light-tower back end that sets control-board digital outputs instead of using a
 * serial port of its own.
 */
#pragma once

#include <atomic>

#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibLightTower/Source/LightTowerHardwareInterface.h"

namespace zarn {
namespace sco {

// A tower wired to the control board's digital outputs.
class HardwareInterfaceControlBoard : public LightTowerHardwareInterface
{
public:
    HardwareInterfaceControlBoard();

    bool init(const std::string& port) override;
    bool start() override;
    void stop() override;
    void setControlBoardControlInterface(ControlBoardControlInterface* controlBoard) override;
    void setNotifierFunction(const NotifierFunction& notifier) override;
    bool sendCommandBuffered(HWInterfaceCommands command) override;
    bool sendCommandDirect(const std::vector<HWInterfaceCommands>& commands) override;
    bool isHardwareStatusOk(std::string& reason) override;
    bool setNewSerialPort(const std::string& port) override;

    // Static, so the command-to-output mapping can be used without an instance.
    static ControlBoardTypes::DigitalOutputIdType HWIfCommand2DigitalOutputId(HWInterfaceCommands command);
    static ControlBoardTypes::DigitalOutputStateType HWIfCommand2DigitalOutputState(HWInterfaceCommands command);

private:
    // Atomic so stop can clear it while a send is reading it.
    std::atomic<ControlBoardControlInterface*> m_controlBoardControlInterface;
    // Set once a non-null board was given and never cleared; isHardwareStatusOk checks only this.
    bool m_everSet;
};

} // namespace sco
} // namespace zarn
