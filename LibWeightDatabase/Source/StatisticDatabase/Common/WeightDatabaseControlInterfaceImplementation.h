#pragma once

#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseNetworkInterface.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"
#include "LibWeightDatabase/Source/WeightDatabaseTestInterface.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class StatisticWeightDatabaseController;
class WeightRangeCalculator;

namespace weightDatabase {
class LocalWeightDatabase;
class WeightStorageAlgorithms;
} // namespace weightDatabase

// The statistic weight database as the module's wrapper sees it: owns the
// store, the range calculator and one role (server or client), which it
// chooses at init from STORAGE/DATABASE_MODE and switches when the POS names
// another master. All control operations and the switch run under one mutex,
// so no request sees a stopped or half-built role.
class WeightDatabaseControlInterfaceImplementation : public WeightDatabaseControlInterface,
                                                     public WeightDatabaseTestInterface
{
public:
    explicit WeightDatabaseControlInterfaceImplementation(bool testMode);
    ~WeightDatabaseControlInterfaceImplementation() override;
    WeightDatabaseControlInterfaceImplementation(const WeightDatabaseControlInterfaceImplementation&) = delete;
    WeightDatabaseControlInterfaceImplementation& operator=(const WeightDatabaseControlInterfaceImplementation&) =
        delete;

    bool init();
    // Stops the role, the calculator's worker and every schedule and joins
    // their threads; look-ups then answer from the local store.
    void stop();

    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override;
    void update(const std::string& barcode, int weight) override;
    void updateOutOfRange(const std::string& barcode, int weight) override;
    void updateBulk(std::vector<std::pair<std::string, int>> weights) override;
    void updatePOSWeightRanges(const std::string& barcode, const std::vector<WeightRangeMinMax>& ranges) override;
    bool remove(const std::string& barcode) override;
    bool setAddress(const std::string& address) override;
    bool statusIsOK() override;
    void closeSession() override;
    void triggerDatabaseSynchronization(const std::string& text) override;
    void triggerWeightRangeCalculator(const std::string& text) override;

    void setConfigurationInterface(ConfigurationInterface* configuration);
    // Before init: where the database files are ("../dat" by default).
    void setDataFolder(const std::string& folder);

    // Test seams, before init: the server listens here instead of at
    // DATABASE_PORT (0: a free port); the client asks the master here.
    void overrideServerPort(uint16_t port);
    void overrideMasterPort(uint16_t port);
    void setTimings(const StatisticWeightDatabaseTimings& timings);

    // For tests.
    WeightDatabaseMode_t getMode();
    uint16_t getServerPort();
    StatisticWeightDatabaseNetworkInterface* network() { return m_network.get(); }
    StatisticWeightDatabaseController* store() { return m_store.get(); }
    WeightRangeCalculator* calculator() { return m_calculator.get(); }

private:
    void switchMode(WeightDatabaseMode_t mode);
    // The mutex for a call; a waiting stop goes first.
    std::unique_lock<std::mutex> callLock();
    // Under the mutex: the stop reads the role without it.
    void setRole(const std::shared_ptr<StatisticWeightDatabaseNetworkInterface>& role);
    std::shared_ptr<StatisticWeightDatabaseNetworkInterface> createRole(WeightDatabaseMode_t mode);
    bool namesThisStation(const std::string& address) const;

    ConfigurationInterface* m_configuration;
    bool m_testMode;
    std::shared_ptr<StatisticWeightDatabaseNetworkInterface> m_network;
    StatisticWeightDatabaseClientConfig m_clientConfig;
    StatisticWeightDatabaseServerConfig m_serverConfig;
    std::unique_ptr<StatisticWeightDatabaseController> m_store;
    std::unique_ptr<WeightRangeCalculator> m_calculator;
    std::string m_ipAddress;
    std::string m_hostName;
    std::shared_ptr<weightDatabase::LocalWeightDatabase> m_legacyStore;
    std::shared_ptr<weightDatabase::WeightStorageAlgorithms> m_legacyFilter;
    std::mutex m_mutex;
    // Guards m_network alone, for the stop.
    std::mutex m_roleMutex;
    std::mutex m_gateMutex;
    std::condition_variable m_gate;
    int m_stopsWaiting = 0;
    std::string m_dataFolder;
    StatisticWeightDatabaseTimings m_timings;
    bool m_serverPortOverridden;
    uint16_t m_serverPort;
    bool m_masterPortOverridden;
    uint16_t m_masterPort;
    bool m_stopped;
};

} // namespace sco
} // namespace zarn
