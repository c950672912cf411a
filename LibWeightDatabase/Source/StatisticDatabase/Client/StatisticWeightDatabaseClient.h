#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/date_time/posix_time/ptime.hpp>

#include "LibUtilities/Source/Network/IoControllerClient.h"
#include "LibUtilities/Source/TimedMutex.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticReplyCollector.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseNetworkInterface.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWorker.h"

namespace zarn {
namespace sco {

class StatisticWeightDatabaseController;
class WeightRangeCalculator;

// A station that asks the master: one persistent connection to the master's
// statistic server; reads and writes go there while connected, else to the
// local store, which the daily synchronisation refreshes from the master.
//
// "update", "updateoutofrange" and "remove" have no reply: a write counts as
// done once an answer to a later request on its connection has come (the
// master reads a connection's lines in order). When the connection ends
// before then, those whose bytes the master's system had not acknowledged go
// to the local store; the others reached the master, also when the master or
// the network ended the connection. They are never sent again: a sample must
// not count twice there. A connection the station ends itself with such bytes
// is reset, so that its system drops them instead of delivering them later.
// Past 64 unconfirmed writes, and at a stop, one "getversion" exchange
// confirms them. Writes go to the master only once it has answered on the
// connection: a master that refuses a connection, or stops before it takes
// it up, closes it unread though its system acknowledged what came.
//
// A stop ends a running exchange at once, also the one a call of the front
// waits for, and so does the end of the exchange's connection; the stop's
// confirmation then waits for the request lock and the answer within the
// stop's bound, else the connection's end settles the writes.
//
// Lock order: synchronisation mutex, request mutex, reply mutex, unconfirmed
// mutex. The TCP client's I/O thread only posts received lines to the
// client's worker, so a waiting exchange never blocks the thread that
// delivers its reply.
class StatisticWeightDatabaseClient : private StatisticWorker, public StatisticWeightDatabaseNetworkInterface
{
public:
    // config stays the front's; its address and port are read at every
    // (re)connection. store and calculator outlive the client.
    StatisticWeightDatabaseClient(const StatisticWeightDatabaseClientConfig* config,
                                  StatisticWeightDatabaseController& store, WeightRangeCalculator& calculator,
                                  const StatisticWeightDatabaseTimings& timings = StatisticWeightDatabaseTimings());
    ~StatisticWeightDatabaseClient() override;
    StatisticWeightDatabaseClient(const StatisticWeightDatabaseClient&) = delete;
    StatisticWeightDatabaseClient& operator=(const StatisticWeightDatabaseClient&) = delete;

    void stop() override;
    void beginStop() override;
    WeightDatabaseMode_t getMode() override { return WEIGHT_DATABASE_MODE_CLIENT; }
    bool getConnectionStatus() override { return m_receiver.connected(); }
    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override;
    void update(const std::string& barcode, int weight) override;
    void updateOutOfRange(const std::string& barcode, int weight) override;
    void updateBulk(StatisticBulkList samples) override;
    bool remove(const std::string& barcode) override;

    // Synchronises now; a non-empty timestamp replaces the stored one first.
    void triggerDatabaseSynchronization(const std::string& timestamp);

    float getMessageVersion() const { return m_messageVersion; }
    boost::posix_time::ptime getNextSynchronizationTime();

private:
    typedef std::shared_ptr<std::vector<std::string>> ReplyLine;

    class StatisticWeightDatabaseClientReceiver : public IoControllerClient::Receiver
    {
    public:
        StatisticWeightDatabaseClientReceiver(StatisticWeightDatabaseClient& client, uint16_t port,
                                              const std::string& address)
            : m_client(client), m_port(port), m_address(address), m_connected(false), m_answered(false)
        {
        }
        void notifyMessage(const std::string& message) override;
        void notifyRawData(const signed char* data, int length) override;
        void notifyConnection(bool connected) override;
        bool connected() const { return m_connected; }
        // Counts the connections made; an exchange waits on the latest.
        uint64_t connection() const { return m_connection; }
        // The master has answered on this connection: writes may go to it.
        bool answered() const { return m_answered; }
        void setAnswered() { m_answered = m_connected.load(); }

