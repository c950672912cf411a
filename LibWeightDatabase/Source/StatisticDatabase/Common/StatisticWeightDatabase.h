/*
 * Adapts the module's implementation interface onto one
 * WeightDatabaseControlInterfaceImplementation member. init, stop, the configuration and the data
 * folder are forwarded to that member, and start does nothing. The control and test interface
 * getters both return the address of that same member, so callers of either reach one object that
 * lives as long as this one. The test-mode flag goes only to the member's constructor.
 */
#pragma once

#include <string>

#include "LibWeightDatabase/Source/StatisticDatabase/Common/WeightDatabaseControlInterfaceImplementation.h"
#include "LibWeightDatabase/Source/WeightDatabaseImplementationInterface.h"

namespace zarn {
namespace sco {

// The statistic implementation of the weight-database module: every sample
// kept, ranges learnt shop-wide through one master station.
class StatisticWeightDatabase : public WeightDatabaseImplementationInterface
{
public:
    explicit StatisticWeightDatabase(bool testMode) : m_front(testMode) {}

    bool init() override { return m_front.init(); }
    void start() override {}
    void stop() override { m_front.stop(); }
    WeightDatabaseControlInterface* getWeightDatabaseControlInterface() override { return &m_front; }
    WeightDatabaseTestInterface* getWeightDatabaseTestInterface() override { return &m_front; }
    void setConfigurationInterface(ConfigurationInterface* configuration) override
    {
        m_front.setConfigurationInterface(configuration);
    }
    void setDataFolder(const std::string& folder) override { m_front.setDataFolder(folder); }

    WeightDatabaseControlInterfaceImplementation& front() { return m_front; }

private:
    WeightDatabaseControlInterfaceImplementation m_front;
};

} // namespace sco
} // namespace zarn
