/*
 * Lets this station read from and write to the master station's weight database over TCP.
 * setMasterAddress either treats this station as the master (clearing state, leaving the control's
 * list and clearing the backup controller's master) or stores the address and arms a timer on
 * m_ioService. The timer's handler, connectStart, runs on the io thread and resolves the address,
 * probes it with a connect-only exchange, records the endpoint, registers with
 * WeightDatabaseControl and informs the backup controller. get, update and remove each open a
 * fresh connection through exchange, bounded by m_timeoutMs on a private io_context. A failed get
 * or failed validation sets m_connectionError, which makes get and updateBulk return at once until
 * a later validation succeeds; m_mutex guards the address, endpoint, timer and flags that change
 * together.
 */
#include "LibWeightDatabase/Source/HeuristicDatabase/RemoteWeightDatabaseClient.h"

#include <chrono>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/HeuristicProtocol.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/StationAddress.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightDatabaseBackupController.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightDatabaseControl.h"

namespace zarn {
namespace sco {
namespace weightDatabase {

namespace {
const char* const kComponent = "RemoteWeightDatabaseClient";
using boost::asio::ip::tcp;
} // namespace

RemoteWeightDatabaseClient::RemoteWeightDatabaseClient(WeightDatabaseBackupController* backupController)
    : m_port(65001)
    , m_masterPort(0)
    , m_masterEndpoint(boost::asio::ip::address_v4::any(), 0)
    , m_connectTimer(m_ioService)
    , m_timeoutMs(500)
    , m_retryIntervalMs(10000)
    , m_connectionError(false)
    , m_status(false)
    , m_validating(false)
    , m_stopping(false)
    , m_inList(false)
    , m_control(nullptr)
    , m_backupController(backupController)
    , m_work(new boost::asio::io_service::work(m_ioService))
{
}

RemoteWeightDatabaseClient::~RemoteWeightDatabaseClient()
{
    SCO_LOG(kComponent, DEBUG) << "Destructor";
    stop();
    SCO_LOG(kComponent, TRACE) << "IO stopped";
}

void RemoteWeightDatabaseClient::stop()
{
    // Set first, so that armTimer and connectStart refuse new work while the shutdown runs.
    m_stopping = true;
    try
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            boost::system::error_code ec;
            m_connectTimer.cancel(ec);
        }
        m_ioService.stop();
        SCO_LOG(kComponent, TRACE) << "Stopping IO: ioService.stop() finished";
        m_work.reset();
        SCO_LOG(kComponent, TRACE) << "Stopping IO: work-reset() finished";
        m_ioThread.interrupt();
        SCO_LOG(kComponent, TRACE) << "Stopping IO: ioThread.interrupt() finished";
        // A second stop (the destructor after an explicit stop) or a stop before init finds no
        // joinable thread.
        if (m_ioThread.joinable())
        {
            m_ioThread.join();
        }
        SCO_LOG(kComponent, TRACE) << "Stopping IO: m_ioThread.join() finished";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in RemoteWeightDatabaseClient destructor "
                                   << e.what();
    }
}

void RemoteWeightDatabaseClient::setWeightDatabaseControl(WeightDatabaseControl* control)
{
    m_control = control;
}

bool RemoteWeightDatabaseClient::init(uint16_t port, uint32_t timeoutMs)
{
    m_port = port;
    m_timeoutMs = timeoutMs;
    SCO_LOG(kComponent, TRACE) << "Starting IO";
    // init only starts the thread; nothing is validated until setMasterAddress is called.
    m_ioThread = boost::thread(&RemoteWeightDatabaseClient::ioThread, this);
    return true;
}

void RemoteWeightDatabaseClient::ioThread()
{
    SCO_LOG(kComponent, TRACE) << "IO service thread started";
    // run returns after stop, and the loop ends; after any other exception the loop runs the
    // service again unless stopping.
    while (!m_stopping)
    {
        try
        {
            m_ioService.run();
            break;
        }
        catch (const boost::thread_interrupted&)
        {
            break;
        }
        catch (const std::exception& e)
        {
            // Logged, and the service goes on.
            SCO_LOG(kComponent, ERROR) << "Unexpected exception caught in RemoteWeightDatabaseClient thread: "
                                       << e.what();
        }
    }
    SCO_LOG(kComponent, TRACE) << "RemoteWeightDatabaseClient thread was stopped";
}

void RemoteWeightDatabaseClient::setMasterAddress(const std::string& address)
{
    if (StationAddress::namesThisStation(address, kComponent))
    {
        SCO_LOG(kComponent, DEBUG) << "I'm classified as having the Master Database";
        // As after a restart with this address: no validation, no master.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            boost::system::error_code ec;
            m_connectTimer.cancel(ec);
            m_masterAddress.clear();
            m_connectionError = false;
            m_status = false;
            m_validating = false;
        }
        // exchange returns the old flag, so the interface is removed at most once even if this
        // runs repeatedly.
        if (m_control != nullptr && m_inList.exchange(false))
        {
            m_control->removeWeightStorageInterface(this);
        }
        if (m_backupController != nullptr)
        {
            m_backupController->clearMasterAddress();
        }
        return;
    }
    connectToRemoteWeightDatabase(address);
}

