#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;

namespace weightDatabase {

class RemoteWeightDatabaseClient;
class WeightStorageInterface;

// The control interface of the heuristic database: an ordered list of
// storages. A get is answered by the first storage that can answer; updates
// and removals reach every storage. The master address, the status and the
// end of a session go to the client of the master station.
class WeightDatabaseControl : public WeightDatabaseControlInterface
{
public:
    explicit WeightDatabaseControl(RemoteWeightDatabaseClient* client);
    ~WeightDatabaseControl() override;
    WeightDatabaseControl(const WeightDatabaseControl&) = delete;
    WeightDatabaseControl& operator=(const WeightDatabaseControl&) = delete;

    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override;
    void update(const std::string& barcode, int weight) override;
    void updateOutOfRange(const std::string& barcode, int weight) override;
    void updateBulk(std::vector<std::pair<std::string, int>> weights) override;
    void updatePOSWeightRanges(const std::string& barcode, const std::vector<WeightRangeMinMax>& ranges) override;
    bool remove(const std::string& barcode) override;
    // Only an IPv4 or IPv6 literal or a host name is taken; anything else is
    // refused and nothing is persisted.
    bool setAddress(const std::string& address) override;
    bool statusIsOK() override;
    void closeSession() override;

    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    virtual void addWeightStorageInterface(WeightStorageInterface* storage, bool first);
    virtual void removeWeightStorageInterface(WeightStorageInterface* storage);

    // The list as it stands, for the walks (which work on a copy).
    std::vector<WeightStorageInterface*> storages() const;

private:
    ConfigurationInterface* m_configuration;
    mutable std::mutex m_mutex;
    std::vector<WeightStorageInterface*> m_storages;
    RemoteWeightDatabaseClient* m_client;
};

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
