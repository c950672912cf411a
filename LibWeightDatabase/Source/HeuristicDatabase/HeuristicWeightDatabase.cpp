/*
 * Wires the heuristic weight database together and configures it from the STORAGE section. The
 * constructor links the algorithms, local store, server, backup controller, client and control to
 * one another. init reads the settings and initializes each part, and stop shuts them down.
 * setConfigurationInterface must be called before init, which fails without it.
 */
#include "LibWeightDatabase/Source/HeuristicDatabase/HeuristicWeightDatabase.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/StationAddress.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "HeuristicWeightDatabase";
const int kDefaultPort = 65001;
} // namespace

HeuristicWeightDatabase::HeuristicWeightDatabase(bool testMode)
    : m_localStore(m_algorithms)
    , m_server(m_localStore)
    , m_backupController(m_localStore)
    , m_client(&m_backupController)
    , m_control(&m_client)
    , m_configuration(nullptr)
    , m_testMode(testMode)
    , m_serverPortOverridden(false)
    , m_serverPort(0)
{
    // The client and control refer to each other, so this back link is set once both exist.
    m_client.setWeightDatabaseControl(&m_control);
}

HeuristicWeightDatabase::~HeuristicWeightDatabase()
{
    SCO_LOG(kComponent, DEBUG) << "Destructor";
    // Destruction shuts the parts down in the same order as stop.
    stop();
}

void HeuristicWeightDatabase::overrideServerPort(uint16_t port)
{
    m_serverPortOverridden = true;
    m_serverPort = port;
}

boost::posix_time::time_duration HeuristicWeightDatabase::parseBackupTime(const std::string& text)
{
    boost::posix_time::time_duration time(0, 0, 0);
    if (text.empty())
    {
        // Not configured: the runs keep to midnight.
        SCO_LOG(kComponent, DEBUG) << "No weight database backup time set, using 00:00";
        return time;
    }
    try
    {
        time = boost::posix_time::duration_from_string(text);
        // Special values such as not_a_date_time count as format errors, so they fall back to
        // midnight like any unparsable text.
        if (time.is_special())
        {
            throw std::invalid_argument("special");
        }
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Erroneous format of weight database backup time";
        return boost::posix_time::time_duration(0, 0, 0);
    }
    const boost::posix_time::time_duration day = boost::posix_time::hours(24);
    if (time >= day)
    {
        SCO_LOG(kComponent, WARNING) << "Weight database backup time " << text << " is 24 h or more, taken modulo 24 h";
        // Example: "25:30:00" becomes 01:30:00.
        time = boost::posix_time::microseconds(time.total_microseconds() % day.total_microseconds());
    }
    return time;
}

bool HeuristicWeightDatabase::init()
{
    ConfigurationInterface* config = m_configuration;
    if (config == nullptr)
    {
        // Without a configuration no part is initialized.
        return false;
    }
    const double minRelative = config->getValue(ConfigurationKey("STORAGE", "MIN_RELATIVE_DEVIATION"), 0.01);
    const double minAbsolute = config->getValue(ConfigurationKey("STORAGE", "MIN_ABSOLUTE_DEVIATION"), 1.0);
    const double maxRelative = config->getValue(ConfigurationKey("STORAGE", "MAX_RELATIVE_DEVIATION"), 0.2);
    const double maxAbsolute = config->getValue(ConfigurationKey("STORAGE", "MAX_ABSOLUTE_DEVIATION"), 5.5);
    const int filterLength = config->getValue(ConfigurationKey("STORAGE", "FILTER_LENGTH"), 30);
    // The deviation limits are read as doubles and narrowed to float for the algorithms.
    const bool filterOk = m_algorithms.init(filterLength, static_cast<float>(maxAbsolute),
                                            static_cast<float>(maxRelative), static_cast<float>(minAbsolute),
                                            static_cast<float>(minRelative));

    std::string address = config->getValue(ConfigurationKey("STORAGE", "DATABASE_ADDRESS"), std::string());
    int port = config->getValue(ConfigurationKey("STORAGE", "DATABASE_PORT"), kDefaultPort);
    const int timeout = config->getValue(ConfigurationKey("STORAGE", "DATABASE_TIMEOUT"), 500);
    const std::string command = config->getValue(ConfigurationKey("STORAGE", "DATABASE_BACKUP_COMMAND"), std::string());
    const std::string backupTimeText =
        config->getValue(ConfigurationKey("STORAGE", "DATABASE_BACKUP_TIME"), std::string());
    const std::string allowed = config->getValue(ConfigurationKey("STORAGE", "DATABASE_ALLOWED_CLIENTS"), std::string());

    // The range check runs on the int before the casts to uint16_t below, so an out-of-range port
    // cannot wrap around.
    if (port < 1 || port > 65535)
    {
        SCO_LOG(kComponent, ERROR) << "Weight database port " << port << " is out of range, using " << kDefaultPort;
        port = kDefaultPort;
    }
    const boost::posix_time::time_duration backupTime = parseBackupTime(backupTimeText);

    std::string masterAddress;
    // An empty address means no master. So does an invalid one, or one that names this station,
    // which then holds the master database.
    if (!address.empty())
    {
        if (!weightDatabase::StationAddress::isValidAddress(address))
        {
            SCO_LOG(kComponent, ERROR) << "Weight database address '" << address
                                       << "' is no IP address or host name, no master is used";
        }
        else if (weightDatabase::StationAddress::namesThisStation(address, kComponent))
        {
            SCO_LOG(kComponent, DEBUG) << "I'm classified as having the Master Database";
        }
        else
        {
            masterAddress = address;
        }
    }

    // Every part is initialized even when an earlier one fails, and the results are combined only
    // at the end.
    const bool backupOk = m_backupController.init(backupTime, command, masterAddress);
    const bool storeOk = m_localStore.init(m_testMode);
    m_control.addWeightStorageInterface(&m_localStore, false);
    m_control.setConfigurationInterface(config);
    // A negative timeout becomes 0. The client always uses the configured port, even when the
    // server's port is overridden.
    const bool clientOk = m_client.init(static_cast<uint16_t>(port), static_cast<uint32_t>(timeout < 0 ? 0 : timeout));
    if (!masterAddress.empty())
    {
        m_client.setMasterAddress(masterAddress);
    }
    m_server.setAllowedPeers(weightDatabase::StationAddress::allowedPeers(allowed));
    // An override from overrideServerPort applies only to the server's listening port.
    const bool serverOk = m_server.init(m_serverPortOverridden ? m_serverPort : static_cast<uint16_t>(port));
    return filterOk && backupOk && storeOk && clientOk && serverOk;
}

void HeuristicWeightDatabase::start() {}

void HeuristicWeightDatabase::stop()
{
    // With the configuration cleared, a later init fails until setConfigurationInterface is called
    // again.
    m_configuration = nullptr;
    // The client's thread calls the backup controller and the list: it ends first.
    m_client.stop();
    m_server.stop();
    m_backupController.stop();
}

WeightDatabaseControlInterface* HeuristicWeightDatabase::getWeightDatabaseControlInterface()
{
    return &m_control;
}

void HeuristicWeightDatabase::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configuration = configuration;
}

void HeuristicWeightDatabase::setDataFolder(const std::string& folder)
{
    m_localStore.setDataFolder(folder);
}

} // namespace sco
} // namespace zarn
