#pragma once

#include <memory>
#include <string>

#include "LibFlowLogic/Source/ZelkanQuobel/ExitLogicObserver.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicController.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicEnvironment.h"
#include "LibFlowLogic/Source/ZelkanQuobel/LightCurtainObserver.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StableWeightObserver.h"
#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineImplementation.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SystemStatusObserver.h"
#include "LibInterfaces/Source/Module.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ControlBoardControlInterface;
class ExitLogicControlInterface;
class FlowLogicObserverInterface;
class LightTowerControlInterface;
class ScaleInterface;
class ScoStatisticsInterface;
class ServiceControlInterface;
class WeightDatabaseControlInterface;
class WeightLogicControlInterface;

// The flow-logic module, registered as "FlowLogic": the links' requests enter
// through its control interface, the weights, light-curtain, system and exit
// events through its observer adapters. The interfaces handed in are not owned.
class FlowLogic : public Module
{
public:
    explicit FlowLogic(const flowLogic::FlowLogicEnvironment& environment = flowLogic::FlowLogicEnvironment());
    ~FlowLogic() override;
    FlowLogic(const FlowLogic&) = delete;
    FlowLogic& operator=(const FlowLogic&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init(const std::string& systemType) override;
    void start() override;
    void stop() override;

    virtual LightCurtainObserverInterface* getLightCurtainObserverInterface();
    virtual StableWeightObserverInterface* getStableWeightObserverInterface();
    virtual void setWeightDatabaseControlInterface(WeightDatabaseControlInterface* weightDatabase);
    virtual void setWeightLogicControlInterface(WeightLogicControlInterface* weightLogic);
    virtual FlowLogicControlInterface* getFlowLogicControlInterface();
    virtual void setExitLogicControlInterface(ExitLogicControlInterface* exitLogic);
    // Appended in call order; every report goes to each observer in that order.
    virtual void addFlowLogicObserver(FlowLogicObserverInterface* observer);
    virtual void setControlBoardControlInterface(ControlBoardControlInterface* controlBoard);
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    virtual SystemStatusObserverInterface* getSystemStatusObserverInterface();
    virtual ExitLogicObserverInterface* getExitLogicObserverInterface();
    virtual flowLogic::StateMachineImplementation& getStateMachine();

    void setScaleInterface(ScaleInterface* scale);
    // Quobel model only; without it the service requests fail.
    void setServiceControlInterface(ServiceControlInterface* service);
    // Only with SCO_CONTROLLED_LIGHT_TOWER: the flow logic then drives the tower.
    void setLightTowerControlInterface(LightTowerControlInterface* lightTower);
    // Never wired by the application: init then makes one that drops everything.
    void setScoStatisticsInterface(ScoStatisticsInterface* statistics);

private:
    flowLogic::StateMachineImplementation m_front;
    flowLogic::LightCurtainObserver m_lightCurtainObserver;
    flowLogic::StableWeightObserver m_stableWeightObserver;
    flowLogic::FlowLogicController m_controller;
    flowLogic::SystemStatusObserver m_systemStatusObserver;
    flowLogic::ExitLogicObserver m_exitLogicObserver;
    ConfigurationInterface* m_configurationInterface;
    WeightDatabaseControlInterface* m_weightDatabaseControlInterface;
    ScoStatisticsInterface* m_statistics;
    // Only the sink init made itself.
    std::unique_ptr<ScoStatisticsInterface> m_ownStatistics;
    // Set once init has begun to store settings, or by stop: a later init is
    // refused before it touches the front.
    bool m_initDone = false;
};

} // namespace sco
} // namespace zarn
