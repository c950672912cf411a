/*
 * Serves other stations' weight requests from the local store over a newline-delimited TCP
 * listener. init builds a listener that admits every address, and notifyClientConnect then checks
 * each peer against the allowed list itself. A refused peer is counted in the refusal log; an
 * allowed one gets a Session that parses its lines and answers gets, updates and removals.
 * Sessions sit in a map keyed by connection UUID as weak pointers, and the watchdog thread closes
 * the ones that stay silent past the read deadline. stop raises the flag, wakes and joins the
 * watchdog, then tears down the listener and flushes the log.
 */
#include "LibWeightDatabase/Source/HeuristicDatabase/RemoteWeightDatabaseServer.h"

#include <boost/weak_ptr.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Network/Connection.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/HeuristicProtocol.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/LocalWeightDatabase.h"

namespace zarn {
namespace sco {
namespace weightDatabase {

namespace {
const char* const kComponent = "RemoteWeightDatabaseServer";
typedef std::chrono::steady_clock Clock;

// Each line the refusal log produces is written as a warning under this component.
ConnectionRefusalLog::Writer refusalWriter()
{
    return [](const std::string& line) { SCO_LOG(kComponent, WARNING) << line; };
}
} // namespace

// One served peer: its request reader and when it last completed a request.
class RemoteWeightDatabaseServer::Session : public Connection::ConnectionDataHandler
{
public:
    // The deadline clock starts here, so a peer that never sends a byte is timed from the accept.
    Session(RemoteWeightDatabaseServer& server, Connection& connection)
        : m_server(server), m_connection(connection.shared_from_this()), m_lastRequest(Clock::now()), m_closed(false)
    {
    }

    void notifyData(const std::string& data) override
    {
        std::vector<HeuristicProtocol::Request> requests;
        std::string bytes = data;
        // A newline is appended before feeding, so the reader sees the chunk as a terminated line.
        bytes.push_back('\n');
        bool sound;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // feed returns false on malformed input. The requests parsed before the fault are
            // still served, and only then is the connection closed.
            sound = m_reader.feed(bytes.data(), bytes.size(), requests);
            // Only a completed request resets the idle clock; partial bytes do not keep a peer
            // alive.
            if (!requests.empty())
            {
                m_lastRequest = Clock::now();
            }
        }
        // Requests are served outside the lock, so a slow store call does not block the watchdog's
        // expired() check.
        for (const HeuristicProtocol::Request& request : requests)
        {
            // Once the server is stopping, the remaining parsed requests are dropped unserved.
            if (m_server.isStopping())
            {
                return;
            }
            serve(request);
        }
        if (!sound)
        {
            SCO_LOG(kComponent, WARNING) << "Closing weight database connection after a malformed request";
            close();
        }
    }

    // Closes a peer that has been silent for longer than the deadline.
    bool expired(unsigned deadlineMs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A closed session never counts as expired, so the watchdog does not close it twice. For
        // example, with the 5000 ms default, a peer whose last request was 5001 ms ago qualifies.
        return !m_closed && Clock::now() - m_lastRequest > std::chrono::milliseconds(deadlineMs);
    }

    // Only the first call has any effect, guarded by m_closed. The connection is locked under the
    // mutex but ended outside it.
    void close()
    {
        boost::shared_ptr<Connection> connection;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_closed)
            {
                return;
            }
            m_closed = true;
            connection = m_connection.lock();
        }
        // The connection may already have been released, and then there is nothing to end.
        if (connection)
        {
            // Its end is reported like a peer's close, so that it leaves the
            // listener's table and ours.
            connection->end();
        }
    }

private:
    // Only GET writes a reply. Update, remove and spurious requests are answered with nothing and
    // leave the connection open.
    void serve(const HeuristicProtocol::Request& request)
    {
        LocalWeightDatabase& store = m_server.m_store;
        switch (request.command)
        {
        case HeuristicProtocol::Request::GET:
        {
            // These start at zero, and the boolean result of store.get is not consulted. The reply
            // carries whatever the two hold after the call.
            int weight = 0;
            int deviation = 0;
            store.get(request.barcode, weight, deviation);
            SCO_LOG(kComponent, TRACE) << "Get weight " << peerLogText(request.barcode) << "(" << weight << ":" << deviation << ")";
            const boost::shared_ptr<Connection> connection = m_connection.lock();
            // If the connection is already gone, the reply is silently skipped.
            if (connection)
            {
                connection->write(HeuristicProtocol::formatReply(weight, deviation));
            }
            SCO_LOG(kComponent, TRACE) << "Get weight " << peerLogText(request.barcode) << "(" << weight << ":" << deviation << ")";
            break;
        }
        case HeuristicProtocol::Request::UPDATE:
            store.update(request.barcode, request.weight);
            SCO_LOG(kComponent, TRACE) << "Update weight " << peerLogText(request.barcode) << ", " << request.weight;
            break;
        case HeuristicProtocol::Request::REMOVE:
            store.remove(request.barcode);
            SCO_LOG(kComponent, TRACE) << "Remove weight " << peerLogText(request.barcode);
            break;
        case HeuristicProtocol::Request::SPURIOUS:
            SCO_LOG(kComponent, TRACE) << "Spurious command: " << peerLogText(request.word) << ", barcode: " << peerLogText(request.barcode);
            break;
        }
    }

