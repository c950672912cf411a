#pragma once

// Test helpers of the statistic weight database: a configuration that also
// answers '|'-separated columns, a store with its calculator on a temp folder,
// and polling for the calculator's worker.

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibSql/Test/SqlTestFolder.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/WeightRangeCalculator.h"

namespace zarn {
namespace sco {
namespace test {

class ColumnConfiguration : public FakeConfigurationInterface
{
public:
    void setValue(const std::string& section, const std::string& key, const std::string& value)
    {
        set(section, key, value);
        m_columns[section + "/" + key] = value;
    }

    using FakeConfigurationInterface::getValueColumn;
    int getValueColumn(const ConfigurationKey& key, const unsigned& column, const int& defaultValue) override
    {
        const auto found = m_columns.find(key.getCategory() + "/" + key.getName());
        if (found == m_columns.end())
        {
            return defaultValue;
        }
        std::stringstream items(found->second);
        std::string item;
        for (unsigned i = 0; std::getline(items, item, '|'); ++i)
        {
            if (i == column)
            {
                return std::stoi(item);
            }
        }
        return defaultValue;
    }

private:
    std::map<std::string, std::string> m_columns;
};

inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// A store and its calculator as the statistic front wires them, on the
// folder's dat/ (the calculator goes first at the end: its worker uses the store).
struct StatisticStation
{
    explicit StatisticStation(const SqlTestFolder& folder,
                              std::chrono::milliseconds checkInterval = std::chrono::seconds(600),
                              WeightRangeCalculator::Clock clock = WeightRangeCalculator::Clock())
        : store(new StatisticWeightDatabaseController(folder.dat()))
        , calculator(new WeightRangeCalculator(checkInterval, clock))
        , path(folder.dat() + "/weights_statistic.db")
    {
    }

    bool init()
    {
        const bool result = store->init(&configuration, calculator.get(), false);
        calculator->init(store.get(), &configuration);
        return result;
    }

    // Read beside the store's own connection; waits while the store writes.
    long long raw(const std::string& sql) const
    {
        sqlite3* db = nullptr;
        long long value = -1;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
        {
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
            {
                value = sqlite3_column_int64(statement, 0);
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return value;
    }
    std::string rawText(const std::string& sql) const { return SqlTestFolder::rawText(path, sql); }
    // Queued behind every sample handed to the calculator so far.
    bool settle()
    {
        store->update("settle", 1);
        const bool done = waitFor([this]() { return !ranges("settle").empty(); });
        store->remove("settle");
        return done;
    }

    WeightRangeList ranges(const std::string& barcode)
    {
        WeightRangeList list;
        store->get(barcode, list, ORDER_BY_COUNT);
        return list;
    }

    ColumnConfiguration configuration;
    std::unique_ptr<StatisticWeightDatabaseController> store;
    std::unique_ptr<WeightRangeCalculator> calculator;
    std::string path;
};

} // namespace test
} // namespace sco
} // namespace zarn
