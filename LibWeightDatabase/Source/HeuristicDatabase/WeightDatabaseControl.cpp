/*
 * Fans weight requests out to an ordered list of WeightStorageInterface pointers and passes master
 * address, status and session calls to the RemoteWeightDatabaseClient. Each walk works on a copy
 * taken under m_mutex, so storages may be added or removed while a walk runs without invalidating
 * it. The control never deletes the storages or the client.
 */
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightDatabaseControl.h"

#include <algorithm>
#include <exception>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/RemoteWeightDatabaseClient.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/StationAddress.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageInterface.h"

namespace zarn {
namespace sco {
namespace weightDatabase {

namespace {
const char* const kComponent = "WeightDatabaseControl";
}

WeightDatabaseControl::WeightDatabaseControl(RemoteWeightDatabaseClient* client)
    : m_configuration(nullptr), m_client(client)
{
}

WeightDatabaseControl::~WeightDatabaseControl() {}

std::vector<WeightStorageInterface*> WeightDatabaseControl::storages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so callers never hold m_mutex while calling into a storage.
    return m_storages;
}

bool WeightDatabaseControl::get(const std::string& barcode, std::vector<WeightDeviationType>& weights)
{
    int weight = 0;
    int deviation = 0;
    for (WeightStorageInterface* storage : storages())
    {
        // The first storage that knows the barcode ends the walk; later ones are not asked.
        if (storage->get(barcode, weight, deviation))
        {
            // A known entry of weight 0 and deviation 0 still returns true but appends nothing.
            // The caller gets true with no weights for it.
            if (weight != 0 || deviation != 0)
            {
                WeightDeviationType entry;
                entry.weight = weight;
                entry.deviation = deviation;
                weights.push_back(entry);
            }
            return true;
        }
    }
    return false;
}

void WeightDatabaseControl::update(const std::string& barcode, int weight)
{
    for (WeightStorageInterface* storage : storages())
    {
        storage->update(barcode, weight);
    }
}

void WeightDatabaseControl::updateOutOfRange(const std::string&, int) {}

void WeightDatabaseControl::updateBulk(std::vector<std::pair<std::string, int>> weights)
{
    for (WeightStorageInterface* storage : storages())
    {
        storage->updateBulk(weights);
    }
}

void WeightDatabaseControl::updatePOSWeightRanges(const std::string&, const std::vector<WeightRangeMinMax>&) {}

bool WeightDatabaseControl::remove(const std::string& barcode)
{
    bool removed = true;
    // Every storage is asked even after one fails. The result is false if any storage returned
    // false.
    for (WeightStorageInterface* storage : storages())
    {
        if (!storage->remove(barcode))
        {
            removed = false;
        }
    }
    return removed;
}

bool WeightDatabaseControl::setAddress(const std::string& address)
{
    SCO_LOG("RemoteWeightDatabaseControl", TRACE) << "New address for remote weight database is: " << address;
    // Without a client nothing is validated, set or persisted.
    if (m_client == nullptr)
    {
        return false;
    }
    if (!StationAddress::isValidAddress(address))
    {
        SCO_LOG("RemoteWeightDatabaseControl", WARNING) << "Refused master database address: '" << address << "'";
        return false;
    }
    // The client gets the address before it is persisted. A failed config write is only logged,
    // and the call still returns true.
    m_client->setMasterAddress(address);
    if (m_configuration != nullptr &&
        !m_configuration->setValue(ConfigurationKey("STORAGE", "DATABASE_ADDRESS"), address, true))
    {
        SCO_LOG("RemoteWeightDatabaseControl", ERROR)
            << "Failed to write STORAGE.DATABASE_ADDRESS=" << address << " to config database";
    }
    return true;
}

bool WeightDatabaseControl::statusIsOK()
{
    // False when no client was given.
    return m_client != nullptr && m_client->statusIsOK();
}

void WeightDatabaseControl::closeSession()
{
    if (m_client != nullptr)
    {
        m_client->clearConnectionError();
    }
}

void WeightDatabaseControl::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configuration = configuration;
}

void WeightDatabaseControl::addWeightStorageInterface(WeightStorageInterface* storage, bool first)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    try
    {
        if (first)
        {
            // A storage put first answers get before all others.
            m_storages.insert(m_storages.begin(), storage);
            SCO_LOG(kComponent, TRACE) << "WeightStorage object inserted first into list: "
                                       << static_cast<const void*>(storage);
        }
        else
        {
            // No duplicate check is made, so one pointer can be listed twice and then be updated
            // twice per call.
            m_storages.push_back(storage);
            SCO_LOG(kComponent, TRACE) << "WeightStorage object pushed back to list: "
                                       << static_cast<const void*>(storage);
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to insert WeightStorage object: " << static_cast<const void*>(storage)
                                   << ". " << e.what();
    }
}

void WeightDatabaseControl::removeWeightStorageInterface(WeightStorageInterface* storage)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    try
    {
        // Only the first matching entry is erased. A pointer that is not listed is ignored without
        // a log.
        const auto it = std::find(m_storages.begin(), m_storages.end(), storage);
        if (it != m_storages.end())
        {
            m_storages.erase(it);
            SCO_LOG(kComponent, TRACE) << "WeightStorage object removed from list: "
                                       << static_cast<const void*>(storage);
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Failed to remove WeightStorage object: " << static_cast<const void*>(storage)
                                   << ". " << e.what();
    }
}

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
