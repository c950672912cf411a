/*
 * Declares the POS link module, which owns the I/O controller (server), the message proxy, the TCP
 * acceptor starter and nine observer adapters. Other modules hand in their control interfaces
 * through setters, which are forwarded to the proxy, and take the adapters through getters to
 * report events. The configuration and statistics pointers stay here until init. Member order
 * matters because the proxy refers to the server and each adapter refers to the proxy, and copying
 * is deleted because those references point into the object itself.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "LibInterfaces/Source/Module.h"
#include "LibPOSInterface/Source/AttendObserver.h"
#include "LibPOSInterface/Source/ExitLogicObserver.h"
#include "LibPOSInterface/Source/FlowLogicObserver.h"
#include "LibPOSInterface/Source/IoController.h"
#include "LibPOSInterface/Source/KVDObserver.h"
#include "LibPOSInterface/Source/LightTowerObserver.h"
#include "LibPOSInterface/Source/MessageProxy.h"
#include "LibPOSInterface/Source/PayObserver.h"
#include "LibPOSInterface/Source/ScaleObserver.h"
#include "LibPOSInterface/Source/SensorObserver.h"
#include "LibPOSInterface/Source/SystemStatusObserver.h"
#include "LibUtilities/Source/Network/TcpAcceptorStarter.h"

namespace zarn {
namespace sco {

// Forward declarations are enough, as these types appear here only as pointers.
class ArticleDatabaseControlInterface;
class AttendControlInterface;
class ConfigurationInterface;
class ControlBoardControlInterface;
class FlowLogicControlInterface;
class LightCurtainInterface;
class LightTowerControlInterface;
class PayControlInterface;
class POSInterfaceObserverInterface;
class ScoStatisticsInterface;
class ScaleInterface;
class SystemMonitorControlInterface;
class WeightDatabaseControlInterface;

// The POS link module, registered as "POS_Interface": requests of the POS
// become calls on the interfaces handed in here, and the reports that reach
// its observer adapters become messages to the POS. The adapters live as long
// as the module; the interfaces handed in are not owned.
class POS_Interface : public Module
{
public:
    POS_Interface();
    // Stops a module that was started and not yet stopped.
    ~POS_Interface() override;
    POS_Interface(const POS_Interface&) = delete;
    POS_Interface& operator=(const POS_Interface&) = delete;

    // The module's fixed name, reachable without an instance; getName returns the same string.
    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    // Fails when no configuration was set beforehand, when the port or bind-retry values are out
    // of range, or when the proxy or server init fails.
    bool init(const std::string& systemType) override;
    // Marks the module started, which makes the destructor stop it, and starts the server.
    void start() override;
    // Stops the server, then the proxy, and marks the module stopped.
    void stop() override;

    virtual FlowLogicObserverInterface* getFlowLogicObserverInterface();
    virtual void setFlowLogicControlInterface(FlowLogicControlInterface* flowLogic);
    virtual void setSystemMonitorControlInterface(SystemMonitorControlInterface* systemMonitor);
    virtual void setScaleInterface(ScaleInterface* scale);
    virtual ScaleObserverInterface* getScaleObserverInterface();
    virtual void setWeightDatabaseControlInterface(WeightDatabaseControlInterface* weightDatabase);
    virtual void setLightCurtainInterface(LightCurtainInterface* lightCurtain);
    virtual void setControlBoardControlInterface(ControlBoardControlInterface* controlBoard);
    virtual void setLightTowerControlInterface(LightTowerControlInterface* lightTower);
    virtual void setAttendControlInterface(AttendControlInterface* attend);
    virtual void setPayControlInterface(PayControlInterface* pay);
    virtual void setArticleDatabaseControlInterface(ArticleDatabaseControlInterface* articleDatabase);
    virtual SystemStatusObserverInterface* getSystemStatusObserverInterface();
    virtual ExitLogicObserverInterface* getExitLogicObserverInterface();
    virtual AttendObserverInterface* getAttendObserverInterface();
    virtual PayObserverInterface* getPayObserverInterface();
    virtual LightTowerObserverInterface* getLightTowerObserver();
    virtual ControlBoardObserverInterface* getControlBoardObserverInterface();
    virtual KVDObserverInterface* getKVDObserverInterface();
    // Must be set before init; not owned.
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    // A sink handed in stays its giver's; without one init makes a null sink.
    virtual void setScoStatisticsInterface(ScoStatisticsInterface* statistics);
    // Observers are not owned and reach the proxy at init.
    virtual void addPOSInterfaceObserver(POSInterfaceObserverInterface* observer);

    // For tests: the server and the proxy as built.
    pos::IoController& getIoController() { return m_ioController; }
    // The proxy as built: the same one that the adapters use and that supplies the server's
    // receiver.
    pos::MessageProxy& getMessageProxy() { return m_messageProxy; }

private:
    // Declared before the proxy, because the proxy's constructor takes a reference to it.
    pos::IoController m_ioController;
    // Declared before the adapters, each of which takes a reference to it.
    pos::MessageProxy m_messageProxy;
    // Built with a default config; init sets the bind retries and interval from configuration.
    TcpAcceptorStarter m_tcpAcceptorStarter;
    pos::FlowLogicObserver m_flowLogicObserver;
    pos::ScaleObserver m_scaleObserver;
    pos::SystemStatusObserver m_systemStatusObserver;
    pos::ExitLogicObserver m_exitLogicObserver;
    pos::AttendObserver m_attendObserver;
    pos::PayObserver m_payObserver;
    pos::LightTowerObserver m_lightTowerObserver;
    pos::SensorObserver m_sensorObserver;
    pos::KVDObserver m_kvdObserver;
    // Not owned; only init reads it.
    ConfigurationInterface* m_configurationInterface;
    // Either the caller's sink or the null sink held in m_ownedStatistics.
    ScoStatisticsInterface* m_scoStatistics;
    // Owns the null sink that init makes when no sink was given; empty otherwise.
    std::unique_ptr<ScoStatisticsInterface> m_ownedStatistics;
    // Not owned; handed to the proxy at init.
    std::vector<POSInterfaceObserverInterface*> m_posInterfaceObservers;
    // Set by start and stop; the destructor calls stop only when this is true and m_stopped is
    // false.
    bool m_started;
    bool m_stopped;
};

} // namespace sco
} // namespace zarn
