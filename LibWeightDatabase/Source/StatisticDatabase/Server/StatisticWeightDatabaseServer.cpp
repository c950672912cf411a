#include "LibWeightDatabase/Source/StatisticDatabase/Server/StatisticWeightDatabaseServer.h"

#include <algorithm>
#include <exception>
#include <functional>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Time.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/DailySchedule.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticStationProtocol.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"

namespace zarn {
namespace sco {

namespace pt = boost::posix_time;

namespace {
const char* const kComponent = "StatisticWeightDatabaseServer";
using Clock = std::chrono::steady_clock;
const uint32_t kMaxStallCheckMs = 1000;

ConnectionRefusalLog::Writer refusalWriter()
{
    return [](const std::string& line) { SCO_LOG(kComponent, WARNING) << line; };
}
} // namespace

// How many connections each peer address and all peers hold. A connection's
// handler holds its slot, so the slot comes back however the connection ends
// (closed by either side, stalled, or never started), also after the server.
class StatisticWeightDatabaseServer::ConnectionSlots : public std::enable_shared_from_this<ConnectionSlots>
{
public:
    class Slot
    {
    public:
        Slot(std::shared_ptr<ConnectionSlots> slots, std::string address)
            : m_slots(std::move(slots)), m_address(std::move(address))
        {
        }
        ~Slot() { m_slots->release(m_address); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        std::shared_ptr<ConnectionSlots> m_slots;
        std::string m_address;
    };

    ConnectionSlots(std::size_t perPeer, std::size_t total) : m_perPeer(perPeer), m_total(total), m_held(0) {}

    enum Cap
    {
        NONE,
        TOTAL,
        PER_PEER
    };

    // A slot for a connection from the address; null when the address or all
    // peers hold their most, `cap` and `reason` then tell which.
    std::unique_ptr<Slot> take(const std::string& address, Cap& cap, std::string& reason)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto own = m_byAddress.find(address);
        if (m_held >= m_total)
        {
            cap = TOTAL;
            reason = std::to_string(m_held) + " connections are open";
            return nullptr;
        }
        if ((own == m_byAddress.end() ? 0 : own->second) >= m_perPeer)
        {
            cap = PER_PEER;
            reason = std::to_string(m_perPeer) + " connections from this address are open";
            return nullptr;
        }
        ++m_byAddress[address];
        ++m_held;
        return std::unique_ptr<Slot>(new Slot(shared_from_this(), address));
    }

private:
    void release(const std::string& address)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto own = m_byAddress.find(address);
        if (own != m_byAddress.end() && --own->second == 0)
        {
            m_byAddress.erase(own);
        }
        --m_held;
    }

    const std::size_t m_perPeer;
    const std::size_t m_total;
    std::mutex m_mutex;
    std::map<std::string, std::size_t> m_byAddress;
    std::size_t m_held;
};

// One per connection, owned by its connection. Holds no reference to the
// connection (that would be a cycle): the connection hands itself over with
// each line. Writes the connection's replies without holding a thread.
//
// One line of a connection is on a worker at a time: the connection reads
// the next once the previous one's reply has been written, so a peer that
// sends many requests at once waits in its own socket, not in our memory,
// and holds up nobody else.
class StatisticWeightDatabaseServer::WeightDatabaseDataHandler : public Connection::ConnectionDataHandler,
                                                                 public boost::enable_shared_from_this<WeightDatabaseDataHandler>
{
public:
    WeightDatabaseDataHandler(StatisticWeightDatabaseServer& server, Connection& connection,
                              std::unique_ptr<ConnectionSlots::Slot> slot)
        : m_server(server)
        , m_connection(&connection)
        , m_slot(std::move(slot))
        , m_writing(false)
        , m_failed(false)
        , m_closed(false)
    {
    }

    void notifyData(const std::string& data) override
    {
        if (m_server.m_stopped)
        {
            return;
        }
        // Called from the connection's read loop, which holds the connection.
        const boost::shared_ptr<Connection> connection = m_connection->shared_from_this();
        connection->holdReading();
        m_server.postLine(data, connection, shared_from_this());
    }

    // The line on the worker has been answered: the next one may be read.
    void answered(const boost::shared_ptr<Connection>& connection) { connection->resumeReading(); }

    // The connection has gone: a reply still queued is dropped, and with it
    // what would have followed it (which holds this handler).
    void close()
    {
        std::function<void()> then;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closed = true;
            m_pending.clear();
            then.swap(m_then);
        }
    }

