/*
 * Runs a TCP server for many clients: a pool of threads drives one event loop, and a strand
 * serializes the accept, pause, rebind and close handlers. Each accepted socket is checked against
 * the allowed peers, given a UUID, offered to the connect handler, started, and then kept in a map
 * under its UUID until its close notice is handled on the strand. When listening cannot start or
 * an accept fails, a timer tries again after the rebind interval. An init must come before start,
 * start works once, and stop or the destructor ends the loop and joins the threads.
 */
#include "LibUtilities/Source/Network/IoControllerServerMultipleClients.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <boost/asio/error.hpp>
#include <boost/asio/placeholders.hpp>
#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/GenerateUuid.h"
#include "LibUtilities/Source/Network/Connection.h"
#include "LibUtilities/Source/Network/TcpAcceptorStarter.h"

namespace zarn {
namespace sco {

IoControllerServerMultipleClients::IoControllerServerMultipleClients(const std::string& name)
    : m_stopping(false)
    , m_name(name)
    , m_config()
    , m_clientConnectHandler(nullptr)
    , m_ioService()
    , m_work(std::make_shared<boost::asio::io_service::work>(m_ioService))
    , m_strand(m_ioService)
    , m_acceptor(m_ioService)
    , m_rebindTimer(m_ioService)
    , m_acceptPauseTimer(m_ioService)
    , m_tcpAcceptorStarter(nullptr)
    , m_newConnection(boost::make_shared<Connection>(this, m_ioService))
    , m_rebindIntervalMs(0)
    , m_started(false)
    , m_stopped(false)
    , m_acceptStopped(false)
{
}

IoControllerServerMultipleClients::~IoControllerServerMultipleClients()
{
    try
    {
        // m_started stays true even when the first listen failed, so the threads and rebind timer
        // such a start left behind are stopped here too.
        if (m_started && !m_stopped)
        {
            stop();
        }
        // A pool thread that called stop() itself was left running there; it is
        // joined here, before the members it reads go.
        boost::this_thread::disable_interruption noInterruption;
        for (boost::thread* thread : m_poolThreads)
        {
            if (thread->get_id() == boost::this_thread::get_id())
            {
                // A thread cannot join itself, so the one running this destructor is detached
                // instead.
                thread->detach();
            }
            else if (thread->joinable())
            {
                thread->join();
            }
        }
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        m_connections.clear();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(m_name, ERROR) << "Unexpected exception caught in IoControllerServerMultipleClients destructor: "
                               << e.what();
    }
    catch (...)
    {
        SCO_LOG(m_name, ERROR) << "Unexpected exception caught in IoControllerServerMultipleClients destructor";
    }
}

bool IoControllerServerMultipleClients::init(const IoControllerServerConfig& config, ClientConnectHandler* handler,
                                             const TcpAcceptorStarter* tcpAcceptorStarter)
{
    m_config = config;
    m_clientConnectHandler = handler;
    // Held without ownership. start uses it once; later rebinds build one-attempt starters of
    // their own.
    m_tcpAcceptorStarter = tcpAcceptorStarter;
    m_allowedPeers = AllowedPeers(config.allowedPeers);
    // Always true: nothing is checked here, and start reports a missing handler or starter.
    return true;
}

bool IoControllerServerMultipleClients::init(const IoControllerServerConfig& config, ClientConnectHandler* handler)
{
    // Owned by the server and built from the configured retry count and interval.
    m_ownTcpAcceptorStarter.reset(new TcpAcceptorStarter(
        TcpAcceptorStarterConfig(config.maxNumberOfRetries, config.retryIntervalSeconds)));
    return init(config, handler, m_ownTcpAcceptorStarter.get());
}

void IoControllerServerMultipleClients::start()
{
    SCO_LOG(m_name, INFO) << "Starting IoControllerServerMultipleClients";
    if (m_started)
    {
        SCO_LOG(m_name, ERROR) << "IoControllerServerMultipleClients is started only once";
        return;
    }
    if (m_clientConnectHandler == nullptr || m_tcpAcceptorStarter == nullptr)
    {
        SCO_LOG(m_name, ERROR) << "Interfaces not correctly initialized";
        return;
    }
    if (m_config.numberOfThreads == 0)
    {
        // Nothing would run the event loop: clients would connect and never be served.
        SCO_LOG(m_name, ERROR) << "Number of threads is 0, not starting " << m_name;
        return;
    }
    // Set before the threads exist, so the destructor stops them even if the listen below fails.
    m_started = true;
    for (uint32_t i = 0; i < m_config.numberOfThreads; ++i)
    {
        m_poolThreads.push_back(
            m_threadPool.create_thread(boost::bind(&IoControllerServerMultipleClients::threadPoolRun, this)));
    }

    // Held across the listen and the first accept, so a concurrent stopAccepting cannot close the
    // acceptor between the two steps.
    std::lock_guard<std::mutex> lock(m_acceptorMutex);
    bool listening = false;
    try
    {
        listening = m_tcpAcceptorStarter->start(m_acceptor, m_config.port);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(m_name, ERROR) << "Unexpected exception caught in IoControllerServerMultipleClients start: "
                               << e.what();
    }
    if (!listening)
    {
        // No accept is armed on a closed acceptor; binding is tried again later.
        SCO_LOG(m_name, ERROR) << "Failed to start accepting connections. Unable to start " << m_name;
        armRebindLocked();
        return;
    }
    armAcceptLocked();
    SCO_LOG(m_name, INFO) << "IoControllerServerMultipleClients started. Listening for incoming clients at port: "
                          << m_config.port;
}

void IoControllerServerMultipleClients::stop()
{
    SCO_LOG(m_name, INFO) << "Stopping IoControllerServerMultipleClients";
    // Each step is guarded on its own: a failing one must not keep the threads
    // from being joined.
    const auto guarded = [this](const std::function<void()>& step) {
        try
        {
            step();
        }
        catch (const std::exception& e)
        {
            SCO_LOG(m_name, ERROR) << "Unexpected exception caught in IoController stop: " << e.what();
        }
        catch (...)
        {
            SCO_LOG(m_name, ERROR) << "Unexpected exception caught in IoController stop: unknown exception";
        }
    };
    // Set first, so the rebind and pause paths, which check it, arm no new timer once stopping has
    // begun.
    m_stopped = true;
    guarded([this] { stopAccepting(); });
    // Copied under the lock and stopped outside it, so the mutex is not held while each
    // connection's stop runs.
    std::map<std::string, boost::shared_ptr<Connection>> connections;
    guarded([this, &connections] {
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        connections = m_connections;
    });
    for (const auto& entry : connections)
    {
        guarded([&entry] { entry.second->stop(); });
    }
    guarded([this] {
        // Set before the loop is stopped: after stop, run() returns at once until it is reset, and
        // threadPoolRun would keep calling it while this flag still read false.
        m_stopping = true;
        m_ioService.stop();
        SCO_LOG(m_name, TRACE) << "Stopping IoControllerServerMultipleClients: ioService stopped";
    });
    guarded([this] {
        m_work.reset();
        SCO_LOG(m_name, TRACE) << "Stopping IoControllerServerMultipleClients: work reset";
    });
    guarded([this] {
        // Only a thread inside a handler at an interruption point is reached this way; it leaves
        // through the thread_interrupted catch in threadPoolRun.
        m_threadPool.interrupt_all();
        SCO_LOG(m_name, TRACE) << "Stopping IoControllerServerMultipleClients: all threads interrupted";
    });
    guarded([this] {
        // Called on a pool thread, the others are joined and the calling one is
        // left to the destructor. That thread was interrupted a step ago: join
        // must not throw that at it.
        boost::this_thread::disable_interruption noInterruption;
        bool onPoolThread = false;
        for (boost::thread* thread : m_poolThreads)
        {
            if (thread->get_id() == boost::this_thread::get_id())
            {
                onPoolThread = true;
            }
            else if (thread->joinable())
            {
                thread->join();
            }
        }
        if (onPoolThread)
        {
            // Caught by the guard around this step, so it is only logged and stop itself still
            // returns normally.
            throw std::runtime_error("a pool thread cannot join itself");
        }
        SCO_LOG(m_name, TRACE) << "Stopping IoControllerServerMultipleClients: all threads joined";
    });
    SCO_LOG(m_name, INFO) << "IoControllerServerMultipleClients stopped";
}

void IoControllerServerMultipleClients::stopAccepting()
{
    // Set before the lock is taken, so a rebind or pause waiting on the mutex sees it and arms
    // nothing.
    m_acceptStopped = true;
    std::lock_guard<std::mutex> lock(m_acceptorMutex);
    boost::system::error_code ec;
    m_rebindTimer.cancel(ec);
    m_acceptPauseTimer.cancel(ec);
    // Closing aborts the pending accept, whose handler then returns on operation_aborted.
    m_acceptor.close(ec);
}

void IoControllerServerMultipleClients::connectionClosed(const std::string& uuid)
{
    // Posted rather than handled here, so the map removal runs on the strand after any accept
    // handler that is still inserting the same connection.
    m_strand.post(boost::bind(&IoControllerServerMultipleClients::handleClose, this, uuid));
}

void IoControllerServerMultipleClients::setRebindIntervalMs(uint32_t intervalMs)
{
    m_rebindIntervalMs = intervalMs;
}

uint16_t IoControllerServerMultipleClients::getListeningPort()
{
    std::lock_guard<std::mutex> lock(m_acceptorMutex);
    if (!m_acceptor.is_open())
    {
        // 0 also means not listening, for example while a rebind is pending.
        return 0;
    }
    boost::system::error_code ec;
    const boost::asio::ip::tcp::endpoint endpoint = m_acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

std::size_t IoControllerServerMultipleClients::getNumberOfConnections()
{
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    return m_connections.size();
}

void IoControllerServerMultipleClients::handleAccept(const boost::system::error_code& error)
{
    // operation_aborted follows the acceptor's close in stopAccepting, and no new accept is armed
    // then.
    if (error == boost::asio::error::operation_aborted || m_stopping)
    {
        return;
    }
    try
    {
        if (error)
        {
            // A lasting failure (no descriptors left) would fail every accept at
            // once: the next one follows after a pause, one line per pause.
            SCO_LOG(m_name, ERROR) << "Failed to accept incoming connection: " << error.message();
            armAcceptAfterPause();
            // This return skips the armAccept below, so only the paused path re-arms after a
            // failed accept.
            return;
        }
        else
        {
            boost::shared_ptr<Connection> connection;
            {
                // Read under the lock because armAcceptLocked replaces it under the same lock.
                std::lock_guard<std::mutex> lock(m_acceptorMutex);
                connection = m_newConnection;
            }
            acceptClient(connection);
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(m_name, ERROR) << "Unexpected exception caught in accept handling: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(m_name, ERROR) << "Unexpected exception caught in accept handling";
    }
    // Whatever became of this client, the next one is accepted.
    armAccept();
}

void IoControllerServerMultipleClients::acceptClient(const boost::shared_ptr<Connection>& connection)
{
    boost::system::error_code ec;
    // Fails when the peer has already gone; such a socket is stopped without being offered to the
    // handler.
    const boost::asio::ip::tcp::endpoint peer = connection->getTcpSocket().remote_endpoint(ec);
    if (ec)
    {
        SCO_LOG(m_name, WARNING) << "Accepted client is already gone: " << ec.message();
        connection->stop();
        return;
    }
    const std::string address = peer.address().to_string();
    if (!m_allowedPeers.isAllowed(peer.address()))
    {
        SCO_LOG(m_name, WARNING) << "Refused connection from IP: " << address << " (not an allowed peer)";
        connection->stop();
        return;
    }
    // Given before the handler is asked, so the handler can already read the UUID.
    connection->setConnectionUUID(generateUuid());
    bool admitted = false;
    try
    {
        admitted = m_clientConnectHandler->notifyClientConnect(*connection);
    }
    catch (...)
    {
        connection->stop();
        // Rethrown to handleAccept, which logs it and still arms the next accept.
        throw;
    }
    if (!admitted)
    {
        // A peer refused in a loop must not write lines of its own each time.
        connection->stop();
        return;
    }
    SCO_LOG(m_name, INFO) << "Accepted incoming connection from IP: " << address;
    // Keep-alive is optional in the config. A failed apply is logged with errno, and the
    // connection goes on without it.
    if (m_config.keepAlive && !m_config.keepAlive->apply(connection->getTcpSocket()))
    {
        SCO_LOG(m_name, WARNING) << "Keep-alive not set on the connection from " << address << ": "
                                 << std::strerror(errno);
    }
    if (!connection->start(m_config))
    {
        SCO_LOG(m_name, ERROR) << "Failed to start connection. Disconnecting socket";
        connection->stop();
        return;
    }
    const std::string uuid = connection->getConnectionUUID();
    {
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        // Inserted while still on the strand, so a close notice posted in the meantime runs only
        // after this and finds the entry.
        m_connections[uuid] = connection;
    }
    SCO_LOG(m_name, INFO) << "Assigned UUID " << uuid << " to client";
    // Called after the insertion, so the handler's code already finds the connection in the map.
    m_clientConnectHandler->notifyClientStarted(connection);
}

void IoControllerServerMultipleClients::armAccept()
{
    std::lock_guard<std::mutex> lock(m_acceptorMutex);
    armAcceptLocked();
}

void IoControllerServerMultipleClients::armAcceptLocked()
{
    // Nothing is armed on a closed acceptor; a pending rebind arms the accept after it reopens the
    // acceptor.
    if (m_stopping || !m_acceptor.is_open())
    {
        return;
    }
    // Each accept needs a socket that has not been opened yet, hence a new Connection every time.
    m_newConnection = boost::make_shared<Connection>(this, m_ioService);
    m_acceptor.async_accept(m_newConnection->getTcpSocket(),
                            m_strand.wrap(boost::bind(&IoControllerServerMultipleClients::handleAccept, this,
                                                      boost::asio::placeholders::error)));
}

void IoControllerServerMultipleClients::armAcceptAfterPause()
{
    std::lock_guard<std::mutex> lock(m_acceptorMutex);
    if (m_stopping || m_stopped || m_acceptStopped)
    {
        return;
    }
    boost::system::error_code ec;
    // The pause uses the same length as the rebind wait, so a lasting accept failure logs at most
    // one line per interval.
    m_acceptPauseTimer.expires_from_now(boost::posix_time::milliseconds(rebindIntervalMs()), ec);
    m_acceptPauseTimer.async_wait(m_strand.wrap(
        boost::bind(&IoControllerServerMultipleClients::resumeAccept, this, boost::asio::placeholders::error)));
}

void IoControllerServerMultipleClients::resumeAccept(const boost::system::error_code& error)
{
    // error is operation_aborted when stopAccepting cancels the timer.
    if (error || m_stopping || m_stopped || m_acceptStopped)
    {
        return;
    }
    armAccept();
}

void IoControllerServerMultipleClients::armRebindLocked()
{
    // The caller holds m_acceptorMutex; both start and rebind call this under it.
    if (m_stopping || m_stopped || m_acceptStopped)
    {
        return;
    }
    boost::system::error_code ec;
    m_rebindTimer.expires_from_now(boost::posix_time::milliseconds(rebindIntervalMs()), ec);
    m_rebindTimer.async_wait(m_strand.wrap(
        boost::bind(&IoControllerServerMultipleClients::rebind, this, boost::asio::placeholders::error)));
}

void IoControllerServerMultipleClients::rebind(const boost::system::error_code& error)
{
    if (error || m_stopping)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_acceptorMutex);
    if (m_stopped || m_acceptStopped)
    {
        return;
    }
    bool listening = false;
    try
    {
        boost::system::error_code ec;
        // Closed first, since the acceptor may still be open from the earlier attempt and opening
        // an open acceptor fails.
        m_acceptor.close(ec);
        // One attempt each time: the pool thread is not to be blocked.
        listening = TcpAcceptorStarter(TcpAcceptorStarterConfig(1, 0)).start(m_acceptor, m_config.port);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(m_name, ERROR) << "Unexpected exception caught while opening the listening socket: " << e.what();
    }
    if (!listening)
    {
        SCO_LOG(m_name, ERROR) << "Failed to start accepting connections. Unable to start " << m_name;
        // Keeps trying at the rebind interval until binding succeeds or accepting is stopped.
        armRebindLocked();
        return;
    }
    armAcceptLocked();
    SCO_LOG(m_name, INFO) << "IoControllerServerMultipleClients started. Listening for incoming clients at port: "
                          << m_config.port;
}

uint32_t IoControllerServerMultipleClients::rebindIntervalMs() const
{
    // A nonzero interval set through setRebindIntervalMs overrides the config.
    if (m_rebindIntervalMs > 0)
    {
        return m_rebindIntervalMs;
    }
    // For example, retryIntervalSeconds 3 gives 3000 ms, and 0 gives 1000 ms, so the timers never
    // fire back to back.
    const uint32_t seconds = m_config.retryIntervalSeconds > 0 ? m_config.retryIntervalSeconds : 1;
    return seconds * 1000u;
}

void IoControllerServerMultipleClients::handleClose(const std::string& uuid)
{
    SCO_LOG(m_name, INFO) << "Connection with id " << uuid << " closed";
    boost::shared_ptr<Connection> connection;
    {
        std::lock_guard<std::mutex> lock(m_connectionsMutex);
        const auto it = m_connections.find(uuid);
        // A repeated close notice for the same UUID ends here, because the first notice already
        // erased the entry.
        if (it == m_connections.end())
        {
            SCO_LOG(m_name, WARNING) << "Received notice that socket was closed for unknown connection: " << uuid;
            return;
        }
        connection = it->second;
    }
    try
    {
        // Called without the map lock held, so the handler may call getNumberOfConnections without
        // blocking on it.
        m_clientConnectHandler->notifyClientDisconnect(*connection);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(m_name, ERROR) << "Unexpected exception caught in notifyClientDisconnect: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(m_name, ERROR) << "Unexpected exception caught in notifyClientDisconnect";
    }
    // The connection is stopped only after the handler has been told, and it leaves the map last.
    connection->stop();
    std::lock_guard<std::mutex> lock(m_connectionsMutex);
    m_connections.erase(uuid);
}

void IoControllerServerMultipleClients::threadPoolRun()
{
    // run() also returns when a handler throws; the loop starts it again until stop sets
    // m_stopping.
    while (!m_stopping)
    {
        try
        {
            SCO_LOG(m_name, DEBUG) << "Worker thread started for " << m_name;
            m_ioService.run();
        }
        catch (const boost::thread_interrupted&)
        {
            SCO_LOG(m_name, DEBUG) << "Worker thread was stopped for " << m_name;
            return;
        }
        catch (const std::exception& e)
        {
            SCO_LOG(m_name, ERROR) << "Unexpected exception: " << e.what() << " caught in worker thread for "
                                   << m_name;
        }
        catch (...)
        {
            SCO_LOG(m_name, ERROR) << "Unexpected exception: unknown exception caught in worker thread for "
                                   << m_name;
        }
    }
}

} // namespace sco
} // namespace zarn
