/*
 * Routes weight reads and writes to a master station over one TCP connection while it is usable,
 * and to the local store otherwise. The TCP client's I/O thread reports lines and connection
 * changes to the receiver. The receiver posts them to this object's own worker, where
 * handleMessage queues each reply under the reply mutex. Callers holding the request mutex run
 * sendAndAwaitReply, which sends a line and feeds queued replies to a collector. Writes get no
 * reply, so they are kept in m_unconfirmed with byte offsets until an answered exchange clears
 * them or the connection's end settles them. A separate worker runs the daily synchronisation
 * timer and the reconnect timer, and another runs the version query of each new connection.
 */
#include "LibWeightDatabase/Source/StatisticDatabase/Client/StatisticWeightDatabaseClient.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Time.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/StationAddress.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/DailySchedule.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticStationProtocol.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"

namespace zarn {
namespace sco {

namespace pt = boost::posix_time;

namespace {
const char* const kComponent = "StatisticWeightDatabaseClient";
// Writes sent without an answer since; at this many one exchange confirms
// them, so that a station that writes and never asks holds bounded memory.
// The answer comes once the master has stored them all: few enough to come
// within the reply time-out, and for a stopping master to carry out.
const std::size_t kMaxUnconfirmedWrites = 64;

// Runs a handler body; a thread of ours never ends on an exception.
template <typename Body>
void guarded(const char* where, Body body)
{
    try
    {
        body();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in " << where << ": " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in " << where;
    }
}
} // namespace

// Members initialise in header order, so the synchronisation worker exists before the two timers
// built on its io service. The handlers of both timers therefore run on that worker.
StatisticWeightDatabaseClient::StatisticWeightDatabaseClient(const StatisticWeightDatabaseClientConfig* config,
                                                             StatisticWeightDatabaseController& store,
                                                             WeightRangeCalculator& calculator,
                                                             const StatisticWeightDatabaseTimings& timings)
    : StatisticWorker("StatisticWeightDatabaseClient", 1)
    , m_config(config)
    , m_timings(timings)
    , m_tcpClient(new IoControllerClient(false, timings.connectRetryMs))
    , m_stopped(false)
    , m_halted(false)
    , m_receiver(*this, config->port, config->masterAddress)
    , m_store(store)
    , m_calculator(calculator)
    , m_exchangeCut(false)
    , m_endedConnection(0)
    , m_versionWorker(new StatisticWorker("StatisticWeightDatabaseVersion", 1))
    , m_synchronizationWorker(new StatisticWorker("SynchronizationWorker", 1))
    , m_synchronizationTimer(new boost::asio::deadline_timer(m_synchronizationWorker->ioService()))
    , m_reconnectTimer(new boost::asio::deadline_timer(m_synchronizationWorker->ioService()))
    , m_pending(false)
    , m_forced(false)
    , m_synchronizationTime(config->synchronizationTime)
    , m_messageVersion(1.0F)
{
    // From the configured time of day, the stored last synchronisation and the current time,
    // DailySchedule yields when the first run is due and whether one was missed. Only the due time
    // is kept; the missed flag only causes the warning.
    const DailySchedule::FirstRun run = DailySchedule::firstRun(
        m_synchronizationTime, m_store.getLastSynchronizationTimestamp(CLIENT_SYNCHRONIZATION), now());
    m_nextSynchronizationTime = run.due;
    if (run.missed)
    {
        SCO_LOG(kComponent, WARNING) << "Last synchronization " << pt::to_simple_string(run.previous)
                                     << " was not made as expected";
    }
    startTcpClient();
    SCO_LOG(kComponent, DEBUG) << "Next server database synchronization time: "
                               << pt::to_simple_string(m_nextSynchronizationTime);
    // The first due check comes synchronizationCheckMs from now, and each check arms the next.
    armSynchronizationTimer();
}

StatisticWeightDatabaseClient::~StatisticWeightDatabaseClient()
{
    // Through m_halted, stop runs once, so an earlier explicit stop makes this call return at
    // once. guarded keeps any exception inside the destructor.
    guarded("~StatisticWeightDatabaseClient", [this]() { stop(); });
}

void StatisticWeightDatabaseClient::beginStop()
{
    // The flag is set first, then the reply mutex is taken and released before notifying. A waiter
    // in sendAndAwaitReply has then either already seen the flag in its predicate or is blocked
    // and receives the notify. Without the empty lock, the notify could fall between a waiter's
    // check and its wait.
    m_stopped = true;
    {
        // A waiting exchange sees the flag at once.
        std::lock_guard<std::mutex> lock(m_sync.replyMutex);
    }
    m_sync.condition.notify_all();
}

void StatisticWeightDatabaseClient::stop()
{
    // A second caller, such as the destructor racing an explicit stop, blocks here until the first
    // stop has finished, then finds m_halted set and returns.
    std::lock_guard<std::mutex> stopLock(m_stopMutex);
    if (m_halted)
    {
        return;
    }
    m_halted = true;
    guarded("stop", [this]() {
        SCO_LOG(kComponent, INFO) << "Stopping statistic weight database client";
        // Ending a running exchange first makes the front call waiting in it return false and
        // release the request mutex, which the timed lock below needs.
        beginStop();
        // The master's system may hold back its acknowledgement of a write
        // that has no reply: an answer before the connection ends tells those
        // writes delivered, which its end could not. Within the stop's bound
        // only; an exchange the stop ended leaves its reply in the way.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timings.stopConfirmMs);
        // The lock attempt and the confirming exchange share one deadline. With stopConfirmMs at
        // 2000, a request mutex freed after 1500 ms leaves the exchange 500 ms for its answer.
        std::unique_lock<TimedMutex> lock(m_requestMutex, bound);
        bool cut = false;
        {
            std::lock_guard<std::mutex> replyLock(m_sync.replyMutex);
            cut = m_exchangeCut;
        }
        // Without the lock, another exchange could be running on the connection. After a cut
        // exchange, its late reply could be fed to the confirmation's collector as if it were the
        // answer.
        if (lock.owns_lock() && !cut)
        {
            confirmByExchange(CONFIRM_AT_STOP, bound);
        }
        // Unconfirmed, a write the master's system has but has not yet
        // acknowledged would still reach it through the reset that ends the
        // connection, and be learnt here too: its acknowledgement is waited
        // for, within the same bound.
        bool unconfirmed = false;
        {
            std::lock_guard<std::mutex> unconfirmedLock(m_unconfirmedMutex);
            unconfirmed = !m_unconfirmed.empty();
        }
        if (unconfirmed)
        {
            m_tcpClient->awaitAcknowledged(bound);
        }
    });
    guarded("stop", [this]() {
        // This teardown has its own guarded block, so it still runs when the confirmation threw.
        m_versionWorker->halt();
        {
            std::lock_guard<std::mutex> timerLock(m_timerMutex);
            boost::system::error_code ignored;
            // Arming in armSynchronizationTimer and pauseAfterVersionTimeout checks m_stopped
            // under this same mutex. No timer can therefore be armed again after these cancels.
            m_synchronizationTimer->cancel(ignored);
            m_reconnectTimer->cancel(ignored);
        }
        // Draining lets the cancelled handlers finish on the synchronisation worker before the TCP
        // client they may use is stopped. This object's own worker halts last, after no more lines
        // can be posted to it.
        m_synchronizationWorker->drain();
        m_tcpClient->stop();
        halt();
    });
}

pt::ptime StatisticWeightDatabaseClient::now()
{
    // Local wall-clock time with one-second resolution, the same scale as the configured time of
    // day.
    return pt::second_clock::local_time();
}

pt::ptime StatisticWeightDatabaseClient::getNextSynchronizationTime()
{
    std::lock_guard<std::mutex> lock(m_synchronizationMutex);
    return m_nextSynchronizationTime;
}

void StatisticWeightDatabaseClient::startTcpClient()
{
    // With an invalid address the TCP client is never started, so no connection is ever reported.
    // Every read and write then goes to the local store.
    if (!weightDatabase::StationAddress::isValidAddress(m_config->masterAddress))
    {
        SCO_LOG(kComponent, ERROR) << "Master database address '" << m_config->masterAddress
                                   << "' is no IP address or host name, connecting nowhere";
        return;
    }
    m_tcpClient->init(m_config->port, &m_receiver, m_config->masterAddress, StatisticStationProtocol::kDelimiter, true);
    // A master that dropped a quiet connection (it probes alike) is found
    // before the next write goes into it.
    TcpKeepAlive keepAlive;
    keepAlive.idleSeconds = m_timings.keepAliveIdleSeconds;
    keepAlive.intervalSeconds = m_timings.keepAliveIntervalSeconds;
    keepAlive.probes = m_timings.keepAliveProbes;
    m_tcpClient->setKeepAlive(keepAlive);
    m_tcpClient->setResetUnacknowledgedOnClose(true);
    m_tcpClient->start();
}

void StatisticWeightDatabaseClient::postWork(std::function<void()> work)
{
    // Runs on this object's own worker in the order posted, so a connection's lines and the notice
    // of its end reach the exchange in the order the I/O thread reported them.
    ioService().post(std::move(work));
}

void StatisticWeightDatabaseClient::StatisticWeightDatabaseClientReceiver::notifyMessage(const std::string& message)
{
    StatisticWeightDatabaseClient& client = m_client;
    const std::string line = message;
    // The line is copied into the task because the caller's message is not kept after this
    // returns. The task runs later on the worker.
    client.postWork([&client, line]() { client.handleMessage(line); });
}

// Only delimited lines are used; raw data is ignored.
void StatisticWeightDatabaseClient::StatisticWeightDatabaseClientReceiver::notifyRawData(const signed char* data,
                                                                                       int length)
{
    (void)data;
    (void)length;
}

void StatisticWeightDatabaseClient::StatisticWeightDatabaseClientReceiver::notifyConnection(bool connected)
{
    SCO_LOG(kComponent, INFO) << "Socket " << m_address << ":" << m_port << " " << (connected ? "connected" : "disconnected");
    // Cleared on every change. Writes go to a new connection only after it has answered there, and
    // go local at once after a disconnect.
    m_answered = false;
    if (connected)
    {
        // Counted before m_connected is set. An exchange that sees the connection up therefore
        // waits on this connection's number.
        ++m_connection;
    }
    m_connected = connected;
    if (!connected)
    {
        // Settled at once on the I/O thread under m_unconfirmedMutex. sendWrite holds the same
        // mutex from send to record, so each write is settled either by this end or not sent at
        // all.
        m_client.settleUnconfirmedWrites();
        // After the lines that came on it.
        StatisticWeightDatabaseClient& client = m_client;
        const uint64_t ended = m_connection;
        // With this as the third connection, ended is 3. An exchange begun on connection 3 sees 3
        // >= 3 and stops waiting, while one begun on connection 4 goes on.
        client.postWork([&client, ended]() {
            std::lock_guard<std::mutex> lock(client.m_sync.replyMutex);
            client.m_endedConnection = ended;
            client.m_sync.condition.notify_all();
        });
    }
    if (connected && !m_client.m_stopped)
    {
        StatisticWeightDatabaseClient& client = m_client;
        // Posted to the version worker, not run here: the query waits for a reply that this same
        // I/O thread must deliver.
        client.m_versionWorker->ioService().post([&client]() { client.getVersion(); });
    }
}

void StatisticWeightDatabaseClient::handleMessage(std::string line)
{
    // Replies are split into words here. Only one exchange waits at a time, since callers hold the
    // request mutex, so notify_one reaches it.
    guarded("handleMessage", [this, &line]() {
        std::lock_guard<std::mutex> lock(m_sync.replyMutex);
        SCO_LOG(kComponent, DEBUG) << "Received message: " << peerLogText(line);
        m_replyQueue.push_back(std::make_shared<std::vector<std::string>>(StatisticStationProtocol::splitWords(line)));
        m_sync.condition.notify_one();
    });
}

bool StatisticWeightDatabaseClient::sendAndAwaitReply(const std::string& request, StatisticReplyCollector& collector,
                                                      Exchange exchange, std::chrono::steady_clock::time_point bound)
{
    // Held across the send, so no new reply can be queued until the wait releases the mutex. The
    // clear below drops lines left over from earlier exchanges.
    std::unique_lock<std::mutex> lock(m_sync.replyMutex);
    uint32_t timeoutMs = m_timings.replyTimeoutMs;
    // A plain substring search over the whole request line picks the longer timeout for "getall".
    if (request.find("getall") != std::string::npos)
    {
        timeoutMs = m_timings.synchronizationReplyTimeoutMs;
        SCO_LOG(kComponent, INFO) << "Increase reply timeout to " << timeoutMs << " ms for synchronization";
    }
    const bool listReply = !collector.isComplete();
    const bool atStop = exchange == CONFIRM_AT_STOP;
    m_replyQueue.clear();
    // Read before sending, so an end of this connection reported after the send is recognised by
    // the ended check.
    const uint64_t connection = m_receiver.connection();
    // While stopping, only the stop's own confirmation may send. Any other exchange fails here
    // without sending.
    if ((m_stopped && !atStop) || !m_tcpClient->send(request))
    {
        SCO_LOG(kComponent, ERROR) << "Sending of Statistic weight database message failed. Message: " << request;
        return false;
    }
    for (;;)
    {
        // The deadline restarts after each batch of lines. With replyTimeoutMs 5000 and lines at 4
        // s and 8 s, the exchange waits until 13 s for more.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (atStop)
        {
            deadline = std::min(deadline, bound);
        }
        const auto ended = [this, connection]() { return m_endedConnection >= connection; };
        m_sync.condition.wait_until(lock, deadline, [this, atStop, &ended]() {
            return !m_replyQueue.empty() || (m_stopped && !atStop) || ended();
        });
        // Tested before the queue, so a stop wins over a reply that came at the same moment.
        // m_exchangeCut tells the stop that such a reply may still arrive.
        if (m_stopped && !atStop)
        {
            m_exchangeCut = true;
            return false;
        }
        if (m_replyQueue.empty())
        {
            const bool connectionEnded = ended();
            // Released before acting, so the calls below never run under the reply mutex that the
            // worker needs to deliver lines and the end notice.
            lock.unlock();
            if (atStop)
            {
                // The stop goes on: the connection's end settles the writes.
                SCO_LOG(kComponent, WARNING) << "No answer to confirm the writes before the stop";
            }
            else if (exchange == VERSION_QUERY)
            {
                // Also when the connection ended unanswered: a master that
                // refuses each connection is not asked again at once.
                SCO_LOG(kComponent, TRACE) << "Timeout while waiting for getVersion. Disconnect connection";
                // Stopping the TCP client joins its I/O thread: done on the
                // synchronisation worker, never on a thread the I/O thread may wait for.
                m_synchronizationWorker->ioService().post([this]() { pauseAfterVersionTimeout(); });
            }
            else if (connectionEnded)
            {
                // Its end has settled the writes; the next connection asks anew.
                SCO_LOG(kComponent, ERROR) << "Connection ended while waiting for response to message: " << request;
            }
            else
            {
                SCO_LOG(kComponent, ERROR) << "Timeout while waiting for response to message: " << request;
                // Dropping the connection after the recycle delay lets its end settle the
                // unconfirmed writes.
                m_tcpClient->recycleConnection(m_timings.recycleSeconds, boost::system::error_code());
            }
            return false;
        }
        // The master reads this connection: writes may go to it.
        m_receiver.setAnswered();
        bool complete = false;
        // Lines are fed in order until completion. A FAILED line ends the exchange false and
        // leaves the rest queued, to be cleared by the next exchange.
        while (!m_replyQueue.empty() && !complete)
        {
            const ReplyLine line = m_replyQueue.front();
            m_replyQueue.pop_front();
            const StatisticReplyCollector::Outcome outcome = collector.feed(*line);
            if (outcome == StatisticReplyCollector::FAILED)
            {
                return false;
            }
            complete = listReply && outcome == StatisticReplyCollector::COMPLETE;
        }
        // Lines after the one that completed the reply are discarded.
        m_replyQueue.clear();
        if (complete || collector.isComplete())
        {
            // Any answer proves the master read every earlier line on this connection, since it
            // reads them in order.
            confirmWrites();
            return true;
        }
    }
}

void StatisticWeightDatabaseClient::getVersion()
{
    guarded("getVersion", [this]() {
        // m_stopped is checked under the request mutex, so a stop that began while this query was
        // queued sends nothing.
        std::lock_guard<TimedMutex> lock(m_requestMutex);
        if (m_stopped)
        {
            return;
        }
        SCO_LOG(kComponent, INFO) << "Request message version";
        const std::string request = StatisticStationProtocol::getVersionRequest();
        StatisticReplyCollector collector = StatisticReplyCollector::forGetVersion(request);
        float version = 0.0F;
        if (sendAndAwaitReply(request, collector, VERSION_QUERY) && collector.version(version))
        {
            // Without a parsable answer the previous version stays in use.
            m_messageVersion = version;
        }
        SCO_LOG(kComponent, INFO) << "Use message version: " << m_messageVersion.load();
    });
}

void StatisticWeightDatabaseClient::pauseAfterVersionTimeout()
{
    // Runs on the synchronisation worker, posted from a timed-out version query.
    guarded("pauseAfterVersionTimeout", [this]() {
        if (m_stopped)
        {
            return;
        }
        {
            std::lock_guard<TimedMutex> lock(m_requestMutex);
            // Stopped under the request mutex, so no exchange is using the TCP client while it
            // stops.
            m_tcpClient->stop();
        }
        std::lock_guard<std::mutex> timerLock(m_timerMutex);
        // Checked again under the timer mutex: a stop may have cancelled the timers while this
        // waited for the request mutex, and must not find a timer re-armed.
        if (m_stopped)
        {
            return;
        }
        boost::system::error_code ignored;
        m_reconnectTimer->expires_from_now(pt::milliseconds(m_timings.versionReconnectDelayMs), ignored);
        m_reconnectTimer->async_wait([this](const boost::system::error_code& error) { reconnectServer(error); });
    });
}

void StatisticWeightDatabaseClient::reconnectServer(const boost::system::error_code& error)
{
    guarded("reconnectServer", [this, &error]() {
        // operation_aborted comes from the cancel in stop; neither it nor a stop leads to a
        // reconnect.
        if (error == boost::asio::error::operation_aborted || m_stopped)
        {
            return;
        }
        if (error)
        {
            SCO_LOG(kComponent, ERROR) << "reconnectServer error: " << error.category().name() << ":" << error.value();
            return;
        }
        if (m_receiver.connected())
        {
            return;
        }
        SCO_LOG(kComponent, DEBUG) << "Restart reconnect timer";
        // A fresh TCP client: the stopped one may still hold the completion of
        // its last read, which must not meet a new connection's buffer.
        std::lock_guard<TimedMutex> lock(m_requestMutex);
        // The old client is destroyed here, under the request mutex, so no exchange can still hold
        // it.
        m_tcpClient.reset(new IoControllerClient(false, m_timings.connectRetryMs));
        startTcpClient();
    });
}

bool StatisticWeightDatabaseClient::sendable(const std::string& barcode)
{
    if (StatisticStationProtocol::isSendableBarcode(barcode))
    {
        return true;
    }
    SCO_LOG(kComponent, WARNING) << "Barcode cannot be sent to the statistic weight database server, using the "
                                    "local database (" << barcode.size() << " bytes)";
    return false;
}

// Reads go to the master whenever connected, without waiting for an answer as writes do. A failed
// exchange falls back to the local store, and weights are appended to the vector, not replacing
// what it holds.
bool StatisticWeightDatabaseClient::get(const std::string& barcode, std::vector<WeightDeviationType>& weights)
{
    std::lock_guard<TimedMutex> lock(m_requestMutex);
    if (m_receiver.connected() && sendable(barcode))
    {
        const std::string request = StatisticStationProtocol::getRequest(barcode);
        StatisticReplyCollector collector = StatisticReplyCollector::forGet(request);
        if (sendAndAwaitReply(request, collector))
        {
            for (const StatisticReplyCollector::Words& words : collector.replies())
            {
                Logger log;
                std::ostream& out =
                    log.add(kComponent, __FILE__, __LINE__, SCO_REVISION, Logger::DEBUG, Logger::MAIN_LOG);
                out << "Received weight from server: ";
                for (const std::string& word : words)
                {
                    out << word << " ";
                }
            }
            const std::vector<WeightDeviationType> received = collector.weights();
            weights.insert(weights.end(), received.begin(), received.end());
            return true;
        }
        SCO_LOG(kComponent, ERROR) << "Failed to get weight from server for barcode: " << peerLogText(barcode);
    }
    // Also reached when not connected, when the barcode cannot be sent, or when the master's
    // exchange failed.
    if (!m_store.get(barcode, weights))
    {
        SCO_LOG(kComponent, ERROR) << "Failed to get weight from local database for barcode: " << peerLogText(barcode);
        return false;
    }
    return true;
}

// Success of sendWrite means the line was handed over, not confirmed. The connection's end later
// settles it if no answer comes.
void StatisticWeightDatabaseClient::update(const std::string& barcode, int weight)
{
    std::lock_guard<TimedMutex> lock(m_requestMutex);
    if (m_receiver.answered() && !m_stopped && sendable(barcode))
    {
        if (sendWrite(UnconfirmedWrite::UPDATE, barcode, weight))
        {
            return;
        }
        SCO_LOG(kComponent, WARNING) << "Failed to send update to the statistic weight database server";
    }
    m_store.update(barcode, weight);
}

void StatisticWeightDatabaseClient::updateOutOfRange(const std::string& barcode, int weight)
{
    std::lock_guard<TimedMutex> lock(m_requestMutex);
    if (m_receiver.answered() && !m_stopped && sendable(barcode))
    {
        if (sendWrite(UnconfirmedWrite::UPDATE_OUT_OF_RANGE, barcode, weight))
        {
            return;
        }
        SCO_LOG(kComponent, WARNING) << "Failed to send update out of range to the statistic weight database server";
    }
    m_store.updateOutOfRange(barcode, weight);
}

// Returns true once the remove is handed to the master, without its result.
bool StatisticWeightDatabaseClient::remove(const std::string& barcode)
{
    std::lock_guard<TimedMutex> lock(m_requestMutex);
    if (m_receiver.answered() && !m_stopped && sendable(barcode))
    {
        if (sendWrite(UnconfirmedWrite::REMOVE, barcode, 0))
        {
            return true;
        }
        SCO_LOG(kComponent, WARNING) << "Sending of Statistic weight database message failed";
    }
    return m_store.remove(barcode);
}

// After one refused send, every later sample goes local too. With samples A, B and C and B
// refused, A goes to the master and B and C go in one local updateBulk.
void StatisticWeightDatabaseClient::updateBulk(StatisticBulkList samples)
{
    std::lock_guard<TimedMutex> lock(m_requestMutex);
    // Whatever does not reach the master is learnt here.
    StatisticBulkList local;
    bool refused = false;
    for (const auto& sample : samples)
    {
        if (refused || !m_receiver.answered() || m_stopped || !sendable(sample.first))
        {
            local.push_back(sample);
            continue;
        }
        if (!sendWrite(UnconfirmedWrite::UPDATE, sample.first, sample.second))
        {
            SCO_LOG(kComponent, WARNING) << "Failed to send update to the statistic weight database server";
            refused = true;
            local.push_back(sample);
        }
    }
    if (!local.empty())
    {
        m_store.updateBulk(local);
    }
}

bool StatisticWeightDatabaseClient::sendWrite(UnconfirmedWrite::Kind kind, const std::string& barcode, int weight)
{
    std::string line;
    switch (kind)
    {
    case UnconfirmedWrite::UPDATE:
        line = StatisticStationProtocol::updateRequest(barcode, weight);
        break;
    case UnconfirmedWrite::UPDATE_OUT_OF_RANGE:
        line = StatisticStationProtocol::updateOutOfRangeRequest(barcode, weight);
        break;
    case UnconfirmedWrite::REMOVE:
        line = StatisticStationProtocol::removeRequest(barcode);
        break;
    }
    std::size_t unconfirmed = 0;
    {
        // Held from the hand-over to the entry: the end of the connection is
        // settled either before the line was accepted or with its entry.
        std::lock_guard<std::mutex> lock(m_unconfirmedMutex);
        if (!m_tcpClient->send(line))
        {
            return false;
        }
        // acceptedBytes right after this send gives the offset where the line ends. With 100 bytes
        // accepted before and a 30-byte line, end is 130.
        m_unconfirmed.push_back(UnconfirmedWrite{kind, barcode, weight, m_tcpClient->acceptedBytes()});
        unconfirmed = m_unconfirmed.size();
    }
    if (unconfirmed >= kMaxUnconfirmedWrites)
    {
        // Called outside m_unconfirmedMutex, which confirmWrites takes again. The caller of
        // sendWrite holds the request mutex, as confirmByExchange requires.
        confirmByExchange();
    }
    return true;
}

void StatisticWeightDatabaseClient::confirmByExchange(Exchange exchange, std::chrono::steady_clock::time_point bound)
{
    {
        std::lock_guard<std::mutex> lock(m_unconfirmedMutex);
        if (m_unconfirmed.empty())
        {
            return;
        }
    }
    if (!m_receiver.connected())
    {
        return; // the connection's end settles them
    }
    // "getversion" serves as a request whose answer proves the earlier lines were read, and it
    // also refreshes the message version.
    const std::string request = StatisticStationProtocol::getVersionRequest();
    StatisticReplyCollector collector = StatisticReplyCollector::forGetVersion(request);
    float version = 0.0F;
    if (sendAndAwaitReply(request, collector, exchange, bound) && collector.version(version))
    {
        m_messageVersion = version;
    }
}

void StatisticWeightDatabaseClient::confirmWrites()
{
    // The caller holds the request mutex: no write was sent after the
    // request that has just been answered.
    std::lock_guard<std::mutex> lock(m_unconfirmedMutex);
    // Callers hold the request mutex, so no write was sent after the answered request and every
    // entry can go.
    m_unconfirmed.clear();
    if (m_unconfirmed.capacity() > kMaxUnconfirmedWrites)
    {
        // Filled while unconfirmed writes had no bound (the connection's end
        // settles them): its memory goes back.
        std::vector<UnconfirmedWrite>().swap(m_unconfirmed);
    }
}

void StatisticWeightDatabaseClient::settleUnconfirmedWrites()
{
    std::vector<UnconfirmedWrite> undelivered;
    {
        std::lock_guard<std::mutex> lock(m_unconfirmedMutex);
        if (m_unconfirmed.empty())
        {
            return;
        }
        // Whoever ended the connection, a line the master's system
        // acknowledged counts as delivered: a master that let go of the
        // connection keeps no socket for it and acknowledges nothing later, a
        // stopping master carries out what its system acknowledged, and a
        // connection we end ourselves with lines not acknowledged is reset, so
        // those not yet sent never arrive (the stop first waits, within its
        // bound, for the acknowledgement of those sent). Left open, for no
        // reply tells them: a master killed between reading a line and
        // storing it, or stopping with more acknowledged than it carries out
        // in its bound (lost); a line the master received whose
        // acknowledgement, held back for want of a reply, the failing link
        // swallowed, the master's own reset of the connection carried not,
        // or the stop's bound did not see, or that came between the count and
        // the reset (learnt twice).
        const uint64_t accepted = m_tcpClient->acceptedBytes();
        // With 500 bytes accepted and 120 undelivered, reached is 380: a write ending at 400 goes
        // local, one ending at 380 counts as delivered. The min keeps reached at 0 rather than
        // wrapping when undelivered exceeds accepted.
        const uint64_t reached = accepted - std::min(accepted, m_tcpClient->undeliveredBytes());
        for (const UnconfirmedWrite& write : m_unconfirmed)
        {
            if (write.end > reached)
            {
                undelivered.push_back(write);
            }
        }
        // The swap both empties the list and gives its memory back.
        std::vector<UnconfirmedWrite>().swap(m_unconfirmed);
    }
    if (undelivered.empty())
    {
        return;
    }
    SCO_LOG(kComponent, WARNING) << "Connection to the statistic weight database server ended before "
                                 << undelivered.size() << " writes reached it, applying them to the local database";
    // Applied after the mutex is released, so store calls never run under m_unconfirmedMutex.
    for (const UnconfirmedWrite& write : undelivered)
    {
        switch (write.kind)
        {
        case UnconfirmedWrite::UPDATE:
            m_store.update(write.barcode, write.weight);
            break;
        case UnconfirmedWrite::UPDATE_OUT_OF_RANGE:
            m_store.updateOutOfRange(write.barcode, write.weight);
            break;
        case UnconfirmedWrite::REMOVE:
            m_store.remove(write.barcode);
            break;
        }
    }
}

void StatisticWeightDatabaseClient::armSynchronizationTimer()
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    if (m_stopped)
    {
        return;
    }
    boost::system::error_code ignored;
    // Checks come every synchronizationCheckMs; the daily time itself is tested in
    // synchronizeWithServerDatabase.
    m_synchronizationTimer->expires_from_now(pt::milliseconds(m_timings.synchronizationCheckMs), ignored);
    m_synchronizationTimer->async_wait(
        [this](const boost::system::error_code& error) { resetSynchronizationTimer(error); });
}

void StatisticWeightDatabaseClient::resetSynchronizationTimer(const boost::system::error_code& error)
{
    bool goOn = true;
    guarded("resetSynchronizationTimer", [this, &error, &goOn]() { goOn = synchronizeWithServerDatabase(error); });
    // Re-armed unless the check returned false (a cancel that was not forced) or a stop began.
    // When the check throws, goOn stays true and checking goes on.
    if (goOn && !m_stopped)
    {
        armSynchronizationTimer();
    }
}

// Returns whether the timer should keep running.
bool StatisticWeightDatabaseClient::synchronizeWithServerDatabase(const boost::system::error_code& error)
{
    SCO_LOG(kComponent, TRACE) << "Check if synchronization is required";
    std::lock_guard<std::mutex> lock(m_synchronizationMutex);
    if (error == boost::asio::error::operation_aborted)
    {
        // A cancel with m_forced set comes from triggerDatabaseSynchronization. It is turned into
        // a pending run here and not treated as a stop.
        if (!m_forced || m_stopped)
        {
            SCO_LOG(kComponent, TRACE) << "synchronizationTimer canceled";
            return false;
        }
        SCO_LOG(kComponent, DEBUG) << "synchronizationTimer canceled due to forced synchronization";
        m_pending = true;
        m_forced = false;
    }
    else if (error)
    {
        SCO_LOG(kComponent, ERROR) << "synchronizationTimer Error : " << error.category().name() << ":"
                                   << error.value();
        return true;
    }
    else if (!m_pending)
    {
        if (!DailySchedule::isDue(m_nextSynchronizationTime, now()))
        {
            return true;
        }
        SCO_LOG(kComponent, INFO) << "Synchronization time passed";
        m_pending = true;
    }
    // m_pending stays true while disconnected, so each later check retries until a connection is
    // up.
    if (!m_receiver.connected())
    {
        SCO_LOG(kComponent, WARNING) << "Synchronization with server database ignored due to present connection Error";
        return true;
    }
    synchronize();
    return true;
}

void StatisticWeightDatabaseClient::synchronize()
{
    // Called with the synchronisation mutex held, keeping the lock order: synchronisation mutex
    // before request mutex.
    std::lock_guard<TimedMutex> lock(m_requestMutex);
    SCO_LOG(kComponent, INFO) << "Synchronize with server database";
    const std::string last = m_store.getLastSynchronizationTimestamp(CLIENT_SYNCHRONIZATION);
    // Taken before the request, so entries changed while the transfer runs fall after the stored
    // timestamp and come again in the next run.
    const std::string started = Time::getLocalTimestampString();
    const std::string request = StatisticStationProtocol::getAllRequest(last);
    StatisticReplyCollector collector = StatisticReplyCollector::forGetAll(request);
    if (sendAndAwaitReply(request, collector))
    {
        for (const StatisticReplyCollector::Words& words : collector.replies())
        {
            Logger log;
            std::ostream& out = log.add(kComponent, __FILE__, __LINE__, SCO_REVISION, Logger::DEBUG, Logger::MAIN_LOG);
            out << "Received weight from server: ";
            for (const std::string& word : words)
            {
                out << word << " ";
            }
        }
        const StatisticWeightList samples = collector.samples();
        // An empty answer still advances the timestamp. A failed store update keeps the old one,
        // so the next run asks for the same range.
        if (samples.empty() || m_store.updateArticleWeights(samples))
        {
            m_store.setLastSynchronizationTimestamp(CLIENT_SYNCHRONIZATION, started);
        }
        else
        {
            SCO_LOG(kComponent, ERROR) << "Failed to update weights in statistic database";
        }
    }
    else
    {
        SCO_LOG(kComponent, ERROR) << "Failed to get all new weights from server for timestamp: " << last;
    }
    // Computed whether or not the run succeeded, so a failed run is next tried at the following
    // daily time, unless forced sooner.
    m_nextSynchronizationTime = Time::getNextOccurenceOfAbsoluteTimeOfDay(m_synchronizationTime, now());
    m_pending = false;
    SCO_LOG(kComponent, INFO) << "Synchronization attempt complete. Next server database synchronization at: "
                              << pt::to_simple_string(m_nextSynchronizationTime);
}

void StatisticWeightDatabaseClient::triggerDatabaseSynchronization(const std::string& timestamp)
{
    std::lock_guard<std::mutex> lock(m_synchronizationMutex);
    SCO_LOG(kComponent, TRACE) << "Trigger database synchronization";
    if (m_stopped)
    {
        return;
    }
    if (!timestamp.empty())
    {
        // Stored before the cancel, so the forced run reads this timestamp in synchronize.
        m_store.setLastSynchronizationTimestamp(CLIENT_SYNCHRONIZATION, timestamp);
    }
    m_forced = true;
    std::lock_guard<std::mutex> timerLock(m_timerMutex);
    boost::system::error_code ignored;
    // The cancel makes the pending handler run with operation_aborted. With m_forced set, that
    // handler synchronises at once on the synchronisation worker.
    m_synchronizationTimer->cancel(ignored);
}

} // namespace sco
} // namespace zarn