    RemoteWeightDatabaseServer& m_server;
    // The connection owns its session; a weak link avoids the cycle.
    boost::weak_ptr<Connection> m_connection;
    std::mutex m_mutex;
    HeuristicProtocol::RequestReader m_reader;
    Clock::time_point m_lastRequest;
    bool m_closed;
};

// The defaults are a 5 s read deadline, a 5 s rebind interval and a 60 s refusal period. A refusal
// log exists from construction, so stop can flush it even before init.
RemoteWeightDatabaseServer::RemoteWeightDatabaseServer(LocalWeightDatabase& store)
    : m_store(store)
    , m_readDeadlineMs(5000)
    , m_rebindIntervalMs(5000)
    , m_refusalLogPeriodMs(60000)
    , m_refusedLog(new ConnectionRefusalLog(std::chrono::minutes(1), refusalWriter()))
    , m_stopping(false)
{
}

RemoteWeightDatabaseServer::~RemoteWeightDatabaseServer()
{
    SCO_LOG(kComponent, DEBUG) << "Destructor";
    stop();
}

bool RemoteWeightDatabaseServer::init(uint16_t port)
{
    // Stopping first lets init be called again to restart with the current settings. init always
    // returns true, even when the port is still busy.
    stop();
    m_stopping = false;
    IoControllerServerMultipleClients::IoControllerServerConfig config;
    config.mode = IoControllerServerMultipleClients::MODE_DELIMITER;
    config.delimiter = std::string("\n");
    config.port = port;
    config.numberOfThreads = 2;
    config.trimData = false;
    // One attempt in start; further attempts run in the background.
    config.maxNumberOfRetries = 1;
    // The interval is rounded up to whole seconds: 5000 ms gives 5, 1500 ms gives 2, and 0 gives
    // 0.
    config.retryIntervalSeconds = static_cast<uint16_t>((m_rebindIntervalMs + 999) / 1000);
    // The peers are checked here, after accept, so that a refusal is logged as
    // the weight database's own.
    config.allowedPeers = {"0.0.0.0/0", "::/0"};
    // The allowed list is captured here, so a later setAllowedPeers takes effect only at the next
    // init.
    m_peers = AllowedPeers(m_allowedPeers);
    // The log is rebuilt so that a period set since construction applies.
    m_refusedLog.reset(new ConnectionRefusalLog(std::chrono::milliseconds(m_refusalLogPeriodMs), refusalWriter()));
    m_server.reset(new IoControllerServerMultipleClients(kComponent));
    m_server->setRebindIntervalMs(m_rebindIntervalMs);
    m_server->init(config, this);
    m_server->start();
    // The watchdog starts last, once the listener is running.
    m_watchdog = boost::thread(&RemoteWeightDatabaseServer::watchdog, this);
    return true;
}

void RemoteWeightDatabaseServer::stop()
{
    // The flag is raised first, so the watchdog loop and notifyData stop taking on work.
    m_stopping = true;
    {
        // Taken once: a watchdog between its look at the flag and its wait is not missed.
        std::lock_guard<std::mutex> lock(m_sessionsMutex);
    }
    m_sessionsChanged.notify_all();
    if (m_watchdog.joinable())
    {
        // The interrupt breaks the watchdog out of its 50 ms sleep, and the join then waits for it
        // to finish.
        m_watchdog.interrupt();
        m_watchdog.join();
        SCO_LOG(kComponent, DEBUG) << "Stopping RemoteWeightDatabaseServer: m_ioThread.join() finished";
    }
    if (m_server)
    {
        m_server->stop();
        m_server.reset();
    }
    // A count still open is not lost with the stop.
    m_refusedLog->flush();
    // The table is cleared after the listener is gone, so no notification can add an entry
    // afterwards.
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    m_sessions.clear();
}

