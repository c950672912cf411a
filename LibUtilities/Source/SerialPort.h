#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/function.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include "LibUtilities/Source/IoServiceWorkClass.h"
#include "LibUtilities/Source/RepeatedFailureLog.h"

namespace zarn {
namespace sco {

// Asynchronous serial-line driver. Reads without pause in one of three framing
// modes (delimiter, match function, whatever arrives) and hands each message to
// the data callback on the port's own worker thread. A failed read is tried
// again after m_readRetryDelay, which also keeps reading alive across close()
// and a later open() on another path. Sends are queued and written whole, one
// after the other.
//
// Owner calls (open, close, stop, asyncSend, is_open, getPortName) may come
// from any thread, the data callback included; they are serialised with the
// worker by one mutex.
class SerialPort
{
public:
    typedef boost::asio::buffers_iterator<boost::asio::streambuf::const_buffers_type> MatchIterator;
    // Given the buffered bytes, returns (end of the first whole message, true),
    // or (where the next search may begin, false).
    typedef boost::function<std::pair<MatchIterator, bool>(MatchIterator, MatchIterator)> MatchCondition;
    typedef boost::function<void(const std::vector<unsigned char>&)> DataCallback;

    struct Configuration
    {
        boost::asio::serial_port_base::baud_rate m_baudrate;
        boost::asio::serial_port_base::character_size m_characterSize;
        boost::asio::serial_port_base::flow_control m_flowControl;
        boost::asio::serial_port_base::parity m_parity;
        boost::asio::serial_port_base::stop_bits m_stopBits;
        std::string m_delimiter;                         // delimiter mode when not empty
        std::string m_name;                              // names the worker pool
        const MatchCondition* m_matchCondition = nullptr; // not owned; must outlive the port
        unsigned m_readRetryDelay = 1000;                // ms before reading again after a failed read
        unsigned m_stopHandOverTimeout = 500;            // ms stop() waits for the cancelled retry wait
        unsigned m_failureLogPeriod = 60000;             // ms between two lines of a read failure that lasts
    };

    // constexpr, so that uses by reference (std::min) link without a separate definition.
    static constexpr uint16_t MaxPackageSize = 1024;
    // Bytes a framed read keeps while no delimiter or match has come; past
    // this they are dropped and reading goes on.
    static constexpr std::size_t MaxFramedMessageSize = 4096;

    explicit SerialPort(const Configuration& configuration);
    SerialPort(const Configuration& configuration, const DataCallback& callback);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool open(const std::string& path);
    void close();
    void stop();
    bool is_open();
    std::string getPortName();
    // Why the last open failed ("" after a successful one).
    std::string getOpenFailure();
    void asyncSend(const std::string& bytes);

private:
    // Worker side. Every operation on the device, buffer and timer is started
    // with m_portMutex held, the steps of a framed read or a whole write too,
    // so an owner's close() never races a step started by a completion.
    void read();         // m_portMutex held
    void continueRead(); // m_portMutex held
    bool findMessage(std::size_t& length); // m_portMutex held
    void readSomeHandler(const boost::system::error_code& error, std::size_t bytesTransferred);
    void readHandler(const boost::system::error_code& error, std::size_t bytesTransferred);
    void startReadTimeout(const boost::system::error_code& error);
    void startWrite(); // m_portMutex held
    void writeSomeHandler(const boost::system::error_code& error, std::size_t bytesTransferred);
    void sendHandler(const boost::system::error_code& error, std::size_t bytesTransferred); // m_portMutex held
    void handlerFinished();

    IoServiceWorkClass m_workClass;
    boost::asio::serial_port m_port;
    boost::asio::streambuf m_readBuffer;
    Configuration m_configuration;
    bool m_stop;
    std::string m_portName;
    boost::asio::deadline_timer m_startReadTimer;
    boost::mutex m_timerMutex;
    boost::condition_variable m_timerCondition;
    bool m_timerCanceled;
    bool m_readStarted;
    DataCallback m_callback;

    // Guards the device, the buffer, the timer, the send queue, the flags and
    // m_pendingHandlers; never held while the data callback runs.
    boost::mutex m_portMutex;
    // Completions started and not yet finished; the destructor waits for zero
    // before the members they use go.
    unsigned m_pendingHandlers;
    boost::condition_variable m_idleCondition;
    std::size_t m_searchPosition;        // where the search for the end of a message goes on
    std::deque<std::string> m_sendQueue; // front is being written
    std::size_t m_sent;                  // bytes of the front already written
    std::string m_openFailure;
    RepeatedFailureLog m_readFailures;   // a vanished device fails every retry
};

} // namespace sco
} // namespace zarn