    private:
        StatisticWeightDatabaseClient& m_client;
        uint16_t m_port;
        std::string m_address;
        std::atomic<bool> m_connected;
        std::atomic<bool> m_answered;
        std::atomic<uint64_t> m_connection{0};
    };

    enum Exchange
    {
        REQUEST,
        // Unanswered, it pauses the connection.
        VERSION_QUERY,
        // Runs while stopping, until the stop's bound.
        CONFIRM_AT_STOP
    };

    // A write sent and not yet confirmed; `end` is where its bytes end in
    // what the TCP client accepted for the connection.
    struct UnconfirmedWrite
    {
        enum Kind
        {
            UPDATE,
            UPDATE_OUT_OF_RANGE,
            REMOVE
        };
        Kind kind;
        std::string barcode;
        int weight;
        uint64_t end;
    };

    struct RequestReplySync
    {
        std::condition_variable condition;
        std::mutex replyMutex;
    };

    void postWork(std::function<void()> work);
    void handleMessage(std::string line);
    // One exchange; the caller holds the request mutex. A version query that
    // goes unanswered pauses the connection, a request recycles it; a stop
    // ends either at once.
    bool sendAndAwaitReply(const std::string& request, StatisticReplyCollector& collector,
                           Exchange exchange = REQUEST,
                           std::chrono::steady_clock::time_point bound = std::chrono::steady_clock::time_point());
    void getVersion();
    void pauseAfterVersionTimeout();
    void reconnectServer(const boost::system::error_code& error);
    void startTcpClient();
    bool synchronizeWithServerDatabase(const boost::system::error_code& error);
    void resetSynchronizationTimer(const boost::system::error_code& error);
    void armSynchronizationTimer();
    void synchronize();
    bool sendable(const std::string& barcode);
    // Hands a write's line to the TCP client; false when it was refused.
    bool sendWrite(UnconfirmedWrite::Kind kind, const std::string& barcode, int weight);
    // An answered exchange: every write before it has reached the master.
    void confirmWrites();
    // Confirms the unconfirmed writes with one exchange while connected; the
    // caller holds the request mutex. Unanswered, the connection is recycled
    // (at a stop: stopped) and its end settles them.
    void confirmByExchange(Exchange exchange = REQUEST,
                           std::chrono::steady_clock::time_point bound = std::chrono::steady_clock::time_point());
    // The connection ended: writes that may not have reached the master are
    // learnt locally.
    void settleUnconfirmedWrites();
    static boost::posix_time::ptime now();

    // Timed: a stop waits for it within its bound.
    TimedMutex m_requestMutex;
    const StatisticWeightDatabaseClientConfig* m_config;
    StatisticWeightDatabaseTimings m_timings;
    // Replaced (under the request mutex) when it restarts after a version time-out.
    std::unique_ptr<IoControllerClient> m_tcpClient;
    std::atomic<bool> m_stopped;
    std::mutex m_stopMutex;
    bool m_halted;
    // Arming (on the workers) and cancelling (from stop or a trigger) of the timers.
    std::mutex m_timerMutex;
    StatisticWeightDatabaseClientReceiver m_receiver;
    StatisticWeightDatabaseController& m_store;
    WeightRangeCalculator& m_calculator;
    RequestReplySync m_sync;
    std::deque<ReplyLine> m_replyQueue;
    // A stop ended an exchange before its reply was read (reply mutex).
    bool m_exchangeCut;
    // The last connection whose end the worker has passed on (reply mutex):
    // in order with its lines.
    uint64_t m_endedConnection;
    std::mutex m_unconfirmedMutex;
    std::vector<UnconfirmedWrite> m_unconfirmed;
    // Runs the version query of each new connection.
    std::unique_ptr<StatisticWorker> m_versionWorker;
    std::unique_ptr<StatisticWorker> m_synchronizationWorker;
    std::unique_ptr<boost::asio::deadline_timer> m_synchronizationTimer;
    std::unique_ptr<boost::asio::deadline_timer> m_reconnectTimer;
    std::mutex m_synchronizationMutex;
    bool m_pending;
    bool m_forced;
    std::string m_synchronizationTime;
    boost::posix_time::ptime m_nextSynchronizationTime;
    std::atomic<float> m_messageVersion;
};

} // namespace sco
} // namespace zarn