    // The connection has gone, or a reply to it could not be written: a
    // socket that failed a write is not written again (a later write could
    // wait for readiness that never comes), nothing more is answered on it.
    bool repliesEnded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed || m_failed;
    }

    // Queues the reply in chunks cut after a line end and starts writing it;
    // once it is out, `then` runs in place of reading on (not after a failed
    // write). False when the replies have ended.
    bool enqueue(const std::string& reply, const boost::shared_ptr<Connection>& connection, std::size_t chunkBytes,
                 const std::function<void()>& then = std::function<void()>())
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed || m_failed)
            {
                return false;
            }
            m_then = then;
            std::size_t begin = 0;
            while (begin < reply.size())
            {
                std::size_t end = std::min(reply.size(), begin + std::max<std::size_t>(chunkBytes, 1));
                if (end < reply.size())
                {
                    const std::size_t lineEnd = reply.rfind('\n', end - 1);
                    if (lineEnd != std::string::npos && lineEnd >= begin)
                    {
                        end = lineEnd + 1;
                    }
                }
                m_pending.push_back(reply.substr(begin, end - begin));
                begin = end;
            }
        }
        writeNext(connection);
        return true;
    }

    // True while one write has been running for longer than the limit.
    bool stalled(std::chrono::milliseconds limit)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writing && std::chrono::steady_clock::now() - m_writeStarted > limit;
    }

private:
    // One chunk at a time; the connection reads on once the reply is out or
    // its write failed (so that the connection's end is seen).
    void writeNext(const boost::shared_ptr<Connection>& connection)
    {
        std::shared_ptr<const std::string> chunk;
        std::function<void()> then;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_writing = false;
            if (!m_pending.empty())
            {
                chunk = std::make_shared<const std::string>(std::move(m_pending.front()));
                m_pending.pop_front();
                m_writing = true;
                m_writeStarted = std::chrono::steady_clock::now();
            }
            else if (!m_failed && !m_closed)
            {
                then.swap(m_then);
            }
            else
            {
                m_then = std::function<void()>();
            }
        }
        if (!chunk)
        {
            if (then)
            {
                then();
            }
            else
            {
                answered(connection);
            }
            return;
        }
        const boost::shared_ptr<WeightDatabaseDataHandler> self = shared_from_this();
        connection->writeAsync(chunk, [self, connection](const boost::system::error_code& error) {
            if (error)
            {
                std::lock_guard<std::mutex> lock(self->m_mutex);
                self->m_pending.clear();
                self->m_failed = true;
            }
            self->writeNext(connection);
        });
    }

    StatisticWeightDatabaseServer& m_server;
    Connection* m_connection;
    const std::unique_ptr<ConnectionSlots::Slot> m_slot;
    std::mutex m_mutex;
    std::deque<std::string> m_pending;
    bool m_writing;
    std::chrono::steady_clock::time_point m_writeStarted;
    std::function<void()> m_then;
    bool m_failed;
    bool m_closed;
};

