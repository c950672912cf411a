#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseTypes.h"
#include "LibWeightDatabase/Source/WeightDeviationType.h"

namespace zarn {
namespace sco {

// The role of a station in the statistic database.
enum WeightDatabaseMode_t
{
    WEIGHT_DATABASE_MODE_SERVER = 0, // this station keeps the master database
    WEIGHT_DATABASE_MODE_CLIENT = 1
};

// Settings of a client station; the front owns the record, the client keeps
// its address and reads it at every (re)connection.
struct StatisticWeightDatabaseClientConfig
{
    uint16_t port = 0;
    std::string masterAddress;
    int16_t timeout = 0; // kept as configured; the client's waits are fixed
    std::string synchronizationTime;
};

// Settings of the master; the front owns the record, the server keeps its address.
struct StatisticWeightDatabaseServerConfig
{
    uint16_t port = 0;
    int threadCount = 0;
    float messageVersion = 0.0F;
    std::string backupTime;
    // STORAGE/DATABASE_ALLOWED_CLIENTS cut at '|': addresses or CIDR blocks;
    // empty: loopback and the station's own IPv4 subnets.
    std::vector<std::string> allowedClients;
};

// Connections the master keeps at once from one peer address, and in all:
// well below the usual descriptor limit of 1024, so that its databases, logs
// and links still find descriptors.
constexpr std::size_t kMaxStatisticConnectionsPerPeer = 64;
constexpr std::size_t kMaxStatisticConnections = 512;

// Waits and periods of the two roles; the defaults are the station's, tests
// shorten them.
struct StatisticWeightDatabaseTimings
{
    // Client.
    uint32_t replyTimeoutMs = 500;
    uint32_t synchronizationReplyTimeoutMs = 8000;
    uint32_t versionReconnectDelayMs = 300000; // pause after an unanswered "getversion"
    uint32_t connectRetryMs = 5000;            // TCP client's wait before another attempt
    unsigned recycleSeconds = 5;               // pause after a reply time-out
    uint32_t synchronizationCheckMs = 60000;
    // At stop: the longest wait for the request lock and the answer that
    // confirms the writes sent.
    uint32_t stopConfirmMs = 500;
    // Server.
    uint32_t backupCheckMs = 60000;
    uint32_t rebindIntervalMs = 5000;
    uint32_t writeStallMs = 10000; // a reply write making no progress this long closes its connection
    // At stop: how long the lines the stations' systems have delivered are
    // still carried out before the connections are closed.
    uint32_t stopFinishMs = 5000;
    uint32_t replyChunkBytes = 16384;
    int getAllPageRows = 1000; // samples a "getall" reads per hold of the store
    // A connection over either cap is closed at once.
    std::size_t maxConnectionsPerPeer = kMaxStatisticConnectionsPerPeer;
    std::size_t maxConnections = kMaxStatisticConnections;
    // Refused connections of one kind are logged once a period, with a count.
    uint32_t refusalLogPeriodMs = 60000;
    // Both roles: a quiet connection is probed after idleSeconds; one whose
    // peer has vanished ends within idle + interval x probes (2 minutes), at
    // the master and at the station alike.
    uint32_t keepAliveIdleSeconds = 60;
    uint32_t keepAliveIntervalSeconds = 10;
    uint32_t keepAliveProbes = 6;
};

// What the statistic front holds: the server or the client role.
class StatisticWeightDatabaseNetworkInterface
{
public:
    virtual ~StatisticWeightDatabaseNetworkInterface() = default;

    // Ends network activity and timers and joins the role's threads; the
    // operations below then answer from the local store.
    virtual void stop() = 0;
    // Ends running exchanges at once and waits for nothing: a stop that has
    // to wait for a call in progress calls it first.
    virtual void beginStop() {}
    virtual WeightDatabaseMode_t getMode() = 0;
    virtual bool getConnectionStatus() = 0;
    virtual bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) = 0;
    virtual void update(const std::string& barcode, int weight) = 0;
    virtual void updateOutOfRange(const std::string& barcode, int weight) = 0;
    virtual void updateBulk(StatisticBulkList samples) = 0;
    virtual bool remove(const std::string& barcode) = 0;
};

} // namespace sco
} // namespace zarn
