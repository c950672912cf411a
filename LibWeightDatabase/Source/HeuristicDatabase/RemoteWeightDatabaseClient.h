#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/thread/thread.hpp>

#include "LibWeightDatabase/Source/HeuristicDatabase/WeightStorageInterface.h"

namespace zarn {
namespace sco {
namespace weightDatabase {

class WeightDatabaseBackupController;
class WeightDatabaseControl;

// The station's link to the master database: one connection per request,
// each bounded by the time-out. It validates the master in the background and
// then puts itself first in the storage list; after a failed look-up it asks
// the master no more until a session has closed.
class RemoteWeightDatabaseClient : public WeightStorageInterface
{
public:
    explicit RemoteWeightDatabaseClient(WeightDatabaseBackupController* backupController);
    ~RemoteWeightDatabaseClient() override;
    RemoteWeightDatabaseClient(const RemoteWeightDatabaseClient&) = delete;
    RemoteWeightDatabaseClient& operator=(const RemoteWeightDatabaseClient&) = delete;

    void setWeightDatabaseControl(WeightDatabaseControl* control);
    // Time between validations of an unreachable master (10 s).
    void setRetryIntervalMs(unsigned milliseconds) { m_retryIntervalMs = milliseconds; }
    // The master's port when it differs from the own (tests).
    void setMasterPort(uint16_t port) { m_masterPort = port; }

    bool init(uint16_t port, uint32_t timeoutMs);
    void stop();
    virtual void setMasterAddress(const std::string& address);
    void connectToRemoteWeightDatabase(const std::string& address);
    virtual bool clearConnectionError();

    bool get(const std::string& barcode, int& weight, int& deviation) const override;
    void update(const std::string& barcode, int weight) override;
    void updateBulk(std::vector<std::pair<std::string, int>> weights) override;
    bool remove(const std::string& barcode) override;
    virtual bool statusIsOK() const { return m_status; }

    bool hasConnectionError() const { return m_connectionError; }

    // One exchange with the master, bounded by the time-out: connect, write the
    // request, and with a reply wanted read two integers. An empty request
    // only connects.
    static bool exchange(const boost::asio::ip::tcp::endpoint& endpoint, const std::string& request,
                         bool wantReply, uint32_t timeoutMs, int& weight, int& deviation, bool& connected);

private:
    void connectStart(const boost::system::error_code& error);
    // Tries again later only while address is still the master address.
    void failValidation(const std::string& address, const char* reason);
    void armTimer(unsigned milliseconds);
    bool send(const std::string& request, bool heedError, const char* noConnection, const char* failure,
              bool setError) const;
    uint16_t masterPort() const;
    boost::asio::ip::tcp::endpoint masterEndpoint() const;
    void ioThread();

    mutable std::mutex m_mutex;
    boost::asio::io_service m_ioService;
    uint16_t m_port;
    uint16_t m_masterPort;
    boost::asio::ip::tcp::endpoint m_masterEndpoint;
    boost::asio::deadline_timer m_connectTimer;
    uint32_t m_timeoutMs;
    unsigned m_retryIntervalMs;
    std::string m_masterAddress;
    mutable std::atomic<bool> m_connectionError;
    mutable std::atomic<bool> m_status;
    std::atomic<bool> m_validating;
    std::atomic<bool> m_stopping;
    std::atomic<bool> m_inList;
    WeightDatabaseControl* m_control;
    WeightDatabaseBackupController* m_backupController;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    boost::thread m_ioThread;
};

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
