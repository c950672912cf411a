#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "LibControlBoard/Source/ControlBoardControlInterfaceImplementation.h"
#include "LibControlBoard/Source/ControlBoardHardwareStatusImplementation.h"
#include "LibControlBoard/Source/ControlBoardTiming.h"
#include "LibInterfaces/Source/Module.h"
#include "LibUtilities/Source/SharedData.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class ControlBoardHardwareInterface;
class ControlBoardMKIITestInterface;
class ControlBoardObserverInterface;
class HardwareStatusInterface;

namespace test {
class ControlBoardMKIITestInterfaceImpl;
}

// The control-board module of the Quobel model, registered as
// "ControlBoardContainer". It creates one driver per board of section
// CONTROL_BOARD, starts and stops them, and hands out the control interface,
// the hardware status and, in test mode (the hardware simulation switch), the
// photo-sensor hook of the test link.
class ControlBoardContainer : public Module
{
public:
    typedef std::map<std::string, boost::shared_ptr<ControlBoardHardwareInterface>> Boards;

    explicit ControlBoardContainer(bool testMode, const ControlBoardTiming& timing = ControlBoardTiming());
    ~ControlBoardContainer() override;
    ControlBoardContainer(const ControlBoardContainer&) = delete;
    ControlBoardContainer& operator=(const ControlBoardContainer&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init(const std::string& systemType) override;
    void start() override;
    void stop() override;

    // Not owned; read by init.
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    // Not owned; kept in the order added. Add them before init.
    virtual void addControlBoardObserver(ControlBoardObserverInterface* observer);
    // The getters' objects live as long as the module.
    virtual ControlBoardControlInterface* getControlBoardControlInterface();
    virtual HardwareStatusInterface* getHardwareStatusInterface();
    // The hook in test mode, else null.
    virtual ControlBoardMKIITestInterface* getControlBoardTestInterface();

private:
    // Null, with an ERROR line, for a version no driver serves.
    boost::shared_ptr<ControlBoardHardwareInterface> createBoard(int version, const ControlBoardConfig& config);
    void stopBoards();

    Boards m_controlBoards;
    std::vector<ControlBoardObserverInterface*> m_observers;
    boost::shared_ptr<SharedData> m_sharedData;
    ControlBoardControlInterfaceImplementation m_controlInterface;
    boost::shared_ptr<test::ControlBoardMKIITestInterfaceImpl> m_testInterface;
    ConfigurationInterface* m_configurationInterface;
    ControlBoardHardwareStatusImplementation m_hardwareStatus;
    bool m_testMode;
    const ControlBoardTiming m_timing;
    bool m_boardsRunning; // started, or initialised, and not stopped since
};

} // namespace sco
} // namespace zarn
