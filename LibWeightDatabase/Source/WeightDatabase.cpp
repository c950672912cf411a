#include "LibWeightDatabase/Source/WeightDatabase.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

WeightDatabase::WeightDatabase(bool testMode) : m_testMode(testMode), m_configurationInterface(nullptr) {}

WeightDatabase::~WeightDatabase()
{
    try
    {
        SCO_LOG("WeightDatabase", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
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

bool WeightDatabase::init()
{
    return true;
}

void WeightDatabase::start() {}

void WeightDatabase::stop()
{
    m_configurationInterface = nullptr;
}

WeightDatabaseControlInterface* WeightDatabase::getWeightDatabaseControlInterface()
{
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

} // namespace sco
} // namespace zarn
