#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageInterface.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zarn {
namespace sco {
namespace weightDatabase {

class WeightStorageAlgorithms;

// The heuristic store on the station's own disk: one row per barcode with
// the running weight, deviation and sample count, in "weights.db" (or
// "weights_test.db") of the data folder, and its copy "<file>.bak" through
// which the daily backup and the master's weights pass.
class LocalWeightDatabase : public WeightStorageInterface
{
public:
    explicit LocalWeightDatabase(WeightStorageAlgorithms& algorithms);
    ~LocalWeightDatabase() override;
    LocalWeightDatabase(const LocalWeightDatabase&) = delete;
    LocalWeightDatabase& operator=(const LocalWeightDatabase&) = delete;

    // Where the files live; "../dat" unless set before init.
    void setDataFolder(const std::string& folder);
    bool init(bool useTestDataBase);

    bool get(const std::string& barcode, int& weight, int& deviation) const override;
    void update(const std::string& barcode, int weight) override;
    void updateBulk(std::vector<std::pair<std::string, int>> weights) override;
    bool remove(const std::string& barcode) override;
    virtual bool backup();
    virtual bool restore();

    const std::string& fileName() const { return m_fileName; }
    const std::string& backupName() const { return m_backupName; }

private:
    // Replaces a working file that fails the integrity check.
    void repairDamagedFile();
    // Open, schema and statements; code is SQLite's answer to the step that failed.
    bool openLocked(int& code) const;
    // Opens the file again when an earlier open failed (a file busy at start).
    bool ensureOpenLocked() const;
    void closeDatabase();
    void closeLocked() const;
    // The Locked steps expect m_mutex to be held.
    bool readDatabaseLocked(const std::string& barcode, float& weight, float& deviation, int& number,
                            bool& failed) const;
    bool writeDatabaseLocked(const std::string& barcode, float weight, float deviation, int number);
    bool deleteDatabase(const std::string& barcode);
    bool versionDatabase();
    bool copyDatabase(bool fromBackup);
    bool backupHoldsWeights(sqlite3* connection);

    WeightStorageAlgorithms& m_algorithms;
    std::string m_dataFolder;
    std::string m_fileName;
    std::string m_backupName;
    mutable std::mutex m_mutex;
    // The connection is opened again on use after a failed open, also by get.
    mutable sqlite3* m_connection;
    mutable sqlite3_stmt* m_readStatement;
    mutable sqlite3_stmt* m_writeStatement;
    mutable sqlite3_stmt* m_deleteStatement;
    mutable sqlite3_stmt* m_versionStatement;
    sqlite3_stmt* m_countStatement;
};

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
