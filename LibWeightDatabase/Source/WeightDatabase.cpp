/*
 * Builds the weight database module: init() reads the configured kind, creates the matching
 * implementation over the data folder and points the shared wrapper at that implementation's
 * control and test interfaces. Callers only ever hold the wrapper, so it is detached before any
 * implementation is released and attached again once the new one is configured.
 * setConfigurationInterface() must come before init(), and start() and stop() pass through to the
 * current implementation.
 */
#include "LibWeightDatabase/Source/WeightDatabase.h"

#include <boost/filesystem.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/HeuristicWeightDatabase.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabase.h"
#include "LibWeightDatabase/Source/WeightDatabasePOSWeightRangeController.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "WeightDatabase";
} // namespace

// The data folder defaults to "../dat", relative to the working directory, until setDataFolder()
// changes it.
WeightDatabase::WeightDatabase(bool testMode)
    : m_testMode(testMode), m_configurationInterface(nullptr), m_dataFolder("../dat")
{
}

WeightDatabase::~WeightDatabase()
{
    // Logging may throw, and a destructor must not let it out.
    try
    {
        SCO_LOG(kComponent, DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
    // No caller of the wrapper may reach a released implementation.
    m_wrapper.setWeightDatabaseControlInterfaceImplementation(nullptr);
    m_wrapper.setWeightDatabaseTestInterfaceImplementation(nullptr);
    m_implementation.reset();
}

const std::string& WeightDatabase::name()
{
    static const std::string moduleName("WeightDatabase");
    return moduleName;
}

const std::string& WeightDatabase::getName() const
{
    return name();
}

std::shared_ptr<WeightDatabaseImplementationInterface> WeightDatabase::createImplementation(int kind) const
{
    // Only 1 selects the statistic database; any other value, including the default 0, selects the
    // heuristic one.
    if (kind == 1)
    {
        SCO_LOG(kComponent, INFO) << "Starting weight database as statistic db";
        return std::make_shared<StatisticWeightDatabase>(m_testMode);
    }
    SCO_LOG(kComponent, INFO) << "Starting weight database as heuristic db";
    return std::make_shared<HeuristicWeightDatabase>(m_testMode);
}

bool WeightDatabase::init()
{
    if (m_configurationInterface == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Configuration interface has not been initialized";
        return false;
    }
    boost::system::error_code ec;
    // With an error code nothing throws; success is judged by is_directory afterwards, so an
    // existing folder passes.
    boost::filesystem::create_directories(m_dataFolder, ec);
    if (!boost::filesystem::is_directory(m_dataFolder, ec))
    {
        SCO_LOG(kComponent, ERROR) << "Data folder " << m_dataFolder << " is no folder and cannot be created";
        return false;
    }
    const int kind = m_configurationInterface->getValue(ConfigurationKey("STORAGE", "DATABASE_IMPLEMENTATION"), 0);
    // Detached before the previous implementation is released, so a repeated init() leaves no
    // caller on a freed object.
    m_wrapper.setWeightDatabaseControlInterfaceImplementation(nullptr);
    m_wrapper.setWeightDatabaseTestInterfaceImplementation(nullptr);
    m_implementation.reset();
    m_implementation = createImplementation(kind);
    m_implementation->setDataFolder(m_dataFolder);

    std::shared_ptr<WeightDatabasePOSWeightRangeController> ranges(new WeightDatabasePOSWeightRangeController());
    ranges->setDataFolder(m_dataFolder);
    // On failure the wrapper stays detached from the new implementation.
    if (!ranges->init(m_configurationInterface))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to initialize POS weight range controller";
        return false;
    }
    m_wrapper.setPOSWeightRangeController(ranges);
    m_implementation->setConfigurationInterface(m_configurationInterface);
    m_wrapper.setWeightDatabaseControlInterfaceImplementation(m_implementation->getWeightDatabaseControlInterface());
    m_wrapper.setWeightDatabaseTestInterfaceImplementation(m_implementation->getWeightDatabaseTestInterface());
    // The wrapper is already attached when the implementation's own init runs, and its result is
    // the module's.
    return m_implementation->init();
}

void WeightDatabase::start()
{
    if (m_implementation)
    {
        m_implementation->start();
    }
}

void WeightDatabase::stop()
{
    if (m_implementation)
    {
        m_implementation->stop();
    }
    // A later init() needs setConfigurationInterface() again, or it fails.
    m_configurationInterface = nullptr;
}

WeightDatabaseControlInterface* WeightDatabase::getWeightDatabaseControlInterface()
{
    // Both interfaces are the same wrapper object, valid across re-initialisation.
    return &m_wrapper;
}

WeightDatabaseTestInterface* WeightDatabase::getWeightDatabaseTestInterface()
{
    return &m_wrapper;
}

void WeightDatabase::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void WeightDatabase::setDataFolder(const std::string& folder)
{
    m_dataFolder = folder;
}

} // namespace sco
} // namespace zarn
