/*
 * Fronts the statistic weight database for the rest of the module. init builds the store and the
 * range calculator from the configuration and wires each to the other. It then creates a server or
 * client role that every data call is forwarded to, plus an optional legacy heuristic store that
 * gets the same updates. Calls run one at a time under m_mutex, taken through callLock, while
 * m_roleMutex lets stop reach the role without that mutex. stop asks the role to end its exchange,
 * then registers at the gate so new calls wait behind it, and setAddress can replace the role at
 * run time.
 */
#include "LibWeightDatabase/Source/StatisticDatabase/Common/WeightDatabaseControlInterfaceImplementation.h"

#include <exception>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/NetworkAddressInformation.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/LocalWeightDatabase.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/StationAddress.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageAlgorithms.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Client/StatisticWeightDatabaseClient.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/WeightRangeCalculator.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Server/StatisticWeightDatabaseServer.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "WeightDatabaseControlInterfaceImplementation";
// Used when DATABASE_PORT is missing or outside 1 to 65535.
const int kDefaultPort = 65001;

// Every key this class reads or writes lives in the STORAGE section.
ConfigurationKey storage(const char* key)
{
    return ConfigurationKey("STORAGE", key);
}
} // namespace

// Only stores settings; nothing runs until init, so the data folder, timings and port overrides
// must be set before init to take effect.
WeightDatabaseControlInterfaceImplementation::WeightDatabaseControlInterfaceImplementation(bool testMode)
    : m_configuration(nullptr)
    , m_testMode(testMode)
    , m_dataFolder("../dat")
    , m_serverPortOverridden(false)
    , m_serverPort(0)
    , m_masterPortOverridden(false)
    , m_masterPort(0)
    , m_stopped(false)
{
}

WeightDatabaseControlInterfaceImplementation::~WeightDatabaseControlInterfaceImplementation()
{
    try
    {
        // The role's threads use the store and the calculator: it goes first.
        m_network.reset();
        // The legacy store was built on a reference to the legacy filter, so it is released before
        // the filter. The calculator goes before the store because its destruction stops and joins
        // the worker that calls into the store.
        m_legacyStore.reset();
        m_legacyFilter.reset();
        m_calculator.reset();
        m_store.reset();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in ~WeightDatabaseControlInterfaceImplementation";
    }
}

void WeightDatabaseControlInterfaceImplementation::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configuration = configuration;
}

void WeightDatabaseControlInterfaceImplementation::setDataFolder(const std::string& folder)
{
    m_dataFolder = folder;
}

void WeightDatabaseControlInterfaceImplementation::overrideServerPort(uint16_t port)
{
    m_serverPortOverridden = true;
    m_serverPort = port;
}

void WeightDatabaseControlInterfaceImplementation::overrideMasterPort(uint16_t port)
{
    m_masterPortOverridden = true;
    m_masterPort = port;
}

void WeightDatabaseControlInterfaceImplementation::setTimings(const StatisticWeightDatabaseTimings& timings)
{
    m_timings = timings;
}

