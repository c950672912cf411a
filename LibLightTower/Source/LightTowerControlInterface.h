#pragma once

#include <string>

namespace zarn {
namespace sco {

// Lamps and bell of the light tower. Two callers drive it independently; per
// caller the latest request counts, and the tower shows the highest colour
// definition and rings the highest active bell sound of all callers. Lamp and
// bell requests return at once.
class LightTowerControlInterface
{
public:
    // What the tower is to show; the value is also the priority.
    enum LightColorDefinitions_t : int
    {
        LIGHT_COLOR_NOT_AFFECTED = 0, // leave the tower as it is
        LIGHT_OFF = 1,
        LIGHT_COLOR_GREEN = 2,
        LIGHT_COLOR_GREEN_FLASH = 3,
        LIGHT_COLOR_YELLOW = 4,
        LIGHT_COLOR_YELLOW_FLASH = 5,
        LIGHT_COLOR_RED = 6,
        LIGHT_COLOR_RED_FLASH = 7
    };

    // A numbered situation of the checkout, 1 to 30, that selects a configured
    // light pattern.
    enum SignallingEvent_t : int
    {
    };

    enum LightTowerOperator_t : int
    {
        LIGHT_TOWER_OPERATOR_SCO = 0, // the flow logic
        LIGHT_TOWER_OPERATOR_POS = 1  // the POS link
    };

    enum ColorType_t : int
    {
        COLOR_GREEN = 1,
        COLOR_YELLOW = 2,
        COLOR_RED = 3
    };

    virtual ~LightTowerControlInterface() {}

    virtual void lightOn(const LightColorDefinitions_t& color, const LightTowerOperator_t& op) = 0;
    // Withdraws the caller's colour request.
    virtual void lightOff(const LightTowerOperator_t& op) = 0;
    // Moves the tower's board to another serial port; true when that worked.
    virtual bool setSerialPort(const std::string& port) = 0;
    virtual void setOptionalOutput(bool on, const LightTowerOperator_t& op) = 0;
    virtual void setBell(bool active, const LightTowerOperator_t& op, unsigned int sound) = 0;
    // LIGHT_COLOR_NOT_AFFECTED when the event has no pattern.
    virtual LightColorDefinitions_t getConfiguredColor(SignallingEvent_t& event) = 0;
    // The bell sound of the event's pattern; 0 for none.
    virtual int getConfiguredOptionalSignal(SignallingEvent_t& event) = 0;
};

} // namespace sco
} // namespace zarn