StatisticWeightDatabaseServer::StatisticWeightDatabaseServer(const StatisticWeightDatabaseServerConfig* settings,
                                                             StatisticWeightDatabaseController& store,
                                                             WeightRangeCalculator& calculator,
                                                             const StatisticWeightDatabaseTimings& timings)
    : StatisticWorker("StatisticWeightDatabaseServer", 1)
    , m_settings(settings)
    , m_timings(timings)
    , m_listener(new IoControllerServerMultipleClients("StatisticWeightDatabaseIoControllerServer"))
    , m_stopped(false)
    , m_finishing(false)
    , m_connectHandler(*this)
    , m_allowedPeers(settings->allowedClients)
    , m_slots(std::make_shared<ConnectionSlots>(m_timings.maxConnectionsPerPeer, m_timings.maxConnections))
    , m_refusedLog(std::chrono::milliseconds(m_timings.refusalLogPeriodMs), refusalWriter())
    , m_overPeerCapLog(std::chrono::milliseconds(m_timings.refusalLogPeriodMs), refusalWriter())
    , m_overTotalCapLog(std::chrono::milliseconds(m_timings.refusalLogPeriodMs), refusalWriter())
    , m_store(store)
    , m_calculator(calculator)
    , m_target(store)
    , m_dispatcher(m_target, settings->messageVersion, m_timings.getAllPageRows, &m_stopped)
    , m_bulkDispatcher(m_target, settings->messageVersion, m_timings.getAllPageRows, &m_stopped)
    , m_bulkWorker(new StatisticWorker("GetAllWorker", 1))
    , m_backupWorker(new StatisticWorker("BackupWorker", 1))
    , m_backupTimer(new boost::asio::deadline_timer(m_backupWorker->ioService()))
    , m_stallTimer(new boost::asio::deadline_timer(m_backupWorker->ioService()))
    , m_backupDue(false)
    , m_backupTime(settings->backupTime)
{
    const DailySchedule::FirstRun run =
        DailySchedule::firstRun(m_backupTime, m_store.getLastBackupTimestamp(SERVER_BACKUP), now());
    m_nextBackupTime = run.due;
    if (run.missed)
    {
        SCO_LOG(kComponent, WARNING) << "Last backup " << pt::to_simple_string(run.previous)
                                     << " was not made as expected";
    }

    IoControllerServerMultipleClients::IoControllerServerConfig config;
    config.mode = IoControllerServerMultipleClients::MODE_DELIMITER;
    config.port = settings->port;
    config.numberOfThreads = static_cast<uint32_t>(std::max(1, settings->threadCount));
    config.trimData = true;
    config.retryIntervalSeconds = static_cast<uint16_t>(std::max<uint32_t>(1, (m_timings.rebindIntervalMs + 999) / 1000));
    // One attempt here; a port in use is bound in the background, so a switch
    // to server mode does not wait for it.
    config.maxNumberOfRetries = 1;
    config.delimiter = std::string("\r\n");
    // Peers are checked after accept, so that a refusal is logged as ours.
    config.allowedPeers = {"0.0.0.0/0", "::/0"};
    IoControllerServerMultipleClients::KeepAlive keepAlive;
    keepAlive.idleSeconds = m_timings.keepAliveIdleSeconds;
    keepAlive.intervalSeconds = m_timings.keepAliveIntervalSeconds;
    keepAlive.probes = m_timings.keepAliveProbes;
    config.keepAlive = keepAlive;
    // A station counts a write its system saw acknowledged as delivered.
    config.quickAck = true;
    m_listener->setRebindIntervalMs(m_timings.rebindIntervalMs);
    m_listener->init(config, &m_connectHandler);
    m_listener->start();

    SCO_LOG(kComponent, DEBUG) << "Next server database backup time: " << pt::to_simple_string(m_nextBackupTime);
    armBackupTimer();
    armStallTimer();
}

StatisticWeightDatabaseServer::~StatisticWeightDatabaseServer()
{
    try
    {
        stop();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in ~StatisticWeightDatabaseServer";
    }
}

void StatisticWeightDatabaseServer::stop()
{
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (m_stopped)
    {
        return;
    }
    SCO_LOG(kComponent, INFO) << "Stopping statistic weight database server";
    try
    {
        finishConnections();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in stop: " << e.what();
    }
    m_stopped = true;
    try
    {
        m_listener->stop();
        {
            std::lock_guard<std::mutex> timerLock(m_timerMutex);
            boost::system::error_code ignored;
            m_backupTimer->cancel(ignored);
            m_stallTimer->cancel(ignored);
        }
        // The timer handlers and queued requests use the store: joined here,
        // before the front may release it.
        m_backupWorker->drain();
        // Counts still open are not lost with the stop.
        for (ConnectionRefusalLog* log : {&m_refusedLog, &m_overPeerCapLog, &m_overTotalCapLog})
        {
            log->flush();
        }
        halt();
        // A "getall" on its way ends at its next page.
        m_bulkWorker->halt();
        std::lock_guard<std::mutex> connectionsLock(m_connectionsMutex);
        for (const auto& entry : m_connections)
        {
            if (entry.second.handler)
            {
                entry.second.handler->close();
            }
        }
        m_connections.clear();
        m_handlers.clear();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in stop: " << e.what();
    }
}