// Can be called again: it drops the old role and rebuilds the store and calculator. Returns false
// without a configuration, or when legacy updates are on and the legacy filter or store fails to
// init; in that second case the role is already running.
bool WeightDatabaseControlInterfaceImplementation::init()
{
    ConfigurationInterface* config = m_configuration;
    if (config == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Configuration interface has not been initialized";
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The old role is dropped before the store and calculator it holds references to are replaced.
    setRole(nullptr);
    m_stopped = false;
    m_ipAddress = NetworkAddressInformation::getIpAddress();
    m_hostName = NetworkAddressInformation::getHostName();
    SCO_LOG(kComponent, INFO) << "My hostname: " << m_hostName << ", ip address: " << m_ipAddress;

    // The old calculator goes before the old store is replaced, since its destruction stops the
    // worker that still points at that store.
    m_calculator.reset();
    m_store.reset(new StatisticWeightDatabaseController(m_dataFolder));
    m_calculator.reset(new WeightRangeCalculator());
    // Store and calculator point at each other, so both exist before either init runs, and the
    // initial ranges from the heuristic database are built only once both are wired.
    m_store->init(config, m_calculator.get(), m_testMode);
    m_calculator->init(m_store.get(), config);
    m_store->createInitialRangesFromHeuristicDatabase();

    // One port serves both roles: the server listens on it and the client contacts the master on
    // it, unless a test override replaces either. E.g. a configured 70000 logs an error and 65001
    // is used.
    int port = config->getValue(storage("DATABASE_PORT"), kDefaultPort);
    if (port < 1 || port > 65535)
    {
        SCO_LOG(kComponent, ERROR) << "Weight database port " << port << " is out of range, using " << kDefaultPort;
        port = kDefaultPort;
    }
    m_serverConfig.port = m_serverPortOverridden ? m_serverPort : static_cast<uint16_t>(port);
    m_serverConfig.threadCount = config->getValue(storage("SERVER_THREAD_POOL_SIZE"), 10);
    m_serverConfig.messageVersion = static_cast<float>(config->getValue(storage("SERVER_MESSAGE_VERSION"), 1.0));
    m_serverConfig.backupTime = config->getValue(storage("WEIGHT_DB_DAILY_BACKUP_TIME"), std::string("03:30"));
    m_serverConfig.allowedClients = weightDatabase::StationAddress::allowedPeers(
        config->getValue(storage("DATABASE_ALLOWED_CLIENTS"), std::string()));
    m_clientConfig.port = m_masterPortOverridden ? m_masterPort : static_cast<uint16_t>(port);
    m_clientConfig.masterAddress = config->getValue(storage("DATABASE_ADDRESS"), std::string("127.0.0.1"));
    m_clientConfig.timeout = static_cast<int16_t>(config->getValue(storage("DATABASE_TIMEOUT"), 500));
    m_clientConfig.synchronizationTime = config->getValue(storage("DATABASE_BACKUP_TIME"), std::string("03:00"));
    // Only 1 selects the client; 0, a missing key or any other value starts the server.
    const int mode = config->getValue(storage("DATABASE_MODE"), 0);

    if (mode == 1)
    {
        SCO_LOG(kComponent, INFO) << "Starting as client";
        setRole(createRole(WEIGHT_DATABASE_MODE_CLIENT));
    }
    else
    {
        SCO_LOG(kComponent, INFO) << "Starting as server";
        setRole(createRole(WEIGHT_DATABASE_MODE_SERVER));
    }

    // Cleared on every init, so a re-init with LEGACY_UPDATES 0 leaves no legacy store; update and
    // updateBulk forward to it only while it exists.
    m_legacyStore.reset();
    m_legacyFilter.reset();
    if (config->getValue(storage("LEGACY_UPDATES"), 0) == 0)
    {
        return true;
    }
    // The filter comes first because the legacy store is built on a reference to it.
    m_legacyFilter = std::make_shared<weightDatabase::WeightStorageAlgorithms>();
    m_legacyStore = std::make_shared<weightDatabase::LocalWeightDatabase>(*m_legacyFilter);
    m_legacyStore->setDataFolder(m_dataFolder);
    const float minRelative = static_cast<float>(config->getValue(storage("MIN_RELATIVE_DEVIATION"), 0.01));
    const float minAbsolute = static_cast<float>(config->getValue(storage("MIN_ABSOLUTE_DEVIATION"), 1.0));
    const float maxRelative = static_cast<float>(config->getValue(storage("MAX_RELATIVE_DEVIATION"), 0.2));
    const float maxAbsolute = static_cast<float>(config->getValue(storage("MAX_ABSOLUTE_DEVIATION"), 5.5));
    const int filterLength = config->getValue(storage("FILTER_LENGTH"), 30);
    // Both inits run even when the filter's fails, and init then reports false.
    const bool filterOk = m_legacyFilter->init(filterLength, maxAbsolute, maxRelative, minAbsolute, minRelative);
    const bool storeOk = m_legacyStore->init(m_testMode);
    return filterOk && storeOk;
}

// The role receives a pointer to the config record rather than a copy, together with references to
// the store and calculator. Those must outlive it, and the record must not change under a running
// role.
std::shared_ptr<StatisticWeightDatabaseNetworkInterface> WeightDatabaseControlInterfaceImplementation::createRole(
    WeightDatabaseMode_t mode)
{
    if (mode == WEIGHT_DATABASE_MODE_CLIENT)
    {
        return std::make_shared<StatisticWeightDatabaseClient>(&m_clientConfig, *m_store, *m_calculator, m_timings);
    }
    return std::make_shared<StatisticWeightDatabaseServer>(&m_serverConfig, *m_store, *m_calculator, m_timings);
}

// Can be called while another call is blocked inside the role: beginStop is sent without m_mutex,
// so that call can return and release the mutex.
void WeightDatabaseControlInterfaceImplementation::stop()
{
    {
        // A call in progress holds the mutex while its exchange runs: the
        // exchange ends first.
        std::shared_ptr<StatisticWeightDatabaseNetworkInterface> role;
        {
            std::lock_guard<std::mutex> roleLock(m_roleMutex);
            role = m_network;
        }
        if (role)
        {
            role->beginStop();
        }
    }
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    {
        std::lock_guard<std::mutex> gateLock(m_gateMutex);
        // Counted before locking, so callLock turns new calls away at the gate while this stop
        // waits for the mutex.
        ++m_stopsWaiting;
    }
    lock.lock();
    // Declared after lock, so its destructor runs first: waiting calls are released while this
    // stop still holds m_mutex, and they then queue for it. The count also drops when a step below
    // throws.
    struct Opened
    {
        WeightDatabaseControlInterfaceImplementation& front;
        ~Opened()
        {
            {
                std::lock_guard<std::mutex> gateLock(front.m_gateMutex);
                --front.m_stopsWaiting;
            }
            front.m_gate.notify_all();
        }
    } opened{*this};
    // Checked by setAddress, which then no longer switches roles; m_network itself stays in place
    // after the stop.
    m_stopped = true;
    try
    {
        if (m_network)
        {
            m_network->stop();
        }
        if (m_calculator)
        {
            m_calculator->stop();
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in stop: " << e.what();
    }
}

// False when init never created a role, otherwise the role's answer.
bool WeightDatabaseControlInterfaceImplementation::get(const std::string& barcode,
                                                       std::vector<WeightDeviationType>& weights)
{
    const std::unique_lock<std::mutex> lock = callLock();
    return m_network && m_network->get(barcode, weights);
}

// The same sample goes to the role and, when legacy updates are on, to the legacy store, both
// under one lock.
void WeightDatabaseControlInterfaceImplementation::update(const std::string& barcode, int weight)
{
    const std::unique_lock<std::mutex> lock = callLock();
    if (m_network)
    {
        m_network->update(barcode, weight);
    }
    if (m_legacyStore)
    {
        m_legacyStore->update(barcode, weight);
    }
}

// Out-of-range samples reach the role only; the legacy store never sees them.
void WeightDatabaseControlInterfaceImplementation::updateOutOfRange(const std::string& barcode, int weight)
{
    const std::unique_lock<std::mutex> lock = callLock();
    if (m_network)
    {
        m_network->updateOutOfRange(barcode, weight);
    }
}

void WeightDatabaseControlInterfaceImplementation::updateBulk(std::vector<std::pair<std::string, int>> weights)
{
    const std::unique_lock<std::mutex> lock = callLock();
    if (m_network)
    {
        m_network->updateBulk(weights);
    }
    if (m_legacyStore)
    {
        m_legacyStore->updateBulk(weights);
    }
}

void WeightDatabaseControlInterfaceImplementation::updatePOSWeightRanges(const std::string& barcode,
                                                                         const std::vector<WeightRangeMinMax>& ranges)
{
    (void)barcode;
    (void)ranges;
}

bool WeightDatabaseControlInterfaceImplementation::remove(const std::string& barcode)
{
    const std::unique_lock<std::mutex> lock = callLock();
    return m_network && m_network->remove(barcode);
}

// Compares against the loopback names and the host name and IP address cached by init.
bool WeightDatabaseControlInterfaceImplementation::namesThisStation(const std::string& address) const
{
    return address == "127.0.0.1" || address == "localhost" || address == m_hostName || address == m_ipAddress;
}

// An address that fails validation is refused with false and nothing changes. One naming this
// station turns a client into a server. Another station's address turns a server into its client,
// or restarts a client whose master differs. The current master, or a server naming itself,
// changes no role. After stop no role changes, yet the address is still written to the
// configuration, and true is returned even if that write fails.
bool WeightDatabaseControlInterfaceImplementation::setAddress(const std::string& address)
{
    const std::unique_lock<std::mutex> lock = callLock();
    if (!weightDatabase::StationAddress::isValidAddress(address))
    {
        SCO_LOG(kComponent, ERROR) << "Master database address '" << address
                                   << "' is no IP address or host name, refused";
        return false;
    }
    const bool self = namesThisStation(address);
    SCO_LOG(kComponent, DEBUG) << "New master database address: " << address << ", is localhost: " << (self ? 1 : 0);
    if (m_network && !m_stopped)
    {
        const WeightDatabaseMode_t mode = m_network->getMode();
        if (self)
        {
            if (mode == WEIGHT_DATABASE_MODE_CLIENT)
            {
                SCO_LOG(kComponent, INFO)
                    << "Got master database address for this computer and current mode is client. Switch to server mode.";
                switchMode(WEIGHT_DATABASE_MODE_SERVER);
            }
        }
        else if (mode == WEIGHT_DATABASE_MODE_SERVER)
        {
            SCO_LOG(kComponent, INFO)
                << "Got master database address for another computer and current mode is server. Switch to client mode.";
            // The role is stopped before the record is changed; switchMode then stops it again
            // before replacing it.
            m_network->stop();
            m_clientConfig.masterAddress = address;
            switchMode(WEIGHT_DATABASE_MODE_CLIENT);
        }
        else if (address != m_clientConfig.masterAddress)
        {
            SCO_LOG(kComponent, INFO) << "Got new master database address. Reinitialize client.";
            // The old client reads the record while it runs: stopped first.
            m_network->stop();
            m_clientConfig.masterAddress = address;
            switchMode(WEIGHT_DATABASE_MODE_CLIENT);
        }
    }
    if (m_configuration == nullptr || !m_configuration->setValue(storage("DATABASE_ADDRESS"), address, true))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to write STORAGE.DATABASE_ADDRESS=" << address << " to config database";
    }
    return true;
}

// Waits while any stop is registered, then takes m_mutex; the returned lock is moved out and held
// for the caller's whole call.
std::unique_lock<std::mutex> WeightDatabaseControlInterfaceImplementation::callLock()
{
    {
        // The mutex is not fair: calls in a row would keep a stop out.
        std::unique_lock<std::mutex> gateLock(m_gateMutex);
        m_gate.wait(gateLock, [this]() { return m_stopsWaiting == 0; });
    }
    return std::unique_lock<std::mutex>(m_mutex);
}

void WeightDatabaseControlInterfaceImplementation::setRole(
    const std::shared_ptr<StatisticWeightDatabaseNetworkInterface>& role)
{
    std::lock_guard<std::mutex> roleLock(m_roleMutex);
    m_network = role;
}

// Runs under the caller's m_mutex. The new role is built from the config record as it now stands,
// so callers change masterAddress first. The mode is then persisted as the enum's integer text,
// and a failed write is only logged.
void WeightDatabaseControlInterfaceImplementation::switchMode(WeightDatabaseMode_t mode)
{
    m_network->stop();
    setRole(createRole(mode));
    const std::string text = std::to_string(static_cast<int>(mode));
    if (m_configuration == nullptr || !m_configuration->setValue(storage("DATABASE_MODE"), text, true))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to write STORAGE.DATABASE_MODE=" << text << " to config database";
    }
}

