#pragma once

#include <string>
#include <vector>

#include "LibExitLogic/Source/ControlBoardObserverInterfaceImplementation.h"
#include "LibExitLogic/Source/ExitLogicController.h"
#include "LibInterfaces/Source/Module.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ControlBoardControlInterface;
class ExitLogicObserverInterface;
class ScoStatisticsInterface;

// The exit-logic module of the Quobel model, registered as "ExitLogic": the
// pack belts and the divider arm at the exit.
class ExitLogic : public Module
{
public:
    ExitLogic();
    ~ExitLogic() override;
    ExitLogic(const ExitLogic&) = delete;
    ExitLogic& operator=(const ExitLogic&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init() override;
    void start() override;
    // Forgets the interfaces and observers handed in.
    void stop() override;

    // The getters' objects live as long as the module.
    virtual ExitLogicControlInterface* getExitLogicControlInterface();
    // Not owned, like every pointer handed in below.
    virtual void setControlBoardControlInterface(ControlBoardControlInterface* controlBoard);
    // To be registered with the control board.
    virtual ControlBoardObserverInterface* getControlBoardObserverInterface();
    // Kept and called in the order added.
    virtual void addExitLogicObserver(ExitLogicObserverInterface* observer);
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    virtual void setScoStatisticsInterface(ScoStatisticsInterface* statistics);

private:
    exitLogic::ExitLogicController m_controller;
    ControlBoardControlInterface* m_controlBoard;
    std::vector<ExitLogicObserverInterface*> m_observers;
    ConfigurationInterface* m_configurationInterface;
    ScoStatisticsInterface* m_statistics;
    exitLogic::ControlBoardObserverInterfaceImplementation m_controlBoardObserver;
};

} // namespace sco
} // namespace zarn
