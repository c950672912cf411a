#pragma once

#include <string>
#include <vector>

#include <boost/function.hpp>

#include "LibLightTower/Source/LightTowerObserverInterface.h"

namespace zarn {
namespace sco {

class ControlBoardControlInterface;

// The tower's four outputs as the controller drives them.
class LightTowerHardwareInterface
{
public:
    // Value modulo 4 is the output; 0 to 3 switch it on, 4 to 7 off.
    enum HWInterfaceCommands : int
    {
        BELL_ON = 0,
        GREEN_ON = 1,
        RED_ON = 2,
        YELLOW_ON = 3,
        BELL_OFF = 4,
        GREEN_OFF = 5,
        RED_OFF = 6,
        YELLOW_OFF = 7
    };

    enum LightTowerHardwareInterfaceType : int
    {
        LIGHT_TOWER_CONTROL_BOARD = 1, // "LT_CB": the tower's own board
        CONTROL_BOARD = 2              // "CB": the control board's outputs
    };

    typedef boost::function<void(LightTowerObserverInterface::HWButtonType)> NotifierFunction;

    virtual ~LightTowerHardwareInterface() {}

    virtual bool init(const std::string& port) = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual void setControlBoardControlInterface(ControlBoardControlInterface*) {}
    virtual void setNotifierFunction(const NotifierFunction& notifier) = 0;
    virtual bool sendCommandBuffered(HWInterfaceCommands command) = 0;
    virtual bool sendCommandDirect(const std::vector<HWInterfaceCommands>& commands) = 0;
    virtual bool isHardwareStatusOk(std::string& reason) = 0;
    virtual bool setNewSerialPort(const std::string& port) = 0;
};

} // namespace sco
} // namespace zarn
