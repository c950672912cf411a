#pragma once

#include <string>
#include <vector>

#include "LibInterfaces/Source/Module.h"
#include "LibPayInterface/Source/FlowLogicObserver.h"
#include "LibPayInterface/Source/PayControlImpl.h"
#include "LibPayInterface/Source/PayController.h"
#include "LibPayInterface/Source/PayInterfaceHardwareStatusImplementation.h"
#include "LibPayInterface/Source/PayIoController.h"
#include "LibPayInterface/Source/PayMessageProxy.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class FlowLogicControlInterface;
class PayObserverInterface;
class PayInterfaceStatisticsObserverInterface;

// The payment-server link module, registered as "Pay_Interface" (created with
// EXTENDED_FUNCTION/TORMEL). The interfaces handed in are not owned.
class Pay_Interface : public Module
{
public:
    // The connection's periods are settings for tests; the defaults are the link's.
    explicit Pay_Interface(const pay::PayIoController::Periods& periods = pay::PayIoController::Periods());
    ~Pay_Interface() override;
    Pay_Interface(const Pay_Interface&) = delete;
    Pay_Interface& operator=(const Pay_Interface&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init(const std::string& systemType) override;
    void start() override;
    void stop() override;

    virtual PayControlInterface* getPayControlInterface();
    // For the test link: the server's answers to its relays reach no observer.
    PayControlInterface* getTestPayControlInterface();
    virtual HardwareStatusInterface* getHardwareStatusInterface();
    virtual FlowLogicObserverInterface* getFlowLogicObserverInterface();
    virtual void setFlowLogicControlInterface(FlowLogicControlInterface* flowLogic);
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);

    // Observers of the payment server's answers, in call order.
    void addPayObserverInterface(PayObserverInterface* observer);
    void addPayInterfaceStatisticsObserver(PayInterfaceStatisticsObserverInterface* observer);

private:
    pay::PayIoController m_payIoController;
    pay::PayMessageProxy m_payMessageProxy;
    pay::PayController m_payController;
    pay::PayControlImpl m_payControl;
    pay::PayControlImpl m_testPayControl;
    pay::FlowLogicObserver m_flowLogicObserver;
    pay::PayInterfaceHardwareStatusImplementation m_hardwareStatus;
    ConfigurationInterface* m_configurationInterface;
};

} // namespace sco
} // namespace zarn