// expires_from_now cancels any pending wait, whose handler gets operation_aborted and returns, so
// only the newest arming reaches the validation.
void RemoteWeightDatabaseClient::armTimer(unsigned milliseconds)
{
    // The caller holds m_mutex.
    if (m_stopping)
    {
        return;
    }
    m_connectTimer.expires_from_now(boost::posix_time::milliseconds(milliseconds));
    m_connectTimer.async_wait([this](const boost::system::error_code& error) { connectStart(error); });
}

void RemoteWeightDatabaseClient::connectToRemoteWeightDatabase(const std::string& address)
{
    SCO_LOG(kComponent, TRACE) << "Connect to remote weight database";
    std::lock_guard<std::mutex> lock(m_mutex);
    m_masterAddress = address;
    // A 1 ms delay moves the validation onto the io thread instead of blocking the caller.
    armTimer(1);
}

uint16_t RemoteWeightDatabaseClient::masterPort() const
{
    // 0 means the port given to init.
    return m_masterPort != 0 ? m_masterPort : m_port;
}

void RemoteWeightDatabaseClient::failValidation(const std::string& address, const char* reason)
{
    SCO_LOG(kComponent, ERROR) << "Error when validating master database connection (" << reason << ")";
    std::lock_guard<std::mutex> lock(m_mutex);
    // address is the one this validation started with.
    if (address.empty() || address != m_masterAddress)
    {
        // Another address, or none, was set meanwhile: nothing to try again.
        return;
    }
    m_connectionError = true;
    m_status = false;
    // Validation is tried again after m_retryIntervalMs, 10000 ms by default.
    armTimer(m_retryIntervalMs);
}

void RemoteWeightDatabaseClient::connectStart(const boost::system::error_code& error)
{
    SCO_LOG(kComponent, TRACE) << "Connect start";
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(kComponent, TRACE) << "connectTimer canceled";
        return;
    }
    if (error)
    {
        SCO_LOG(kComponent, ERROR) << "connectTimer Error : " << error.category().name() << ":" << error.value();
        return;
    }
    if (m_stopping)
    {
        SCO_LOG(kComponent, DEBUG) << "connectTimer quit since request to stop";
        return;
    }
    std::string address;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_masterAddress.empty())
        {
            return; // this station became the master before the timer ran
        }
        // While this is set, clearConnectionError does not arm a second timer.
        m_validating = true;
        address = m_masterAddress;
    }
    const uint16_t port = masterPort();
    SCO_LOG(kComponent, INFO) << "Validating connection to master database " << address << " : " << port
                              << " ......";
    tcp::endpoint endpoint;
    {
        // Resolution blocks the io thread on its own context; address_configured limits results to
        // address families configured on this host, and the first result is used.
        boost::asio::io_context context;
        tcp::resolver resolver(context);
        boost::system::error_code ec;
        const auto results =
            resolver.resolve(address, std::to_string(port), boost::asio::ip::resolver_base::address_configured, ec);
        if (ec || results.empty())
        {
            SCO_LOG(kComponent, ERROR) << "Couldn't find a weight database with address " << address << ":" << port
                                       << " (" << (ec ? ec.message() : "no result") << ")";
            failValidation(address, "no connection");
            return;
        }
        endpoint = results.begin()->endpoint();
    }
    int weight = 0;
    int deviation = 0;
    bool connected = false;
    // With an empty request, exchange counts a completed connect as done.
    exchange(endpoint, "", false, m_timeoutMs, weight, deviation, connected);
    if (!connected)
    {
        failValidation(address, "timeout connection");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The address is checked again because the probe ran without the lock.
        if (address != m_masterAddress)
        {
            // Another address was set meanwhile; its own validation follows.
            return;
        }
        m_masterEndpoint = endpoint;
        m_connectionError = false;
        m_status = true;
        m_validating = false;
    }
    SCO_LOG(kComponent, INFO) << "Connection to remote weight database " << address << "(" << endpoint << "):" << port
                              << " succeeded";
    if (m_control != nullptr)
    {
        // Removing before adding leaves a single entry after repeated validations.
        m_control->removeWeightStorageInterface(this);
        m_control->addWeightStorageInterface(this, true);
        m_inList = true;
    }
    if (m_backupController != nullptr)
    {
        m_backupController->updateMasterDatabase(address);
    }
}

