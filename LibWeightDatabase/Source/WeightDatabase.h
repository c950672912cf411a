#pragma once

#include <memory>
#include <string>

#include "LibInterfaces/Source/Module.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterfaceWrapper.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class WeightDatabaseImplementationInterface;

// The weight-database module, registered as "WeightDatabase". Its control and
// test interfaces are one wrapper that exists from construction on, so they
// can be handed out before init.
class WeightDatabase : public Module
{
public:
    // testMode: the process's test mode (not the hardware simulation switch).
    explicit WeightDatabase(bool testMode);
    ~WeightDatabase() override;
    WeightDatabase(const WeightDatabase&) = delete;
    WeightDatabase& operator=(const WeightDatabase&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init() override;
    void start() override;
    void stop() override;

    // Both live as long as the module.
    virtual WeightDatabaseControlInterface* getWeightDatabaseControlInterface();
    virtual WeightDatabaseTestInterface* getWeightDatabaseTestInterface();
    // Not owned; read by init.
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    // The folder of the database files ("<executable folder>/../dat"); created
    // by init when missing. Default "../dat".
    void setDataFolder(const std::string& folder);

    // The implementation init created (null before), for tests.
    WeightDatabaseImplementationInterface* implementation() { return m_implementation.get(); }

private:
    // STORAGE/DATABASE_IMPLEMENTATION: 1 the statistic database, else the heuristic one.
    std::shared_ptr<WeightDatabaseImplementationInterface> createImplementation(int kind) const;

    bool m_testMode;
    ConfigurationInterface* m_configurationInterface;
    WeightDatabaseControlInterfaceWrapper m_wrapper;
    std::shared_ptr<WeightDatabaseImplementationInterface> m_implementation;
    std::string m_dataFolder;
};

} // namespace sco
} // namespace zarn
