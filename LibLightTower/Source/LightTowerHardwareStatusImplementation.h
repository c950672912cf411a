/*
 * Declares the light tower's hardware status answers: its name, its device names, and per name a
 * status and a firmware version, with the controller given afterwards.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatusInterface.h"

namespace zarn {
namespace sco {

class LightTowerController;

// Hardware status of the light tower, one unnamed device named "LightTower".
class LightTowerHardwareStatusImplementation : public HardwareStatusInterface
{
public:
    LightTowerHardwareStatusImplementation();
    ~LightTowerHardwareStatusImplementation() override;

    void setLightTowerController(LightTowerController* controller);
    const std::string& getName() const override;
    const std::vector<std::string>& getNames() const override;
    const HardwareStatus& getHardwareStatus(std::string name) override;
    const std::string& getFirmwareVersion(std::string name) override;

private:
    HardwareStatus m_status;
    // Atomic so the pointer can be stored and loaded from different threads without a data race on
    // the pointer; it does not keep the controller alive.
    std::atomic<LightTowerController*> m_controller;
    std::string m_firmwareVersion;
    std::chrono::steady_clock::time_point m_lastNullWarning;
    bool m_warnedOnce;
};

} // namespace sco
} // namespace zarn
