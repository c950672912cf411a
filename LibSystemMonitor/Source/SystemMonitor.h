#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LibInterfaces/Source/HardwareStatus.h"
#include "LibInterfaces/Source/Module.h"
#include "LibSystemMonitor/Source/SystemMonitorControlInterfaceImplementation.h"

namespace boost {
class mutex;
class thread;
} // namespace boost

namespace zarn {
namespace sco {

class ConfigurationInterface;
class HardwareStatusInterface;
class NullScoStatisticsInterface;
class ScoStatisticsInterface;
class SystemStatusObserverInterface;

// Polls every registered hardware-status provider on a thread of its own and
// tells its observers about new hardware, changed status types, statuses that
// stay bad, firmware versions and the blocked state of the station.
//
// Providers and observers are called with the monitor's lock held: they must
// not call back into the monitor.
class SystemMonitor : public Module
{
public:
    // A poll starts pollInterval after the previous one ended.
    explicit SystemMonitor(std::chrono::milliseconds pollInterval = std::chrono::milliseconds(1000));
    ~SystemMonitor() override;
    SystemMonitor(const SystemMonitor&) = delete;
    SystemMonitor& operator=(const SystemMonitor&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init() override;
    void start() override;
    void stop() override;

    // The monitor reads no setting; kept for the wiring.
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    // A sink handed in stays its giver's.
    virtual void setScoStatisticsInterface(ScoStatisticsInterface* statistics);
    // A single device, known by its getName(). Not owned.
    virtual void addHardware(HardwareStatusInterface* hardware);
    // A container whose parts are known as its getName() + "_" + part. Not owned.
    virtual void addHardwareContainer(HardwareStatusInterface* container);
    // Not owned.
    virtual void addSystemStatusObserver(SystemStatusObserverInterface* observer);
    // Valid for the module's life; not owned by the caller.
    virtual SystemMonitorControlInterface* getSystemMonitorControlInterface();
    // A copy of the last status of every name polled or added.
    virtual std::map<std::string, HardwareStatus> getHardwareStatus();
    virtual bool getIsBlocked();

    void removeAllSystemStatusObservers();
    void removeAllHardwareContainer();
    void removeAllHardware();
    void notifyFirmwareVersionToObservers(const std::string& name, const std::string& version);

private:
    void monitoringThread();
    void poll();
    void reportStatus(const std::string& name, const HardwareStatus& status, bool blockedNow, bool change);
    void notifySystemBlocked(bool blocked);
    // Polls one device or part; a provider that throws gives a communication failure.
    HardwareStatus pollOne(HardwareStatusInterface* provider, const std::string& part, const std::string& hardwareName,
                           std::string& version);
    // Runs one observer or sink call; a throw costs only that call.
    void guarded(const std::string& source, const std::function<void()>& call);
    // ERROR lines of a source that keeps failing: its first failure, then one
    // line every kRepeatErrorPolls failures until it works again.
    void failed(const std::string& source, const std::string& what);
    void succeeded(const std::string& source);

    const std::chrono::milliseconds m_pollInterval;
    std::unique_ptr<boost::mutex> m_mutex; // the lists and the status map
    std::unique_ptr<boost::thread> m_thread;
    ConfigurationInterface* m_configurationInterface; // not owned
    ScoStatisticsInterface* m_scoStatisticsInterface;
    std::unique_ptr<NullScoStatisticsInterface> m_ownedStatistics; // the sink made by init
    std::atomic<bool> m_isBlocked;
    int m_pollCounter; // poll thread only: -1 until the first poll ends, then 0 to 10
    std::vector<HardwareStatusInterface*> m_hardwareList;
    std::vector<HardwareStatusInterface*> m_hardwareContainerList;
    std::vector<SystemStatusObserverInterface*> m_observerList;
    std::map<std::string, HardwareStatus> m_hardwareStatusMap;
    std::map<std::string, unsigned> m_failures; // poll thread only: failures in a row by source
    SystemMonitorControlInterfaceImplementation m_controlInterface;
};

} // namespace sco
} // namespace zarn
