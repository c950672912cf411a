#pragma once

#include <atomic>
#include <map>

#include "LibLightTower/Source/LightTowerControlInterface.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"

namespace zarn {
namespace sco {

class LightTowerController;
class LightTowerSignalConfiguration;

// Keeps each caller's latest colour and bell request and passes the winner
// (highest colour definition, highest active bell sound) to the controller,
// on a worker thread of its own.
class LightTowerControlInterfaceImpl : public LightTowerControlInterface, public IoServiceWorkClass
{
public:
    struct BellActivationInfo_t
    {
        bool active = false;
        unsigned sound = 0;
    };

    explicit LightTowerControlInterfaceImpl(LightTowerSignalConfiguration* signalConfiguration = nullptr);
    ~LightTowerControlInterfaceImpl() override;

    void lightOn(const LightColorDefinitions_t& color, const LightTowerOperator_t& op) override;
    void lightOff(const LightTowerOperator_t& op) override;
    bool setSerialPort(const std::string& port) override;
    void setOptionalOutput(bool on, const LightTowerOperator_t& op) override;
    void setBell(bool active, const LightTowerOperator_t& op, unsigned int sound) override;
    LightColorDefinitions_t getConfiguredColor(SignallingEvent_t& event) override;
    int getConfiguredOptionalSignal(SignallingEvent_t& event) override;

    virtual void setLightTowerController(LightTowerController* controller);
    // Waits until every request posted so far has run; null controller after.
    void dropController();
    // Waits until every request posted so far has run.
    void sync();

private:
    void updateCurrentColorDefinition(LightColorDefinitions_t color, LightTowerOperator_t op);
    void updateBell(bool active, LightTowerOperator_t op, unsigned sound);
    void updateOptionalOutput(bool on, LightTowerOperator_t op);
    template <class F>
    void postRequest(F f);

    std::atomic<LightTowerController*> m_controller;
    LightTowerSignalConfiguration* m_signalConfiguration;
    std::map<LightTowerOperator_t, LightColorDefinitions_t> m_colorRequests;
    LightColorDefinitions_t m_currentColorDefinition;
    std::map<LightTowerOperator_t, BellActivationInfo_t> m_bellRequests;
    bool m_currentBellActivation;
    unsigned m_currentBellSound;
};

} // namespace sco
} // namespace zarn
