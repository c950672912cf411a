#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include "LibUtilities/Source/Network/AllowedPeers.h"
#include "LibUtilities/Source/Network/TcpKeepAlive.h"

namespace zarn {
namespace sco {

class Connection;
class TcpAcceptorStarter;

// A TCP server for any number of clients at once. Its event loop runs on a pool
// of threads; each accepted client gets a Connection with a fresh UUID, whose
// messages reach the owner through the data handler the owner installs.
// Accepting and closing run in one strand, so the table of connections sees an
// insertion before the removal of the same connection.
class IoControllerServerMultipleClients
{
public:
    enum DataMode : int32_t
    {
        MODE_DELIMITER = 1, // up to and including the delimiter
        MODE_CHUNKS = 2,    // exactly chunkSize bytes
        MODE_STREAM = 3     // whatever has arrived, at most 1024 bytes a time
    };

    // TCP keep-alive on every admitted connection.
    typedef TcpKeepAlive KeepAlive;

    struct IoControllerServerConfig
    {
        DataMode mode = static_cast<DataMode>(0); // no valid mode
        uint16_t port = 0;
        uint32_t numberOfThreads = 1;
        bool trimData = false;
        uint16_t retryIntervalSeconds = 5;
        uint16_t maxNumberOfRetries = 10;
        boost::optional<std::string> delimiter;
        boost::optional<uint32_t> chunkSize;
        // Peer addresses admitted right after accept; empty admits loopback only.
        std::vector<std::string> allowedPeers;
        // Absent: the system's default (no probes).
        boost::optional<KeepAlive> keepAlive;
        // Each read asks the system to acknowledge what it receives at once,
        // not 40 ms or more later for want of a reply: a client that counts
        // acknowledged bytes as delivered learns so before its link may fail.
        bool quickAck = false;
    };

    // The owner's view of its clients; called on pool threads.
    class ClientConnectHandler
    {
    public:
        // Accepted, UUID given, not reading yet: install the data handler here.
        // False refuses the client: it is closed at once, the server logs
        // nothing for it (the owner logs its refusals) and calls nothing more.
        virtual bool notifyClientConnect(Connection& connection) = 0;
        // Reading, and entered in the server's table.
        virtual void notifyClientStarted(boost::shared_ptr<Connection> connection) = 0;
        // Its read loop ended; the server stops and removes it next.
        virtual void notifyClientDisconnect(const Connection& connection) = 0;

    protected:
        ~ClientConnectHandler() = default;
    };

    explicit IoControllerServerMultipleClients(const std::string& name);
    virtual ~IoControllerServerMultipleClients();
    IoControllerServerMultipleClients(const IoControllerServerMultipleClients&) = delete;
    IoControllerServerMultipleClients& operator=(const IoControllerServerMultipleClients&) = delete;

    // The starter is the caller's and must outlive the server.
    bool init(const IoControllerServerConfig& config, ClientConnectHandler* handler,
              const TcpAcceptorStarter* tcpAcceptorStarter);
    // Makes a starter of its own from the configuration's retry settings.
    bool init(const IoControllerServerConfig& config, ClientConnectHandler* handler);

    // When the listening socket cannot be opened, binding is tried again in the
    // background every rebind interval (by default the retry interval).
    void start();
    // Accepts no more clients; the connections go on. stop() does this first.
    void stopAccepting();
    void stop();

    // Called by a Connection when its read loop has ended.
    void connectionClosed(const std::string& uuid);

    // Wait between background attempts to open the listening socket, and after
    // a failed accept before the next.
    void setRebindIntervalMs(uint32_t intervalMs);
    // The port actually listened on (the configured one, or the system's choice
    // for port 0); 0 while not listening.
    uint16_t getListeningPort();
    std::size_t getNumberOfConnections();

private:
    void handleAccept(const boost::system::error_code& error);
    void acceptClient(const boost::shared_ptr<Connection>& connection);
    void armAccept();
    void armAcceptLocked();
    void armRebindLocked();
    void armAcceptAfterPause();
    void resumeAccept(const boost::system::error_code& error);
    void rebind(const boost::system::error_code& error);
    void handleClose(const std::string& uuid);
    void threadPoolRun();
    uint32_t rebindIntervalMs() const;

    std::atomic<bool> m_stopping;
    std::string m_name;
    IoControllerServerConfig m_config;
    ClientConnectHandler* m_clientConnectHandler;
    boost::asio::io_service m_ioService;
    std::shared_ptr<boost::asio::io_service::work> m_work;
    boost::thread_group m_threadPool;
    // The group's threads, to join them one by one (owned by the group).
    std::vector<boost::thread*> m_poolThreads;
    boost::asio::io_service::strand m_strand;
    // Guards the acceptor, the two timers and m_newConnection.
    std::mutex m_acceptorMutex;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::deadline_timer m_rebindTimer;
    // The pause after a failed accept (no descriptors left, for instance).
    boost::asio::deadline_timer m_acceptPauseTimer;
    const TcpAcceptorStarter* m_tcpAcceptorStarter;
    std::unique_ptr<TcpAcceptorStarter> m_ownTcpAcceptorStarter;
    boost::shared_ptr<Connection> m_newConnection;
    std::mutex m_connectionsMutex;
    std::map<std::string, boost::shared_ptr<Connection>> m_connections;
    AllowedPeers m_allowedPeers;
    uint32_t m_rebindIntervalMs;
    bool m_started;
    std::atomic<bool> m_stopped;
    std::atomic<bool> m_acceptStopped;
};

} // namespace sco
} // namespace zarn
