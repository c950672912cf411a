#pragma once

#include <string>

namespace zarn {
namespace sco {

class ConfigurationInterface;
class WeightDatabaseControlInterface;
class WeightDatabaseTestInterface;

// What stands behind the weight-database module: the heuristic or the
// statistic database.
class WeightDatabaseImplementationInterface
{
public:
    virtual ~WeightDatabaseImplementationInterface() {}

    virtual bool init() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Owned by the implementation.
    virtual WeightDatabaseControlInterface* getWeightDatabaseControlInterface() = 0;
    virtual WeightDatabaseTestInterface* getWeightDatabaseTestInterface() { return nullptr; }
    // Not owned.
    virtual void setConfigurationInterface(ConfigurationInterface* configuration) = 0;
    // The folder that holds the database files; before init.
    virtual void setDataFolder(const std::string& folder) = 0;
};

} // namespace sco
} // namespace zarn