void StatisticWeightDatabaseServer::finishConnections()
{
    m_finishing = true;
    m_listener->stopAccepting();
    const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(m_timings.stopFinishMs);
    std::unique_lock<std::mutex> lock(m_connectionsMutex);
    for (;;)
    {
        if (m_connections.empty())
        {
            return;
        }
        if (Clock::now() >= bound)
        {
            SCO_LOG(kComponent, WARNING) << "Stopping before " << m_connections.size()
                                         << " station connections were read to their end";
            return;
        }
        // Again each round: a connection accepted just before is finished too.
        for (const auto& entry : m_connections)
        {
            entry.second.connection->finishReading();
        }
        m_connectionGone.wait_until(lock, std::min(bound, Clock::now() + std::chrono::milliseconds(10)));
    }
}

bool StatisticWeightDatabaseServer::get(const std::string& barcode, std::vector<WeightDeviationType>& weights)
{
    return m_store.get(barcode, weights);
}

void StatisticWeightDatabaseServer::update(const std::string& barcode, int weight)
{
    m_store.update(barcode, weight);
}

void StatisticWeightDatabaseServer::updateOutOfRange(const std::string& barcode, int weight)
{
    m_store.updateOutOfRange(barcode, weight);
}

void StatisticWeightDatabaseServer::updateBulk(StatisticBulkList samples)
{
    m_store.updateBulk(samples);
}

bool StatisticWeightDatabaseServer::remove(const std::string& barcode)
{
    return m_store.remove(barcode);
}

uint16_t StatisticWeightDatabaseServer::getListeningPort()
{
    return m_listener->getListeningPort();
}

std::size_t StatisticWeightDatabaseServer::getNumberOfConnections()
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    return m_connections.size();
}

pt::ptime StatisticWeightDatabaseServer::getNextBackupTime()
{
    std::lock_guard<std::mutex> lock(m_backupMutex);
    return m_nextBackupTime;
}

pt::ptime StatisticWeightDatabaseServer::now()
{
    return pt::second_clock::local_time();
}

void StatisticWeightDatabaseServer::postLine(const std::string& line, const boost::shared_ptr<Connection>& connection,
                                             const boost::shared_ptr<WeightDatabaseDataHandler>& handler)
{
    // A "getall" reads and formats the whole store: the other requests do not
    // wait behind it.
    const bool bulk = StatisticStationProtocol::splitWords(StatisticStationProtocol::trim(line)).front() == "getall";
    StatisticWorker& worker = bulk ? *m_bulkWorker : static_cast<StatisticWorker&>(*this);
    StatisticRequestDispatcher& dispatcher = bulk ? m_bulkDispatcher : m_dispatcher;
    worker.ioService().post(
        [this, &dispatcher, line, connection, handler]() { handleMessage(dispatcher, line, connection, handler); });
}

