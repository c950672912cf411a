#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>

#include "LibUtilities/Source/Network/AllowedPeers.h"
#include "LibUtilities/Source/Network/IoControllerServerMultipleClients.h"
#include "LibWeightDatabase/Source/ConnectionRefusalLog.h"

namespace zarn {
namespace sco {

class Connection;

namespace weightDatabase {

class LocalWeightDatabase;

// Answers other stations' look-ups, updates and removals from the local
// store. Only peers of the allowed list are served; a peer that sends no
// complete request within the read deadline is closed. Refusals are logged
// once a period, with their count and addresses: a peer refused in a loop
// cannot fill the log.
class RemoteWeightDatabaseServer : private IoControllerServerMultipleClients::ClientConnectHandler
{
public:
    explicit RemoteWeightDatabaseServer(LocalWeightDatabase& store);
    virtual ~RemoteWeightDatabaseServer();
    RemoteWeightDatabaseServer(const RemoteWeightDatabaseServer&) = delete;
    RemoteWeightDatabaseServer& operator=(const RemoteWeightDatabaseServer&) = delete;

    // Empty: loopback peers only. Entries are addresses or CIDR blocks.
    void setAllowedPeers(const std::vector<std::string>& peers) { m_allowedPeers = peers; }
    void setReadDeadlineMs(unsigned milliseconds) { m_readDeadlineMs = milliseconds; }
    void setRebindIntervalMs(unsigned milliseconds) { m_rebindIntervalMs = milliseconds; }
    // How often refused connections are logged; taken by init.
    void setRefusalLogPeriodMs(unsigned milliseconds) { m_refusalLogPeriodMs = milliseconds; }

    // Listens on every IPv4 address at the port (0: a free one); a port in use
    // is tried again in the background.
    bool init(uint16_t port);
    void stop();
    // The port listened on; 0 while not listening.
    uint16_t getListeningPort();
    bool isStopping() const { return m_stopping; }
    // Connections in the listener's table and in the server's own; a closed
    // connection leaves both.
    std::size_t getNumberOfConnections();
    std::size_t getNumberOfSessions();

private:
    class Session;

    bool notifyClientConnect(Connection& connection) override;
    void notifyClientStarted(boost::shared_ptr<Connection> connection) override;
    void notifyClientDisconnect(const Connection& connection) override;
    void watchdog();

    LocalWeightDatabase& m_store;
    std::vector<std::string> m_allowedPeers;
    AllowedPeers m_peers;
    unsigned m_readDeadlineMs;
    unsigned m_rebindIntervalMs;
    unsigned m_refusalLogPeriodMs;
    std::unique_ptr<ConnectionRefusalLog> m_refusedLog;
    std::atomic<bool> m_stopping;
    std::unique_ptr<IoControllerServerMultipleClients> m_server;
    std::mutex m_sessionsMutex;
    // Each connection owns its session; one that fails to start takes it
    // along, and the watchdog drops the entry.
    std::map<std::string, boost::weak_ptr<Session>> m_sessions;
    // A new session, a refusal or the stop: the watchdog sleeps while there
    // is no session and no refusal period runs.
    std::condition_variable m_sessionsChanged;
    boost::thread m_watchdog;
};

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
