#pragma once

// Test helpers of the weight database: a temp data folder with the logs in
// it, a configuration that records persisted values, and raw look-ups into
// SQLite files.

#include <sqlite3.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace test {

class WeightDatabaseFolder
{
public:
    WeightDatabaseFolder()
        : m_root(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("sco-wdb-%%%%-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(m_root / "dat");
    }
    ~WeightDatabaseFolder()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(m_root, ec);
    }
    WeightDatabaseFolder(const WeightDatabaseFolder&) = delete;
    WeightDatabaseFolder& operator=(const WeightDatabaseFolder&) = delete;

    std::string dat() const { return (m_root / "dat").string(); }
    std::string file(const std::string& name) const { return (m_root / "dat" / name).string(); }
    const boost::filesystem::path& root() const { return m_root; }

private:
    boost::filesystem::path m_root;
};

// Accepts every text write and remembers it; refusal on demand.
class RecordingConfiguration : public FakeConfigurationInterface
{
public:
    using FakeConfigurationInterface::setValue;
    bool setValue(const ConfigurationKey& key, const std::string& value, bool persist) override
    {
        if (m_refuse)
        {
            return false;
        }
        set(key.getCategory(), key.getName(), value);
        m_written.push_back({key.getCategory() + "/" + key.getName(), value + (persist ? " (persist)" : "")});
        return true;
    }
    bool m_refuse = false;
    std::vector<std::pair<std::string, std::string>> m_written;
};

// Rows of a query on a file, each row its columns as text. The stores wait
// for no other connection: read only while nothing writes the file. A read
// that fails fails the test instead of giving no rows.
inline std::vector<std::vector<std::string>> queryFile(const std::string& file, const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK)
    {
        rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    }
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW)
    {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
        {
            const unsigned char* text = sqlite3_column_text(statement, i);
            row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(row);
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE)
    {
        ADD_FAILURE() << sql << " on " << file << " not read: " << sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

inline bool execFile(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

inline void writeFile(const std::string& file, const std::string& content)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace test
} // namespace sco
} // namespace zarn
