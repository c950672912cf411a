#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/deadline_timer.hpp>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "LibUtilities/Source/Network/AllowedPeers.h"
#include "LibUtilities/Source/Network/Connection.h"
#include "LibUtilities/Source/Network/IoControllerServerMultipleClients.h"
#include "LibWeightDatabase/Source/ConnectionRefusalLog.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestDispatcher.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestTarget.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseNetworkInterface.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWorker.h"

namespace zarn {
namespace sco {

class StatisticWeightDatabaseController;
class WeightRangeCalculator;

// The master of the statistic database: serves the station protocol to the
// allowed client stations, answers its own front from the local store and
// makes the daily backup of the master database.
//
// Received lines are handled one line per connection at a time: the
// connection reads its next line once the previous reply is written, so a
// peer that floods requests waits in its own socket and delays only itself.
// "getall" lines run on their own worker, which reads the store one page at a
// time and the next page only once the one before is written, every other
// line on the request worker. Replies are written without
// holding a thread, so a client that stops reading holds up nobody but
// itself (and is closed when a write makes no progress for the stall limit).
// A write request received whole is carried out even when its connection
// has gone by then; the first failed reply write ends the replies on its
// connection, which is read on to its end.
// One peer address holds at most 64 connections, all peers at most 512; a
// connection over a cap is closed at once. None is closed for being idle:
// stations keep theirs open between purchases. A station that vanished
// without closing (power cut, pulled cable) no longer answers the keep-alive
// probes, and its connection ends and frees its place. At stop, every
// connection is ended from our side first, so that no station's system
// hears its later lines acknowledged, and the write lines already received
// are carried out (for a bounded time) before the workers halt: a station
// takes what our system acknowledged as delivered. Refused connections
// are logged once a period per kind of refusal, with their count and
// addresses, the count when the period ends.
class StatisticWeightDatabaseServer : private StatisticWorker, public StatisticWeightDatabaseNetworkInterface
{
public:
    // settings stays the front's and is read for the message version at every
    // "getversion"; store and calculator outlive the server.
    StatisticWeightDatabaseServer(const StatisticWeightDatabaseServerConfig* settings,
                                  StatisticWeightDatabaseController& store, WeightRangeCalculator& calculator,
                                  const StatisticWeightDatabaseTimings& timings = StatisticWeightDatabaseTimings());
    ~StatisticWeightDatabaseServer() override;
    StatisticWeightDatabaseServer(const StatisticWeightDatabaseServer&) = delete;
    StatisticWeightDatabaseServer& operator=(const StatisticWeightDatabaseServer&) = delete;

    void stop() override;
    WeightDatabaseMode_t getMode() override { return WEIGHT_DATABASE_MODE_SERVER; }
    bool getConnectionStatus() override { return false; }
    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override;
    void update(const std::string& barcode, int weight) override;
    void updateOutOfRange(const std::string& barcode, int weight) override;
    void updateBulk(StatisticBulkList samples) override;
    bool remove(const std::string& barcode) override;

    // The port listened on (0 while not listening).
    uint16_t getListeningPort();
    std::size_t getNumberOfConnections();
    // When the next backup check makes the backup.
    boost::posix_time::ptime getNextBackupTime();

    class WeightDatabaseDataHandler;

private:
    class StatisticWeightDatabaseClientConnectHandler : public IoControllerServerMultipleClients::ClientConnectHandler
    {
    public:
        explicit StatisticWeightDatabaseClientConnectHandler(StatisticWeightDatabaseServer& server) : m_server(server) {}
        bool notifyClientConnect(Connection& connection) override;
        void notifyClientStarted(boost::shared_ptr<Connection> connection) override;
        void notifyClientDisconnect(const Connection& connection) override;

    private:
        StatisticWeightDatabaseServer& m_server;
    };

    class ConnectionSlots;

    struct Client
    {
        boost::shared_ptr<Connection> connection;
        boost::shared_ptr<WeightDatabaseDataHandler> handler;
    };

    void postLine(const std::string& line, const boost::shared_ptr<Connection>& connection,
                  const boost::shared_ptr<WeightDatabaseDataHandler>& handler);
    void handleMessage(StatisticRequestDispatcher& dispatcher, const std::string& line,
                       const boost::shared_ptr<Connection>& connection,
                       const boost::shared_ptr<WeightDatabaseDataHandler>& handler);
    void sendGetAllPage(StatisticRequestDispatcher& dispatcher,
                        const std::shared_ptr<StatisticRequestDispatcher::GetAllCursor>& cursor,
                        const boost::shared_ptr<Connection>& connection,
                        const boost::shared_ptr<WeightDatabaseDataHandler>& handler);
    // An allowed peer within the caps gets its handler; false refuses it.
    bool admit(Connection& connection);
    // The first part of stop(): see the class comment.
    void finishConnections();
    void handleClientConnect(const boost::shared_ptr<Connection>& connection);
    void handleClientDisconnect(const Connection& connection);
    bool backupServerDatabase(const boost::system::error_code& error);
    void resetBackupTimer(const boost::system::error_code& error);
    void armBackupTimer();
    void checkStalledWrites(const boost::system::error_code& error);
    void armStallTimer();
    static boost::posix_time::ptime now();

    const StatisticWeightDatabaseServerConfig* m_settings;
    StatisticWeightDatabaseTimings m_timings;
    std::unique_ptr<IoControllerServerMultipleClients> m_listener;
    std::atomic<bool> m_stopped;
    // Stopping: connections are read to their end, questions not answered.
    std::atomic<bool> m_finishing;
    std::mutex m_stopMutex;
    // Arming (on the backup worker) and cancelling (from stop) of the timers.
    std::mutex m_timerMutex;
    StatisticWeightDatabaseClientConnectHandler m_connectHandler;
    AllowedPeers m_allowedPeers;
    // Connections per peer address and in all, within the caps.
    std::shared_ptr<ConnectionSlots> m_slots;
    // A refused peer keeps trying: one line a period for each kind, written
    // by the stall timer's checks.
    ConnectionRefusalLog m_refusedLog;
    ConnectionRefusalLog m_overPeerCapLog;
    ConnectionRefusalLog m_overTotalCapLog;
    std::mutex m_connectionsMutex;
    // Signalled when a connection leaves the map.
    std::condition_variable m_connectionGone;
    std::map<std::string, Client> m_connections;
    // Handlers of accepted connections that have not started yet; a
    // connection that fails to start takes its handler with it.
    std::map<std::string, boost::weak_ptr<WeightDatabaseDataHandler>> m_handlers;
    StatisticWeightDatabaseController& m_store;
    WeightRangeCalculator& m_calculator;
    StatisticStoreRequestTarget m_target;
    StatisticRequestDispatcher m_dispatcher;
    // "getall" lines: their own worker and dispatcher.
    StatisticRequestDispatcher m_bulkDispatcher;
    std::unique_ptr<StatisticWorker> m_bulkWorker;
    std::unique_ptr<StatisticWorker> m_backupWorker;
    std::unique_ptr<boost::asio::deadline_timer> m_backupTimer;
    // On the backup worker: closing a stalled connection can wait for its
    // close, which must not hold up the request worker.
    std::unique_ptr<boost::asio::deadline_timer> m_stallTimer;
    std::mutex m_backupMutex;
    bool m_backupDue;
    std::string m_backupTime;
    boost::posix_time::ptime m_nextBackupTime;
};

} // namespace sco
} // namespace zarn