uint16_t RemoteWeightDatabaseServer::getListeningPort()
{
    // Returns 0 before init and after stop.
    return m_server ? m_server->getListeningPort() : 0;
}

std::size_t RemoteWeightDatabaseServer::getNumberOfConnections()
{
    return m_server ? m_server->getNumberOfConnections() : 0;
}

std::size_t RemoteWeightDatabaseServer::getNumberOfSessions()
{
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    return m_sessions.size();
}

// Returning false refuses the connection.
bool RemoteWeightDatabaseServer::notifyClientConnect(Connection& connection)
{
    boost::system::error_code ec;
    // If the remote endpoint cannot be read, the peer is refused and logged as "an unknown peer".
    const boost::asio::ip::tcp::endpoint peer = connection.getTcpSocket().remote_endpoint(ec);
    if (ec || !m_peers.isAllowed(peer.address()))
    {
        // Refusals are counted for the period rather than logged one by one.
        m_refusedLog->refused(ec ? std::string("an unknown peer") : peer.address().to_string());
        {
            // The watchdog writes the period's count when it ends.
            std::lock_guard<std::mutex> lock(m_sessionsMutex);
        }
        m_sessionsChanged.notify_all();
        return false;
    }
    // The connection takes ownership of the session; the table keeps only a weak link.
    boost::shared_ptr<Session> session(new Session(*this, connection));
    connection.setConnectionDataHandler(session);
    {
        std::lock_guard<std::mutex> lock(m_sessionsMutex);
        // The table is keyed by connection UUID, the same key notifyClientDisconnect erases.
        m_sessions[connection.getConnectionUUID()] = session;
    }
    m_sessionsChanged.notify_all();
    return true;
}

void RemoteWeightDatabaseServer::notifyClientStarted(boost::shared_ptr<Connection>)
{
    // Entered at connect already: the deadline runs from the accept.
}

void RemoteWeightDatabaseServer::notifyClientDisconnect(const Connection& connection)
{
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    // Erasing an unknown UUID, such as a refused connection's, does nothing.
    m_sessions.erase(connection.getConnectionUUID());
}

void RemoteWeightDatabaseServer::watchdog()
{
    try
    {
        while (!m_stopping)
        {
            bool watching = false;
            {
                std::unique_lock<std::mutex> lock(m_sessionsMutex);
                // The watchdog is woken by a stop or by any session. A running refusal period also
                // ends the wait, through its deadline.
                const auto woken = [this] { return m_stopping || !m_sessions.empty(); };
                if (!woken())
                {
                    if (m_refusedLog->running())
                    {
                        // A refusal count is written when its period ends.
                        m_sessionsChanged.wait_until(lock, m_refusedLog->periodEnd(), woken);
                    }
                    else
                    {
                        // Without a connection or a refusal count there is nothing to watch.
                        m_sessionsChanged.wait(lock, [&] { return woken() || m_refusedLog->running(); });
                    }
                }
                // The session check is taken under the lock, since the table may change once it is
                // released.
                watching = !m_sessions.empty();
            }
            if (m_stopping)
            {
                break;
            }
            // Every pass lets the refusal log write a count whose period has ended.
            m_refusedLog->tick();
            if (!watching)
            {
                continue;
            }
            // While sessions exist, the table is polled every 50 ms, so an expiry is caught within
            // about 50 ms of the deadline.
            boost::this_thread::sleep_for(boost::chrono::milliseconds(50));
            std::vector<boost::shared_ptr<Session>> expired;
            {
                std::lock_guard<std::mutex> lock(m_sessionsMutex);
                for (auto entry = m_sessions.begin(); entry != m_sessions.end();)
                {
                    const boost::shared_ptr<Session> session = entry->second.lock();
                    if (!session)
                    {
                        // Its connection failed to start and is gone.
                        entry = m_sessions.erase(entry);
                        continue;
                    }
                    if (session->expired(m_readDeadlineMs))
                    {
                        expired.push_back(session);
                    }
                    ++entry;
                }
            }
            // Sessions are closed outside the lock. Ending a connection reaches
            // notifyClientDisconnect, which takes m_sessionsMutex itself.
            for (const boost::shared_ptr<Session>& session : expired)
            {
                SCO_LOG(kComponent, WARNING) << "Closing weight database connection without a complete request";
                session->close();
            }
        }
    }
    catch (const boost::thread_interrupted&)
    {
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception in weight database server: " << e.what();
    }
}

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