bool RemoteWeightDatabaseClient::clearConnectionError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Re-validates at once only when an error was recorded and no validation is in flight; the
    // error flag is cleared either way.
    if (m_connectionError && !m_validating)
    {
        armTimer(1);
    }
    m_connectionError = false;
    return true;
}

tcp::endpoint RemoteWeightDatabaseClient::masterEndpoint() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_masterEndpoint;
}

// One request on a private io_context, bounded by run_for. done becomes true only after a connect
// when the request is empty, after a write when no reply is wanted, or after a COMPLETE reply.
// Anything still unfinished when the time runs out counts as failure.
bool RemoteWeightDatabaseClient::exchange(const tcp::endpoint& endpoint, const std::string& request, bool wantReply,
                                          uint32_t timeoutMs, int& weight, int& deviation, bool& connected)
{
    connected = false;
    boost::asio::io_context context;
    tcp::socket socket(context);
    bool done = false;
    std::string reply;
    char buffer[64];
    // Held in a std::function so the handler can re-arm itself while the reply is INCOMPLETE; any
    // other state that is not COMPLETE stops reading with done false.
    std::function<void(const boost::system::error_code&, std::size_t)> onRead =
        [&](const boost::system::error_code& ec, std::size_t bytes) {
            if (ec)
            {
                return;
            }
            // Reads of up to 64 bytes pile up, and parseReply always sees the whole reply received
            // so far.
            reply.append(buffer, bytes);
            const HeuristicProtocol::ReplyState state = HeuristicProtocol::parseReply(reply, weight, deviation);
            if (state == HeuristicProtocol::ReplyState::COMPLETE)
            {
                done = true;
            }
            else if (state == HeuristicProtocol::ReplyState::INCOMPLETE)
            {
                socket.async_read_some(boost::asio::buffer(buffer), onRead);
            }
        };
    socket.async_connect(endpoint, [&](const boost::system::error_code& ec) {
        if (ec)
        {
            return;
        }
        connected = true;
        if (request.empty())
        {
            done = true;
            return;
        }
        boost::asio::async_write(socket, boost::asio::buffer(request),
                                 [&](const boost::system::error_code& writeError, std::size_t) {
                                     if (writeError)
                                     {
                                         return;
                                     }
                                     if (!wantReply)
                                     {
                                         done = true;
                                         return;
                                     }
                                     socket.async_read_some(boost::asio::buffer(buffer), onRead);
                                 });
    });
    // Returns early once no handler is pending; otherwise it returns when timeoutMs runs out.
    context.run_for(std::chrono::milliseconds(timeoutMs));
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    return done;
}

