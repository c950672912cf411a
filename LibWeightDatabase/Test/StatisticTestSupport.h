#pragma once

// Test helpers of the statistic weight database: a configuration that also
// answers '|'-separated columns, a store with its calculator on a temp folder,
// and polling for the calculator's worker.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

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

    // Read with a connection of the test's own. The store waits for no other
    // connection, so its writes would fail while this one reads: the read
    // holds the calculator's run lock, which its worker takes for every write,
    // and the store's other writes come from the reading thread. A read that
    // fails fails the test.
    long long raw(const std::string& sql) const
    {
        long long value = -1;
        read(sql, [&value](sqlite3_stmt* row) { value = sqlite3_column_int64(row, 0); });
        return value;
    }
    std::string rawText(const std::string& sql) const
    {
        std::string value = "<failed>";
        read(sql, [&value](sqlite3_stmt* row) {
            const unsigned char* text = sqlite3_column_text(row, 0);
            value = text != nullptr ? reinterpret_cast<const char*>(text) : "<null>";
        });
        return value;
    }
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

    // Hands the first row of the statement to `first`.
    void read(const std::string& sql, const std::function<void(sqlite3_stmt*)>& first) const
    {
        const std::unique_lock<std::mutex> quiet = calculator->lockCalculation();
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        {
            ADD_FAILURE() << sql << " on " << path << " not read: " << sqlite3_errmsg(db);
        }
        else if (sqlite3_step(statement) == SQLITE_ROW)
        {
            first(statement);
        }
        else
        {
            ADD_FAILURE() << sql << " on " << path << " gave no row: " << sqlite3_errmsg(db);
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    ColumnConfiguration configuration;
    std::unique_ptr<StatisticWeightDatabaseController> store;
    std::unique_ptr<WeightRangeCalculator> calculator;
    std::string path;
};

} // namespace test
} // namespace sco
} // namespace zarn
