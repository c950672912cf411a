#pragma once

#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "LibWeightDatabase/Source/HeuristicDatabase/LocalWeightDatabase.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/RemoteWeightDatabaseClient.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/RemoteWeightDatabaseServer.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightDatabaseBackupController.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightDatabaseControl.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageAlgorithms.h"
#include "LibWeightDatabase/Source/WeightDatabaseImplementationInterface.h"

namespace zarn {
namespace sco {

// The default weight database: one learnt weight per barcode in the local
// store, shared with the other stations through the server, the client of
// the master station and the daily backup.
class HeuristicWeightDatabase : public WeightDatabaseImplementationInterface
{
public:
    explicit HeuristicWeightDatabase(bool testMode);
    ~HeuristicWeightDatabase() override;
    HeuristicWeightDatabase(const HeuristicWeightDatabase&) = delete;
    HeuristicWeightDatabase& operator=(const HeuristicWeightDatabase&) = delete;

    bool init() override;
    void start() override;
    // Ends the server, client and backup threads; the store answers until
    // destruction.
    void stop() override;
    WeightDatabaseControlInterface* getWeightDatabaseControlInterface() override;
    void setConfigurationInterface(ConfigurationInterface* configuration) override;
    void setDataFolder(const std::string& folder) override;

    // "HH:MM[:SS[.f]]" as a time of day: 00:00 when it cannot be read, modulo 24 h.
    static boost::posix_time::time_duration parseBackupTime(const std::string& text);

    // Test seam: the server listens here instead of at DATABASE_PORT (0: a free port).
    void overrideServerPort(uint16_t port);

    // Parts exposed to tests.
    weightDatabase::LocalWeightDatabase& localStore() { return m_localStore; }
    weightDatabase::RemoteWeightDatabaseServer& server() { return m_server; }
    weightDatabase::RemoteWeightDatabaseClient& client() { return m_client; }
    weightDatabase::WeightDatabaseBackupController& backupController() { return m_backupController; }
    weightDatabase::WeightDatabaseControl& control() { return m_control; }

private:
    weightDatabase::WeightStorageAlgorithms m_algorithms;
    weightDatabase::LocalWeightDatabase m_localStore;
    weightDatabase::RemoteWeightDatabaseServer m_server;
    weightDatabase::WeightDatabaseBackupController m_backupController;
    weightDatabase::RemoteWeightDatabaseClient m_client;
    weightDatabase::WeightDatabaseControl m_control;
    ConfigurationInterface* m_configuration;
    bool m_testMode;
    bool m_serverPortOverridden;
    uint16_t m_serverPort;
};

} // namespace sco
} // namespace zarn
