/*
 * Polls hardware status providers on a background thread and passes status changes on to observers
 * and a statistics interface. start launches monitoringThread, which calls poll at each interval
 * until stop interrupts it. poll holds m_mutex throughout: it reads plain hardware first, then
 * containers whose parts are named container_part. It builds a fresh status map, compares it with
 * m_hardwareStatusMap to decide what to report, then updates the system blocked flag. Exceptions
 * from providers and observers are caught per call, counted per source in m_failures, and logged
 * on the first failure and every 60th after it.
 */
#include "LibSystemMonitor/Source/SystemMonitor.h"

#include <exception>

#include <boost/chrono/duration.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "LibInterfaces/Source/HardwareStatusInterface.h"
#include "LibInterfaces/Source/NullScoStatisticsInterface.h"
#include "LibInterfaces/Source/SystemStatusObserverInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "SystemMonitor";
// A status that stays bad is reported again when the counter reaches this.
const int kRepeatPoll = 10;
// A source that keeps failing is logged again after this many failures.
const unsigned kRepeatErrorPolls = 60;
const char* const kNotAvailable = "Hardware status not available";

// A status blocks only when it is not OK and its block flag is set.
bool blocks(const HardwareStatus& status)
{
    return status.m_type != HardwareStatusType::OK && status.m_block;
}

} // namespace

// m_pollCounter starts at -1, which makes the first poll send an unblocked notice when nothing
// blocks.
SystemMonitor::SystemMonitor(std::chrono::milliseconds pollInterval)
    : m_pollInterval(pollInterval)
    , m_mutex(new boost::mutex())
    , m_configurationInterface(nullptr)
    , m_scoStatisticsInterface(nullptr)
    , m_isBlocked(false)
    , m_pollCounter(-1)
{
}