// False without a role.
bool WeightDatabaseControlInterfaceImplementation::statusIsOK()
{
    const std::unique_lock<std::mutex> lock = callLock();
    return m_network && m_network->getConnectionStatus();
}

void WeightDatabaseControlInterfaceImplementation::closeSession()
{
}

// Only a client role can synchronize; the cast relies on getMode reporting the client mode only
// for roles that createRole built as StatisticWeightDatabaseClient.
void WeightDatabaseControlInterfaceImplementation::triggerDatabaseSynchronization(const std::string& text)
{
    const std::unique_lock<std::mutex> lock = callLock();
    if (m_network && m_network->getMode() == WEIGHT_DATABASE_MODE_CLIENT)
    {
        static_cast<StatisticWeightDatabaseClient*>(m_network.get())->triggerDatabaseSynchronization(text);
    }
}

// Takes no callLock: the recalculation runs on the caller's thread under the calculator's own
// mutex, without waiting for m_mutex.
void WeightDatabaseControlInterfaceImplementation::triggerWeightRangeCalculator(const std::string& text)
{
    if (m_calculator)
    {
        m_calculator->triggerWeightRangeCalculator(text);
    }
}

// Reports the server mode when there is no role.
WeightDatabaseMode_t WeightDatabaseControlInterfaceImplementation::getMode()
{
    const std::unique_lock<std::mutex> lock = callLock();
    return m_network ? m_network->getMode() : WEIGHT_DATABASE_MODE_SERVER;
}

// 0 when there is no role or it is a client; the cast below relies on this mode check.
uint16_t WeightDatabaseControlInterfaceImplementation::getServerPort()
{
    const std::unique_lock<std::mutex> lock = callLock();
    if (!m_network || m_network->getMode() != WEIGHT_DATABASE_MODE_SERVER)
    {
        return 0;
    }
    return static_cast<StatisticWeightDatabaseServer*>(m_network.get())->getListeningPort();
}

} // namespace sco
} // namespace zarn
