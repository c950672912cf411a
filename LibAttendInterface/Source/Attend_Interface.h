/*
 * Declares the module that owns the attendant link's connection and message proxy. It also owns
 * the adapters through which the POS, the flow logic, the exit logic and the hardware status reach
 * the link. The get methods return pointers to these members, valid while the module lives.
 */
#pragma once

#include <string>

#include "LibAttendInterface/Source/AttendControlImpl.h"
#include "LibAttendInterface/Source/AttendInterfaceHardwareStatusImplementation.h"
#include "LibAttendInterface/Source/AttendIoController.h"
#include "LibAttendInterface/Source/AttendMessageProxy.h"
#include "LibAttendInterface/Source/ExitLogicObserver.h"
#include "LibAttendInterface/Source/FlowLogicObserverImpl.h"
#include "LibInterfaces/Source/Module.h"

namespace zarn {
namespace sco {

class AttendObserverInterface;
class ConfigurationInterface;
class FlowLogicControlInterface;

// The attendant-server link module, registered as "Attend_Interface" (created
// with EXTENDED_FUNCTION/HALVEK). The interfaces handed in are not owned.
class Attend_Interface : public Module
{
public:
    // The connection's periods are settings for tests; the defaults are the link's.
    explicit Attend_Interface(
        const attend::AttendIoController::Periods& periods = attend::AttendIoController::Periods());
    ~Attend_Interface() override;
    Attend_Interface(const Attend_Interface&) = delete;
    Attend_Interface& operator=(const Attend_Interface&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    // Reads the configuration, then initializes the proxy and then the connection; true only if
    // both succeed.
    bool init(const std::string& systemType) override;
    void start() override;
    void stop() override;

    virtual AttendControlInterface* getAttendControlInterface();
    virtual FlowLogicObserverInterface* getFlowLogicObserverInterface();
    virtual ExitLogicObserverInterface* getExitLogicObserverInterface();
    virtual HardwareStatusInterface* getHardwareStatusInterface();
    virtual void setFlowLogicControlInterface(FlowLogicControlInterface* flowLogic);
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);

    // Observers of the attendant's remote decisions, in call order.
    void addAttendObserverInterface(AttendObserverInterface* observer);

private:
    // Declaration order is construction order: the controller, then the proxy that takes it, then
    // the adapters that take the proxy. Destruction runs in reverse.
    attend::AttendIoController m_attendIoController;
    attend::AttendMessageProxy m_attendMessageProxy;
    attend::FlowLogicObserverImpl m_flowLogicObserver;
    attend::AttendControlImpl m_attendControl;
    attend::ExitLogicObserver m_exitLogicObserver;
    attend::AttendInterfaceHardwareStatusImplementation m_hardwareStatus;
    // Null until setConfigurationInterface is called; init() returns false while it is null.
    ConfigurationInterface* m_configurationInterface;
};

} // namespace sco
} // namespace zarn
