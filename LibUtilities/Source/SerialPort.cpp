/*
 * Drives a serial device through the io_service of its work class. open assigns the descriptor,
 * applies the configured line settings and starts a read loop that runs until stop. Reads deliver
 * either raw chunks or messages framed by a delimiter or a match condition, searched for in a
 * growing streambuf; each goes to the data callback, and a read error retries after
 * m_readRetryDelay on a timer. Sends are queued and written one message at a time. m_portMutex
 * guards the device and all state, and m_pendingHandlers counts outstanding completions so the
 * destructor can wait until none still uses the object.
 */
#include "LibUtilities/Source/SerialPort.h"

#include <algorithm>
#include <exception>

#include <unistd.h>

#include <boost/asio/buffers_iterator.hpp>
#include <boost/chrono/system_clocks.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ByteArrayConversionHelperFunctions.h"
#include "LibUtilities/Source/TerminalDevice.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "SerialPort";

// Counts a completion as finished however its handler leaves.
class HandlerScope
{
public:
    explicit HandlerScope(const boost::function<void()>& done) : m_done(done) {}
    // handlerFinished takes m_portMutex. Declared first in each handler, the scope is destroyed
    // after the handler's own lock guards, so the mutex is free by then.
    ~HandlerScope() { m_done(); }

private:
    boost::function<void()> m_done;
};
} // namespace

// With an empty callback, readHandler still consumes each message and reads on, so the bytes are
// dropped.
SerialPort::SerialPort(const Configuration& configuration) : SerialPort(configuration, DataCallback()) {}

// m_port and the timer are built on the work class's io_service, so m_workClass must be declared
// before them in the class.
SerialPort::SerialPort(const Configuration& configuration, const DataCallback& callback)
    : m_workClass("SerialPort " + configuration.m_name, 1)
    , m_port(*m_workClass.m_ioService)
    , m_configuration(configuration)
    , m_stop(false)
    , m_startReadTimer(*m_workClass.m_ioService)
    , m_timerCanceled(false)
    , m_readStarted(false)
    , m_callback(callback)
    , m_pendingHandlers(0)
    , m_searchPosition(0)
    , m_sent(0)
    , m_readFailures(std::chrono::milliseconds(configuration.m_failureLogPeriod))
{
}

