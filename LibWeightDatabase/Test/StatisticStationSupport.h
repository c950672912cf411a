#pragma once

// Test helpers of the statistic network: one station (the statistic
// implementation over its own data folder and settings) and short timings.

#include <memory>
#include <string>
#include <vector>

#include "LibLogger/Test/WaitFor.h"
#include "LibUtilities/Test/TestPorts.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabase.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"
#include "LibWeightDatabase/Test/WeightDatabaseTestSupport.h"

namespace zarn {
namespace sco {
namespace test {

inline int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    {
        ++count;
    }
    return count;
}

// Version queries the master answered in a log: from the answer on a station
// sends its writes to the master, before it they go to its own store. A query
// the station's time-out ended (a loaded machine) logs its version too; the
// time-out's line is written at TRACE only, so the log must be at TRACE.
inline int answeredVersions(const std::string& log)
{
    return countOf(log, "Use message version: 1") - countOf(log, "Timeout while waiting for getVersion");
}

inline StatisticWeightDatabaseTimings fastTimings()
{
    StatisticWeightDatabaseTimings timings;
    timings.connectRetryMs = 100;
    timings.recycleSeconds = 1;
    timings.versionReconnectDelayMs = 300;
    timings.rebindIntervalMs = 100;
    return timings;
}

struct StatisticStationUnderTest
{
    // mode: STORAGE/DATABASE_MODE; address: STORAGE/DATABASE_ADDRESS.
    StatisticStationUnderTest(const std::string& mode, const std::string& address)
    {
        config.set("STORAGE", "DATABASE_MODE", mode);
        config.set("STORAGE", "DATABASE_ADDRESS", address);
        config.set("STORAGE", "DATABASE_PORT", "1");
    }

    // serverPort 0: a free port; masterPort: where the client asks.
    bool start(uint16_t serverPort, uint16_t masterPort,
               const StatisticWeightDatabaseTimings& timings = fastTimings())
    {
        database.reset(new StatisticWeightDatabase(false));
        database->setDataFolder(folder.dat());
        database->setConfigurationInterface(&config);
        // A port of its own, held for it and outside the system's range for
        // outgoing connections: a restart on the same port finds it free.
        front().overrideServerPort(serverPort != 0 ? serverPort : testports::freePort());
        front().overrideMasterPort(masterPort);
        front().setTimings(timings);
        return database->init();
    }
    void stop() { database.reset(); }

    WeightDatabaseControlInterfaceImplementation& front() { return database->front(); }
    StatisticWeightDatabaseController& store() { return *front().store(); }
    uint16_t port()
    {
        waitFor([this] { return front().getServerPort() != 0; });
        return front().getServerPort();
    }
    std::vector<WeightDeviationType> lookUp(const std::string& barcode)
    {
        std::vector<WeightDeviationType> weights;
        front().get(barcode, weights);
        return weights;
    }
    // The local store's samples of the barcode.
    std::list<int> samples(const std::string& barcode)
    {
        StatisticWeightList list;
        store().getArticleWeights("19700101_000000", barcode, list);
        return list[barcode];
    }
    bool hasRanges(const std::string& barcode)
    {
        std::vector<WeightDeviationType> weights;
        store().get(barcode, weights);
        return !weights.empty();
    }

    WeightDatabaseFolder folder;
    RecordingConfiguration config;
    std::unique_ptr<StatisticWeightDatabase> database;
};

} // namespace test
} // namespace sco
} // namespace zarn
