#pragma once

#include "LibLightTower/Source/LightTowerControlInterface.h"

namespace zarn {
namespace sco {

// The light tower's control interface. No tower controller exists yet, so
// lamp and bell requests are dropped, the serial port cannot be moved, and no
// signalling event has a pattern.
class LightTowerControlInterfaceImpl : public LightTowerControlInterface
{
public:
    ~LightTowerControlInterfaceImpl() override;

    void lightOn(const LightColorDefinitions_t& color, const LightTowerOperator_t& op) override;
    void lightOff(const LightTowerOperator_t& op) override;
    bool setSerialPort(const std::string& port) override;
    void setOptionalOutput(bool on, const LightTowerOperator_t& op) override;
    void setBell(bool active, const LightTowerOperator_t& op, unsigned int sound) override;
    LightColorDefinitions_t getConfiguredColor(SignallingEvent_t& event) override;
    int getConfiguredOptionalSignal(SignallingEvent_t& event) override;
};

} // namespace sco
} // namespace zarn