void StatisticWeightDatabaseServer::handleMessage(StatisticRequestDispatcher& dispatcher, const std::string& line,
                                                  const boost::shared_ptr<Connection>& connection,
                                                  const boost::shared_ptr<WeightDatabaseDataHandler>& handler)
{
    bool replied = false;
    try
    {
        // A station's samples received whole are kept though it has gone or
        // stopped taking replies, or we stop; what only asks is not answered
        // any more.
        if ((!m_finishing && !handler->repliesEnded()) || StatisticStationProtocol::isWriteRequest(line))
        {
            dispatcher.setVersion(m_settings->messageVersion);
            const std::shared_ptr<StatisticRequestDispatcher::GetAllCursor> getAll =
                std::make_shared<StatisticRequestDispatcher::GetAllCursor>();
            const std::string reply = dispatcher.dispatch(line, connection->getConnectionUUID(), getAll.get());
            if (getAll->active)
            {
                sendGetAllPage(dispatcher, getAll, connection, handler);
                return;
            }
            // The writer lets the connection read on once the reply is out.
            replied = !reply.empty() && handler->enqueue(reply, connection, m_timings.replyChunkBytes);
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in handleMessage: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in handleMessage";
    }
    if (!replied)
    {
        handler->answered(connection);
    }
}

void StatisticWeightDatabaseServer::sendGetAllPage(StatisticRequestDispatcher& dispatcher,
                                                   const std::shared_ptr<StatisticRequestDispatcher::GetAllCursor>& cursor,
                                                   const boost::shared_ptr<Connection>& connection,
                                                   const boost::shared_ptr<WeightDatabaseDataHandler>& handler)
{
    // A page is read once the one before is written: the getall workers
    // take turns, and a reader holds no more than a page.
    bool pending = false;
    try
    {
        std::string lines;
        const StatisticRequestDispatcher::PageResult result =
            handler->repliesEnded() || m_finishing ? StatisticRequestDispatcher::PAGE_ABANDONED
                                                   : dispatcher.getAllPage(*cursor, lines);
        if (result == StatisticRequestDispatcher::PAGE_MORE)
        {
            StatisticWorker& worker = *m_bulkWorker;
            pending = handler->enqueue(lines, connection, m_timings.replyChunkBytes,
                                       [this, &worker, &dispatcher, cursor, connection, handler]() {
                                           worker.ioService().post([this, &dispatcher, cursor, connection, handler]() {
                                               sendGetAllPage(dispatcher, cursor, connection, handler);
                                           });
                                       });
        }
        else if (result == StatisticRequestDispatcher::PAGE_LAST)
        {
            pending = handler->enqueue(lines, connection, m_timings.replyChunkBytes);
        }
        else if (result == StatisticRequestDispatcher::PAGE_FAILED)
        {
            // Lines have gone out: the station must not take them for the
            // whole list, so no end of data, the connection is closed.
            const std::string uuid = connection->getConnectionUUID();
            SCO_LOG(kComponent, WARNING) << "Closing connection with UUID: " << uuid << ", its getall failed half-way";
            handler->close();
            connection->end();
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in sendGetAllPage: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in sendGetAllPage";
    }
    if (!pending)
    {
        handler->answered(connection);
    }
}

bool StatisticWeightDatabaseServer::StatisticWeightDatabaseClientConnectHandler::notifyClientConnect(
    Connection& connection)
{
    return m_server.admit(connection);
}

void StatisticWeightDatabaseServer::StatisticWeightDatabaseClientConnectHandler::notifyClientStarted(
    boost::shared_ptr<Connection> connection)
{
    m_server.handleClientConnect(connection);
}

void StatisticWeightDatabaseServer::StatisticWeightDatabaseClientConnectHandler::notifyClientDisconnect(
    const Connection& connection)
{
    m_server.handleClientDisconnect(connection);
}

bool StatisticWeightDatabaseServer::admit(Connection& connection)
{
    boost::system::error_code ec;
    const boost::asio::ip::tcp::endpoint peer = connection.getTcpSocket().remote_endpoint(ec);
    const std::string address = ec ? std::string("an unknown peer") : peer.address().to_string();
    std::unique_ptr<ConnectionSlots::Slot> slot;
    // Each kind of refusal is written once a period, with its count.
    ConnectionRefusalLog* refusal = &m_refusedLog;
    std::string reason;
    if (!ec && m_allowedPeers.isAllowed(peer.address()))
    {
        ConnectionSlots::Cap cap = ConnectionSlots::NONE;
        slot = m_slots->take(address, cap, reason);
        refusal = cap == ConnectionSlots::PER_PEER ? &m_overPeerCapLog : &m_overTotalCapLog;
    }
    if (!slot)
    {
        refusal->refused(address, reason);
        return false;
    }
    boost::shared_ptr<WeightDatabaseDataHandler> handler(
        new WeightDatabaseDataHandler(*this, connection, std::move(slot)));
    connection.setConnectionDataHandler(handler);
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    for (auto entry = m_handlers.begin(); entry != m_handlers.end();)
    {
        entry = entry->second.expired() ? m_handlers.erase(entry) : std::next(entry);
    }
    m_handlers[connection.getConnectionUUID()] = handler;
    return true;
}

void StatisticWeightDatabaseServer::handleClientConnect(const boost::shared_ptr<Connection>& connection)
{
    Client client;
    client.connection = connection;
    {
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        const auto handler = m_handlers.find(connection->getConnectionUUID());
        if (handler != m_handlers.end())
        {
            client.handler = handler->second.lock();
        }
    }
    if (!client.handler)
    {
        // Closed at once, and gone from the listener's table and ours.
        connection->end();
        return;
    }
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_handlers.erase(connection->getConnectionUUID());
    SCO_LOG(kComponent, INFO) << "Adding connection with UUID: " << connection->getConnectionUUID();
    m_connections[connection->getConnectionUUID()] = client;
}

void StatisticWeightDatabaseServer::handleClientDisconnect(const Connection& connection)
{
    const std::string uuid = connection.getConnectionUUID();
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    if (m_handlers.erase(uuid) != 0)
    {
        return; // never started
    }
    const auto found = m_connections.find(uuid);
    if (found == m_connections.end())
    {
        SCO_LOG(kComponent, WARNING) << "Received disconnect from unidentified connection: " << uuid;
        return;
    }
    SCO_LOG(kComponent, INFO) << "Client disconnect with UUID: " << uuid;
    if (found->second.handler)
    {
        found->second.handler->close();
    }
    m_connections.erase(found);
    m_connectionGone.notify_all();
}

void StatisticWeightDatabaseServer::armBackupTimer()
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    if (m_stopped)
    {
        return;
    }
    boost::system::error_code ignored;
    m_backupTimer->expires_from_now(pt::milliseconds(m_timings.backupCheckMs), ignored);
    m_backupTimer->async_wait([this](const boost::system::error_code& error) { resetBackupTimer(error); });
}

void StatisticWeightDatabaseServer::resetBackupTimer(const boost::system::error_code& error)
{
    try
    {
        if (backupServerDatabase(error) && !m_stopped)
        {
            armBackupTimer();
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in resetBackupTimer: " << e.what();
        if (!m_stopped)
        {
            armBackupTimer();
        }
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in resetBackupTimer";
        if (!m_stopped)
        {
            armBackupTimer();
        }
    }
}

bool StatisticWeightDatabaseServer::backupServerDatabase(const boost::system::error_code& error)
{
    SCO_LOG(kComponent, TRACE) << "Check if backup is required";
    std::lock_guard<std::mutex> lock(m_backupMutex);
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(kComponent, TRACE) << "backupTimer canceled";
        return false;
    }
    if (error)
    {
        SCO_LOG(kComponent, ERROR) << "backupTimer Error : " << error.category().name() << ":" << error.value();
        return true;
    }
    if (!m_backupDue)
    {
        if (!DailySchedule::isDue(m_nextBackupTime, now()))
        {
            return true;
        }
        SCO_LOG(kComponent, INFO) << "Backup time passed";
        m_backupDue = true;
    }
    SCO_LOG(kComponent, INFO) << "Backup server database";
    const std::string timestamp = Time::getLocalTimestampString();
    if (m_store.createDatabaseBackup())
    {
        m_store.setLastBackupTimestamp(SERVER_BACKUP, timestamp);
    }
    else
    {
        SCO_LOG(kComponent, INFO) << "Backup failed";
    }
    m_nextBackupTime = Time::getNextOccurenceOfAbsoluteTimeOfDay(m_backupTime, now());
    m_backupDue = false;
    SCO_LOG(kComponent, INFO) << "Backup complete. Next server database backup at: "
                              << pt::to_simple_string(m_nextBackupTime);
    return true;
}

void StatisticWeightDatabaseServer::armStallTimer()
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    if (m_stopped)
    {
        return;
    }
    boost::system::error_code ignored;
    // Also ends the refusal logs' periods, a little after their time.
    const uint32_t period = std::max<uint32_t>(
        10, std::min({kMaxStallCheckMs, m_timings.writeStallMs / 4, m_timings.refusalLogPeriodMs / 4}));
    m_stallTimer->expires_from_now(pt::milliseconds(period), ignored);
    m_stallTimer->async_wait([this](const boost::system::error_code& error) { checkStalledWrites(error); });
}

void StatisticWeightDatabaseServer::checkStalledWrites(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted || m_stopped)
    {
        return;
    }
    try
    {
        for (ConnectionRefusalLog* log : {&m_refusedLog, &m_overPeerCapLog, &m_overTotalCapLog})
        {
            log->tick();
        }
        std::vector<Client> stalled;
        {
            std::lock_guard<std::mutex> lock(m_connectionsMutex);
            for (const auto& entry : m_connections)
            {
                if (entry.second.handler && entry.second.handler->stalled(std::chrono::milliseconds(m_timings.writeStallMs)))
                {
                    stalled.push_back(entry.second);
                }
            }
        }
        for (const Client& client : stalled)
        {
            const std::string uuid = client.connection->getConnectionUUID();
            SCO_LOG(kComponent, WARNING) << "Closing connection with UUID: " << uuid
                                         << ", its reply made no progress for " << m_timings.writeStallMs << " ms";
            // Its queued reply is not written.
            client.handler->close();
            client.connection->end();
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in checkStalledWrites: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in checkStalledWrites";
    }
    armStallTimer();
}

} // namespace sco
} // namespace zarn