SerialPort::~SerialPort()
{
    // The wait on m_idleCondition is a Boost.Thread interruption point; with interruption disabled
    // it cannot throw out before the handlers have ended.
    boost::this_thread::disable_interruption noInterruption;
    try
    {
        boost::unique_lock<boost::mutex> lock(m_portMutex);
        m_stop = true;
        boost::system::error_code error;
        if (m_port.is_open())
        {
            m_port.close(error);
        }
        // Setting m_stop before the close makes the read completion that the close causes end
        // quietly instead of arming the retry timer.
        m_startReadTimer.cancel(error);
        // Closing and cancelling make every outstanding operation complete at
        // once; their handlers use the device, buffer and timer, so those must
        // stay until the last one has finished. The worker cannot wait for
        // itself: a port must not be destroyed from its own data callback.
        if (!m_workClass.m_ioService->get_executor().running_in_this_thread())
        {
            // handlerFinished notifies when the count reaches zero. The wait releases m_portMutex,
            // which every handler needs in order to finish.
            m_idleCondition.wait(lock, [this] { return m_pendingHandlers == 0; });
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in SerialPort destructor: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in SerialPort destructor";
    }
}

bool SerialPort::open(const std::string& path)
{
    try
    {
        boost::lock_guard<boost::mutex> lock(m_portMutex);
        SCO_LOG(Component, TRACE) << "open(): Open serial port " << path;
        m_openFailure.clear();
        std::string reason;
        const int fd = openTerminalDevice(path, reason);
        if (fd < 0)
        {
            m_openFailure = reason;
            // The first 14 characters tell a refusal of a device that is no terminal apart from
            // every other open failure.
            if (reason.compare(0, 14, "not a terminal") == 0)
            {
                SCO_LOG(Component, ERROR) << "open(): Refused serial port " << path << ": " << reason;
            }
            else
            {
                SCO_LOG(Component, ERROR) << "open(): Failed to open serial port " << path << ", error: " << reason;
            }
            return false;
        }
        try
        {
            boost::system::error_code assigned;
            m_port.assign(fd, assigned);
            if (assigned)
            {
                ::close(fd);
                throw boost::system::system_error(assigned, "assign");
            }
            m_portName = path;
            // Each set_option throws system_error on failure, which the catch below turns into
            // m_openFailure and a false result.
            m_port.set_option(m_configuration.m_baudrate);
            m_port.set_option(m_configuration.m_characterSize);
            m_port.set_option(m_configuration.m_flowControl);
            m_port.set_option(m_configuration.m_parity);
            m_port.set_option(m_configuration.m_stopBits);
        }
        catch (const boost::system::system_error& e)
        {
            m_openFailure = e.what();
            SCO_LOG(Component, ERROR) << "open(): Failed to open serial port " << path << ", error: " << e.what();
            return false;
        }
        SCO_LOG(Component, TRACE) << "open(): Successfully opened serial port " << path;
        // Later opens rely on the retry of the running read loop; a stopped
        // port reads no more.
        if (!m_readStarted && !m_stop)
        {
            m_readStarted = true;
            read();
        }
        return true;
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in open(): " << e.what();
    }
    return false;
}

void SerialPort::close()
{
    try
    {
        boost::lock_guard<boost::mutex> lock(m_portMutex);
        try
        {
            // Closing makes a pending read complete with an error. Since m_stop stays false,
            // readHandler arms the retry timer, and the loop reads again once the port is
            // reopened.
            m_port.close();
        }
        catch (const boost::system::system_error& e)
        {
            SCO_LOG(Component, ERROR) << "close(): Failed to close serial port " << m_portName
                                      << ", error: " << e.what();
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in close(): " << e.what();
    }
}

void SerialPort::stop()
{
    boost::this_thread::disable_interruption noInterruption;
    try
    {
        std::size_t cancelled = 0;
        {
            boost::lock_guard<boost::mutex> lock(m_portMutex);
            SCO_LOG(Component, TRACE) << "stop(): Stop serial port: " << m_portName;
            // Set before the close, so the aborted read ends the loop rather than scheduling a
            // retry.
            m_stop = true;
            try
            {
                if (m_port.is_open())
                {
                    m_port.close();
                }
            }
            catch (const boost::system::system_error& e)
            {
                SCO_LOG(Component, ERROR) << "stop(): Failed to close serial port " << m_portName
                                          << ", error: " << e.what();
            }
            {
                boost::lock_guard<boost::mutex> timerLock(m_timerMutex);
                // Cleared before the cancel so that only the abort this cancel causes can set it
                // again.
                m_timerCanceled = false;
            }
            try
            {
                // cancel returns the number of waits it aborted. At 0 no retry was armed and
                // nothing will report back, so there is no wait.
                cancelled = m_startReadTimer.cancel();
            }
            catch (const boost::system::system_error& e)
            {
                SCO_LOG(Component, ERROR) << "stop(): Failed to cancel StartReadTimer of " << m_portName
                                          << ", error: " << e.what();
            }
        }
        // m_portMutex has been released at this point: the aborted handler calls getPortName,
        // which takes it, before it signals.
        if (cancelled > 0)
        {
            // The cancelled wait completes on the worker and reports back here.
            boost::unique_lock<boost::mutex> timerLock(m_timerMutex);
            if (!m_timerCanceled)
            {
                SCO_LOG(Component, INFO) << "Wait for reconnect timer cancel signal";
                const auto deadline = boost::chrono::steady_clock::now() +
                                      boost::chrono::milliseconds(m_configuration.m_stopHandOverTimeout);
                // The wait is bounded by m_stopHandOverTimeout milliseconds, so a worker that
                // never runs the aborted handler cannot hold stop for good.
                m_timerCondition.wait_until(timerLock, deadline, [this] { return m_timerCanceled; });
            }
        }
        SCO_LOG(Component, TRACE) << "stop(): m_startReadTimer.cancel() finished and canceled: " << cancelled
                                  << " operations";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in stop(): " << e.what();
    }
}

bool SerialPort::is_open()
{
    boost::lock_guard<boost::mutex> lock(m_portMutex);
    return m_port.is_open();
}

std::string SerialPort::getPortName()
{
    boost::lock_guard<boost::mutex> lock(m_portMutex);
    return m_portName;
}

std::string SerialPort::getOpenFailure()
{
    boost::lock_guard<boost::mutex> lock(m_portMutex);
    return m_openFailure;
}

void SerialPort::asyncSend(const std::string& bytes)
{
    try
    {
        boost::lock_guard<boost::mutex> lock(m_portMutex);
        SCO_LOG(Component, TRACE) << "asyncSend() " << m_portName << ": Send message "
                                  << ByteArrayConversionHelperFunctions::hexToString(bytes);
        m_sendQueue.push_back(bytes);
        // Only a message that finds the queue empty starts a write. Otherwise sendHandler starts
        // it once the ones ahead are done, so one write is in flight at a time.
        if (m_sendQueue.size() == 1)
        {
            startWrite();
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in asyncSend(): " << e.what();
    }
}

void SerialPort::read()
{
    if (!m_configuration.m_delimiter.empty())
    {
        SCO_LOG(Component, TRACE) << "read() " << m_portName << ": Start a new read until delimeter: "
                                  << ByteArrayConversionHelperFunctions::hexToString(m_configuration.m_delimiter);
    }
    else if (m_configuration.m_matchCondition)
    {
        SCO_LOG(Component, TRACE) << "read() " << m_portName << ": Start a new read until match condition";
    }
    else
    {
        SCO_LOG(Component, TRACE) << "read() " << m_portName << ": Start a new read some";
    }
    // Each new message is searched for from the start of what is buffered, because the previous
    // message has been consumed.
    m_searchPosition = 0;
    continueRead();
}

void SerialPort::continueRead()
{
    const bool framed = !m_configuration.m_delimiter.empty() || m_configuration.m_matchCondition;
    std::size_t length = 0;
    // After a message is consumed, the rest of an earlier chunk may already hold the next one, so
    // the buffer is searched before reading the device.
    if (framed && findMessage(length))
    {
        // A whole message is buffered already; deliver it as a completion.
        m_workClass.m_ioService->post([this, length] {
            // The completion is posted rather than called, because the caller holds m_portMutex
            // and readHandler would lock it again.
            HandlerScope scope([this] { handlerFinished(); });
            readHandler(boost::system::error_code(), length);
        });
    }
    else
    {
        // Framed reads take up to 512 bytes at a time and unframed ones up to MaxPackageSize, each
        // into fresh room after what is already buffered.
        const std::size_t room = framed ? 512 : MaxPackageSize;
        m_port.async_read_some(m_readBuffer.prepare(room),
                               [this](const boost::system::error_code& error, std::size_t bytesTransferred) {
                                   readSomeHandler(error, bytesTransferred);
                               });
    }
    // The completion cannot finish before the caller releases m_portMutex.
    ++m_pendingHandlers;
}

// The search resumes at m_searchPosition, so bytes already searched are not searched again. With a
// delimiter, the length covers the message and its delimiter: in a 5-byte buffer with a 2-byte
// delimiter at offset 2, the length is 4.
bool SerialPort::findMessage(std::size_t& length)
{
    const auto data = m_readBuffer.data();
    const auto begin = boost::asio::buffers_begin(data);
    const auto end = boost::asio::buffers_end(data);
    const std::size_t size = static_cast<std::size_t>(end - begin);
    if (!m_configuration.m_delimiter.empty())
    {
        const std::string& delimiter = m_configuration.m_delimiter;
        const auto found = std::search(begin + m_searchPosition, end, delimiter.begin(), delimiter.end());
        if (found != end)
        {
            length = static_cast<std::size_t>(found - begin) + delimiter.size();
            return true;
        }
        // A delimiter may begin in the last bytes and end in the next ones.
        m_searchPosition = size >= delimiter.size() ? size - delimiter.size() + 1 : 0;
        return false;
    }
    // The condition gets the unsearched range and returns an iterator and whether a message ends
    // there. On a match the iterator marks the message's end; otherwise it marks where the next
    // search begins.
    const auto result = (*m_configuration.m_matchCondition)(begin + m_searchPosition, end);
    if (result.second)
    {
        length = static_cast<std::size_t>(result.first - begin);
        return true;
    }
    m_searchPosition = static_cast<std::size_t>(result.first - begin);
    return false;
}

void SerialPort::readSomeHandler(const boost::system::error_code& error, std::size_t bytesTransferred)
{
    HandlerScope scope([this] { handlerFinished(); });
    try
    {
        std::size_t length = bytesTransferred;
        {
            boost::lock_guard<boost::mutex> lock(m_portMutex);
            if (!error)
            {
                // Moves the received bytes from the prepared room into the readable data.
                m_readBuffer.commit(bytesTransferred);
                const bool framed = !m_configuration.m_delimiter.empty() || m_configuration.m_matchCondition;
                // length starts as the chunk size, which unframed reads deliver as it is. Framed
                // reads replace it with the length of the message found.
                if (framed && !findMessage(length))
                {
                    // A peer that never ends its message cannot make the buffer grow for good.
                    if (m_readBuffer.size() > MaxFramedMessageSize)
                    {
                        SCO_LOG(Component, WARNING) << "readSomeHandler() " << m_portName << ": no end of message in "
                                                    << m_readBuffer.size() << " bytes, dropping them";
                        // All buffered bytes are dropped and the search restarts at 0, since no
                        // partial message can be told apart from them.
                        m_readBuffer.consume(m_readBuffer.size());
                        m_searchPosition = 0;
                    }
                    // continueRead keeps m_searchPosition, unlike read, so the search goes on
                    // where it stopped.
                    continueRead();
                    return;
                }
            }
        }
        // Called with m_portMutex released, since readHandler takes it. Errors pass through here
        // too, and their length is not used.
        readHandler(error, length);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in readSomeHandler(): " << e.what();
    }
}

// Reached from readSomeHandler or from a posted completion, each of which holds the HandlerScope.
// readHandler adds none of its own, so each completion is counted once.
void SerialPort::readHandler(const boost::system::error_code& error, std::size_t bytesTransferred)
{
    try
    {
        std::vector<unsigned char> message;
        {
            boost::lock_guard<boost::mutex> lock(m_portMutex);
            if (error)
            {
                if (m_stop)
                {
                    // The routine end of a port closed by its owner.
                    SCO_LOG(Component, INFO) << "readHandler() " << m_portName
                                             << ": Error in input, error description: " << error.message()
                                             << " and request to stop received, leave readHandler";
                    return;
                }
                // failed decides whether this occurrence is logged at WARNING. Repeats within the
                // failure log period go to DEBUG.
                if (m_readFailures.failed())
                {
                    SCO_LOG(Component, WARNING) << "readHandler() " << m_portName
                                                << ": Error in input, error description: " << error.message()
                                                << " wait " << m_configuration.m_readRetryDelay
                                                << " milliseconds before reading again";
                }
                else
                {
                    SCO_LOG(Component, DEBUG) << "readHandler() " << m_portName
                                              << ": Error in input, error description: " << error.message()
                                              << " wait " << m_configuration.m_readRetryDelay
                                              << " milliseconds before reading again";
                }
                // After the delay, the timer's handler calls read again unless stop has run. Its
                // completion is counted like a read's.
                m_startReadTimer.expires_from_now(boost::posix_time::milliseconds(m_configuration.m_readRetryDelay));
                m_startReadTimer.async_wait(
                    [this](const boost::system::error_code& timerError) { startReadTimeout(timerError); });
                ++m_pendingHandlers;
                return;
            }
            // Bytes still buffered at stop() would otherwise keep reaching an
            // owner that is shutting down.
            if (m_stop)
            {
                SCO_LOG(Component, DEBUG) << "readHandler() " << m_portName
                                          << ": request to stop received, leave readHandler";
                return;
            }
            // recovered is true only for the first good message after errors, so the recovery is
            // logged once.
            if (m_readFailures.recovered())
            {
                SCO_LOG(Component, INFO) << "readHandler() " << m_portName << ": reading again";
            }
            const auto data = m_readBuffer.data();
            // Only the message is copied out. Bytes after it stay buffered for the next search.
            message.assign(boost::asio::buffers_begin(data), boost::asio::buffers_begin(data) + bytesTransferred);
            SCO_LOG(Component, TRACE) << "readHandler() " << m_portName << ": Successfully read: " << bytesTransferred
                                      << " bytes from serial port. Created container of size: " << message.size()
                                      << " and send it to message callback";
            m_readBuffer.consume(bytesTransferred);
        }

        // A faulty consumer must not end the read loop.
        if (m_callback)
        {
            try
            {
                // Called with m_portMutex released, because the callback may call asyncSend or
                // other members that take it.
                m_callback(message);
            }
            catch (const std::exception& e)
            {
                SCO_LOG(Component, ERROR) << "Unexpected exception caught in readHandler() data callback: "
                                          << e.what();
            }
            catch (...)
            {
                SCO_LOG(Component, ERROR) << "Unexpected exception caught in readHandler() data callback";
            }
        }

        boost::lock_guard<boost::mutex> lock(m_portMutex);
        // m_stop is checked again because stop may have run while the callback did.
        if (m_stop)
        {
            SCO_LOG(Component, DEBUG) << "readHandler() " << m_portName
                                      << ": request to stop received, leave readHandler";
            return;
        }
        // read is called with m_portMutex held, as it requires, and its completion is counted
        // before the lock is released.
        read();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in readHandler(): " << e.what();
    }
}

void SerialPort::startReadTimeout(const boost::system::error_code& error)
{
    HandlerScope scope([this] { handlerFinished(); });
    try
    {
        // An abort comes from the cancel in stop or in the destructor. The handler only signals
        // stop's wait and reads no more.
        if (error == boost::asio::error::operation_aborted)
        {
            SCO_LOG(Component, TRACE) << "startReadTimeout() " << getPortName() << ": StartReadTimer aborted";
            boost::lock_guard<boost::mutex> timerLock(m_timerMutex);
            m_timerCanceled = true;
            m_timerCondition.notify_one();
            return;
        }
        boost::lock_guard<boost::mutex> lock(m_portMutex);
        if (error)
        {
            SCO_LOG(Component, ERROR) << "startReadTimeout() " << m_portName
                                      << ": StartReadTimer error, error description: " << error.message();
            return;
        }
        if (m_stop)
        {
            SCO_LOG(Component, DEBUG) << "startReadTimeout() " << m_portName
                                      << ": request to stop received in StartReadTimeout";
            return;
        }
        SCO_LOG(Component, DEBUG) << "startReadTimeout() " << m_portName << ": Start a new read";
        read();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in startReadTimeout(): " << e.what();
    }
}

// The caller holds m_portMutex and the queue is not empty. The front message is written from
// offset m_sent. A deque's push_back keeps references to its elements, so sends queued meanwhile
// leave the buffer valid until sendHandler pops it.
void SerialPort::startWrite()
{
    const std::string& message = m_sendQueue.front();
    m_port.async_write_some(boost::asio::buffer(message.data() + m_sent, message.size() - m_sent),
                            [this](const boost::system::error_code& error, std::size_t bytesTransferred) {
                                writeSomeHandler(error, bytesTransferred);
                            });
    ++m_pendingHandlers;
}

void SerialPort::writeSomeHandler(const boost::system::error_code& error, std::size_t bytesTransferred)
{
    HandlerScope scope([this] { handlerFinished(); });
    try
    {
        boost::lock_guard<boost::mutex> lock(m_portMutex);
        // For a 10-byte message written 6 bytes and then 4, m_sent is 6 after the first completion
        // and the write resumes at offset 6. After the second it is 10, and sendHandler finishes
        // the message.
        m_sent += bytesTransferred;
        // The rest of the message goes out before any other message starts.
        if (!error && bytesTransferred > 0 && m_sent < m_sendQueue.front().size())
        {
            startWrite();
            return;
        }
        // An error or a zero-byte write also ends the message: it is logged, dropped and the next
        // one is started.
        sendHandler(error, m_sent);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in writeSomeHandler(): " << e.what();
    }
}

// Runs with m_portMutex held. It pops the finished or failed message, resets the offset and starts
// the next queued one, if any.
void SerialPort::sendHandler(const boost::system::error_code& error, std::size_t bytesTransferred)
{
    if (error)
    {
        SCO_LOG(Component, WARNING) << "sendHandler() " << m_portName
                                    << ": Failed to send message, error description: " << error.message()
                                    << " bytes transferred: " << bytesTransferred;
    }
    else
    {
        SCO_LOG(Component, TRACE) << "sendHandler() " << m_portName
                                  << ": Successfully sent message, bytes transferred: " << bytesTransferred;
    }
    m_sendQueue.pop_front();
    m_sent = 0;
    if (!m_sendQueue.empty())
    {
        startWrite();
    }
}

void SerialPort::handlerFinished()
{
    boost::lock_guard<boost::mutex> lock(m_portMutex);
    // Every started completion adds 1 to the count and its HandlerScope takes 1 away, so zero
    // means nothing outstanding still uses the device, buffer or timer.
    --m_pendingHandlers;
    if (m_pendingHandlers == 0)
    {
        m_idleCondition.notify_all();
    }
}

} // namespace sco
} // namespace zarn