// Stopping here joins the thread before the members it uses are destroyed; exceptions are
// swallowed so none leave the destructor.
SystemMonitor::~SystemMonitor()
{
    try
    {
        stop();
        SCO_LOG(kComponent, DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& SystemMonitor::name()
{
    // A function-local static, built on the first call and shared by every instance.
    static const std::string moduleName("SystemMonitor");
    return moduleName;
}

const std::string& SystemMonitor::getName() const
{
    return name();
}

bool SystemMonitor::init()
{
    // The control interface is set up before the lock is taken.
    m_controlInterface.init(this);
    boost::mutex::scoped_lock lock(*m_mutex);
    if (m_scoStatisticsInterface == nullptr)
    {
        // A do-nothing statistics interface is installed only if none was set before init. The
        // monitor owns it, so it lives as long as the monitor.
        m_ownedStatistics.reset(new NullScoStatisticsInterface());
        m_scoStatisticsInterface = m_ownedStatistics.get();
    }
    return true;
}

void SystemMonitor::start()
{
    try
    {
        // A second start while the thread runs does nothing.
        if (m_thread && m_thread->joinable())
        {
            return;
        }
        m_thread.reset(new boost::thread([this] { monitoringThread(); }));
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in SystemMonitor start: " << e.what();
    }
}

void SystemMonitor::stop()
{
    try
    {
        if (m_thread && m_thread->joinable())
        {
            // The interrupt is seen at the thread's next interruption point, at the latest at the
            // sleep_for after the current poll.
            m_thread->interrupt();
            m_thread->join();
        }
        // The pointer is reset even when the thread was never joinable, so start can create a new
        // thread later.
        m_thread.reset();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in SystemMonitor stop: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in SystemMonitor stop";
    }
}

void SystemMonitor::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void SystemMonitor::setScoStatisticsInterface(ScoStatisticsInterface* statistics)
{
    boost::mutex::scoped_lock lock(*m_mutex);
    m_scoStatisticsInterface = statistics;
}

void SystemMonitor::addHardware(HardwareStatusInterface* hardware)
{
    // The name is read before the lock is taken. Re-adding a name resets its stored status to a
    // default HardwareStatus.
    const std::string hardwareName = hardware->getName();
    SCO_LOG(kComponent, TRACE) << "Hardware added: " << hardwareName;
    boost::mutex::scoped_lock lock(*m_mutex);
    m_hardwareList.push_back(hardware);
    // Because of this entry, the first poll reports the hardware only if its status type differs
    // from a default HardwareStatus.
    m_hardwareStatusMap[hardwareName] = HardwareStatus();
}

void SystemMonitor::addHardwareContainer(HardwareStatusInterface* container)
{
    SCO_LOG(kComponent, TRACE) << "Hardware Container added: " << container->getName();
    boost::mutex::scoped_lock lock(*m_mutex);
    m_hardwareContainerList.push_back(container);
}

void SystemMonitor::addSystemStatusObserver(SystemStatusObserverInterface* observer)
{
    SCO_LOG(kComponent, TRACE) << "Observer added";
    boost::mutex::scoped_lock lock(*m_mutex);
    m_observerList.push_back(observer);
}

void SystemMonitor::removeAllSystemStatusObservers()
{
    boost::mutex::scoped_lock lock(*m_mutex);
    m_observerList.clear();
}

void SystemMonitor::removeAllHardwareContainer()
{
    boost::mutex::scoped_lock lock(*m_mutex);
    m_hardwareContainerList.clear();
}

void SystemMonitor::removeAllHardware()
{
    boost::mutex::scoped_lock lock(*m_mutex);
    // Stored statuses in m_hardwareStatusMap are left in place.
    m_hardwareList.clear();
}

SystemMonitorControlInterface* SystemMonitor::getSystemMonitorControlInterface()
{
    return &m_controlInterface;
}

std::map<std::string, HardwareStatus> SystemMonitor::getHardwareStatus()
{
    boost::mutex::scoped_lock lock(*m_mutex);
    return m_hardwareStatusMap;
}

bool SystemMonitor::getIsBlocked()
{
    // Read without taking the mutex.
    return m_isBlocked;
}

void SystemMonitor::notifyFirmwareVersionToObservers(const std::string& name, const std::string& version)
{
    // Called from poll, so it runs with m_mutex held.
    for (SystemStatusObserverInterface* observer : m_observerList)
    {
        guarded("notifyFirmwareVersion", [&] { observer->notifyFirmwareVersion(name, version); });
    }
}

void SystemMonitor::monitoringThread()
{
    // Converted to boost::chrono because boost::this_thread::sleep_for takes that type.
    const boost::chrono::milliseconds period(m_pollInterval.count());
    try
    {
        for (;;)
        {
            // A failing provider or observer costs one poll, not the monitor.
            try
            {
                poll();
            }
            catch (const boost::thread_interrupted&)
            {
                // The interruption is rethrown so that the outer catch ends the loop.
                throw;
            }
            catch (const std::exception& e)
            {
                SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in monitoring thread: " << e.what();
            }
            catch (...)
            {
                SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in monitoring thread";
            }
            // Relative sleep on the steady clock: a clock step does not stall polling.
            boost::this_thread::sleep_for(period);
        }
    }
    catch (const boost::thread_interrupted&)
    {
        SCO_LOG(kComponent, TRACE) << "Monitoring thread was stopped";
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in monitoring thread";
    }
}

void SystemMonitor::poll()
{
    // Observers are called while this lock is held, and boost::mutex is not recursive, so a
    // callback must not call the monitor's locking methods.
    boost::mutex::scoped_lock lock(*m_mutex);
    std::map<std::string, HardwareStatus> polled;
    bool blockedNow = false;

    for (HardwareStatusInterface* hardware : m_hardwareList)
    {
        const std::string hardwareName = hardware->getName();
        bool isContainerName = false;
        for (HardwareStatusInterface* container : m_hardwareContainerList)
        {
            if (container->getName() == hardwareName)
            {
                isContainerName = true;
                break;
            }
        }
        // A hardware entry whose name equals a container's name is skipped; the container reports
        // that hardware through its parts.
        if (isContainerName)
        {
            continue;
        }
        std::string version;
        const HardwareStatus status = pollOne(hardware, std::string(), hardwareName, version);
        polled[hardwareName] = status;
        blockedNow = blockedNow || blocks(status);
        notifyFirmwareVersionToObservers(hardwareName, version);
    }

    for (HardwareStatusInterface* container : m_hardwareContainerList)
    {
        const std::string containerName = container->getName();
        std::vector<std::string> parts;
        try
        {
            // Each part name returned becomes an entry named container_part.
            parts = container->getNames();
            succeeded(containerName);
        }
        catch (const std::exception& e)
        {
            // The parts known so far stay in the report, as failing.
            failed(containerName, e.what());
            // The parts are rebuilt from stored keys with the container's prefix; for example,
            // container "scale" with stored "scale_left" gives part "left".
            const std::string prefix = containerName + "_";
            for (const auto& known : m_hardwareStatusMap)
            {
                if (known.first.compare(0, prefix.size(), prefix) == 0)
                {
                    parts.push_back(known.first.substr(prefix.size()));
                }
            }
        }
        for (const std::string& part : parts)
        {
            const std::string hardwareName = containerName + "_" + part;
            std::string version;
            const HardwareStatus status = pollOne(container, part, hardwareName, version);
            polled[hardwareName] = status;
            blockedNow = blockedNow || blocks(status);
            notifyFirmwareVersionToObservers(hardwareName, version);
        }
    }

    // A request to push every status is read and cleared here, so it applies to this poll only.
    const bool reportAll = m_controlInterface.getAndResetPushStatus();
    for (const auto& entry : polled)
    {
        const std::string& hardwareName = entry.first;
        const HardwareStatus& status = entry.second;
        if (reportAll)
        {
            SCO_LOG(kComponent, DEBUG) << "Notify sensor status because of request for all sensors: " << hardwareName;
            reportStatus(hardwareName, status, blockedNow, true);
        }
        else
        {
            const auto known = m_hardwareStatusMap.find(hardwareName);
            // A status is reported when the hardware is new or its type changed; a change only in
            // message or block flag is not reported.
            if (known == m_hardwareStatusMap.end() || known->second.m_type != status.m_type)
            {
                SCO_LOG(kComponent, DEBUG) << "Notify sensor status because of changed status or new hardware: "
                                           << hardwareName;
                reportStatus(hardwareName, status, blockedNow, true);
            }
            else if (status.m_type != HardwareStatusType::OK && m_pollCounter == kRepeatPoll)
            {
                SCO_LOG(kComponent, DEBUG) << "This sensor is not ok, Notify again again since it was a while ago: "
                                           << hardwareName;
                reportStatus(hardwareName, status, blockedNow, false);
            }
        }
        // The map is updated after the comparison. Entries not polled this time stay as they were.
        m_hardwareStatusMap[hardwareName] = status;
    }

    // Blocked is sent only when the system becomes blocked. Unblocked is sent on the first poll
    // when nothing blocks, or when a block ends.
    if (blockedNow && !m_isBlocked)
    {
        m_isBlocked = true;
        notifySystemBlocked(true);
    }
    else if (m_pollCounter == -1 || (m_isBlocked && !blockedNow))
    {
        m_isBlocked = false;
        notifySystemBlocked(false);
    }

    m_pollCounter = m_pollCounter >= kRepeatPoll ? 0 : m_pollCounter + 1;
}

void SystemMonitor::reportStatus(const std::string& hardwareName, const HardwareStatus& status, bool blockedNow,
                                 bool change)
{
    SCO_LOG(kComponent, TRACE) << "Notifying observers of status=" << status.m_type << " in " << hardwareName;
    for (SystemStatusObserverInterface* observer : m_observerList)
    {
        if (change)
        {
            guarded("notifyStatusChange",
                    [&] { observer->notifyStatusChange(hardwareName, status, blockedNow); });
        }
        else
        {
            guarded("repeatStatusNotOk", [&] { observer->repeatStatusNotOk(hardwareName, status, blockedNow); });
        }
    }
    // The statistics interface receives changes only, never repeats.
    if (change && m_scoStatisticsInterface != nullptr)
    {
        guarded("statistics notifyStatusChange",
                [&] { m_scoStatisticsInterface->notifyStatusChange(hardwareName, status, blockedNow); });
    }
}

void SystemMonitor::notifySystemBlocked(bool blocked)
{
    SCO_LOG(kComponent, DEBUG) << (blocked ? "Notifying observers of a blocked system"
                                           : "Notifying observers of a unblocked system");
    for (SystemStatusObserverInterface* observer : m_observerList)
    {
        guarded("notifySystemBlocked", [&] { observer->notifySystemBlocked(blocked); });
    }
}

HardwareStatus SystemMonitor::pollOne(HardwareStatusInterface* provider, const std::string& part,
                                      const std::string& hardwareName, std::string& version)
{
    HardwareStatus status;
    try
    {
        status = provider->getHardwareStatus(part);
        // A COMM status skips the firmware read and reports UNKNOWN.
        version = status.m_type == HardwareStatusType::COMM ? std::string("UNKNOWN")
                                                             : provider->getFirmwareVersion(part);
        succeeded(hardwareName);
        return status;
    }
    catch (const std::exception& e)
    {
        failed(hardwareName, e.what());
    }
    // The block flag stays as last known: a failing provider neither blocks
    // nor frees the station on its own.
    const auto known = m_hardwareStatusMap.find(hardwareName);
    // A hardware name with no stored status gets no block.
    const bool block = known != m_hardwareStatusMap.end() && known->second.m_block;
    version = "UNKNOWN";
    return HardwareStatus(HardwareStatusType::COMM, kNotAvailable, block);
}

// Only std::exception is caught here; anything else propagates to monitoringThread and ends that
// poll.
void SystemMonitor::guarded(const std::string& source, const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        failed(source, e.what());
    }
}

void SystemMonitor::failed(const std::string& source, const std::string& what)
{
    // Counts failures per source. Count 1 is logged, 2 to 59 are silent, and 60, 120 and so on are
    // logged again; succeeded erases the count.
    const unsigned count = ++m_failures[source];
    if (count == 1)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in monitoring thread: " << what << " (" << source
                                   << ")";
    }
    else if (count % kRepeatErrorPolls == 0)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in monitoring thread: " << what << " (" << source
                                   << ", " << count << " times in a row)";
    }
}

void SystemMonitor::succeeded(const std::string& source)
{
    // The emptiness check only avoids a lookup when nothing has failed.
    if (!m_failures.empty())
    {
        m_failures.erase(source);
    }
}

} // namespace sco
} // namespace zarn