bool RemoteWeightDatabaseClient::get(const std::string& barcode, int& weight, int& deviation) const
{
    SCO_LOG(kComponent, TRACE) << "Get weight for article " << peerLogText(barcode);
    if (m_connectionError)
    {
        SCO_LOG(kComponent, TRACE) << "Get ignored due to present connection Error";
        return false;
    }
    if (!HeuristicProtocol::isSendableBarcode(barcode))
    {
        SCO_LOG(kComponent, WARNING) << "Barcode cannot be sent to the master database: '" << peerLogText(barcode)
                                     << "'";
        return false;
    }
    // The outputs are copied only after a complete reply, so values a partial reply left in
    // readWeight never reach the caller.
    weight = 0;
    deviation = 0;
    bool connected = false;
    int readWeight = 0;
    int readDeviation = 0;
    const bool done = exchange(masterEndpoint(), HeuristicProtocol::formatGet(barcode), true, m_timeoutMs,
                               readWeight, readDeviation, connected);
    if (done)
    {
        weight = readWeight;
        deviation = readDeviation;
    }
    SCO_LOG(kComponent, TRACE) << "weight=" << weight << " deviation=" << deviation;
    if (!connected)
    {
        SCO_LOG(kComponent, ERROR) << "Error getting weight (no connection)";
    }
    else if (!done)
    {
        SCO_LOG(kComponent, ERROR) << "Error getting weight";
    }
    // A failed get sets m_connectionError, which silences later get and updateBulk calls until
    // clearConnectionError or a new validation runs.
    if (!done)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connectionError = true;
        m_status = false;
        return false;
    }
    SCO_LOG(kComponent, INFO) << "Got article, returning weight " << weight << ", deviation " << deviation;
    m_status = true;
    return true;
}

// Success means the request was written within the timeout; no reply is awaited, and
// m_connectionError is left as it is.
bool RemoteWeightDatabaseClient::send(const std::string& request, bool heedError, const char* noConnection,
                                      const char* failure, bool) const
{
    (void)heedError;
    int weight = 0;
    int deviation = 0;
    bool connected = false;
    const bool done = exchange(masterEndpoint(), request, false, m_timeoutMs, weight, deviation, connected);
    if (!done)
    {
        SCO_LOG(kComponent, ERROR) << (connected ? failure : noConnection);
        m_status = false;
        return false;
    }
    m_status = true;
    return true;
}

void RemoteWeightDatabaseClient::update(const std::string& barcode, int weight)
{
    updateBulk({{barcode, weight}});
}

void RemoteWeightDatabaseClient::updateBulk(std::vector<std::pair<std::string, int>> weights)
{
    for (const auto& pair : weights)
    {
        SCO_LOG(kComponent, TRACE) << "Update weight for article " << pair.first << " to " << pair.second;
        // Once an error is recorded, the rest of the batch is dropped; unsendable barcodes are
        // skipped, and the first failed send drops the remainder.
        if (m_connectionError)
        {
            SCO_LOG(kComponent, TRACE) << "Update ignored due to present connection Error";
            return;
        }
        if (!HeuristicProtocol::isSendableBarcode(pair.first))
        {
            SCO_LOG(kComponent, WARNING) << "Barcode cannot be sent to the master database: '" << pair.first << "'";
            continue;
        }
        if (!send(HeuristicProtocol::formatUpdate(pair.first, pair.second), true,
                  "Error updating weight (no connection)", "Error updating weight", false))
        {
            return;
        }
        SCO_LOG(kComponent, TRACE) << "Updated article weight";
    }
}

bool RemoteWeightDatabaseClient::remove(const std::string& barcode)
{
    SCO_LOG(kComponent, INFO) << "Remove weight for article " << peerLogText(barcode);
    // Unlike get and updateBulk, remove does not check m_connectionError and tries a connection
    // anyway.
    if (!HeuristicProtocol::isSendableBarcode(barcode))
    {
        SCO_LOG(kComponent, WARNING) << "Barcode cannot be sent to the master database: '" << peerLogText(barcode)
                                     << "'";
        return false;
    }
    if (!send(HeuristicProtocol::formatRemove(barcode), false, "Error removing weight (no connection)",
              "Error removing weight", false))
    {
        return false;
    }
    SCO_LOG(kComponent, TRACE) << "Removed article weight";
    return true;
}

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
