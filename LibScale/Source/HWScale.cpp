/*
 * Drives a control scale over a serial line at 19200 baud, 8 data bits, no parity, using two
 * io_context threads. ioService1 owns the port's reads, the parser and its callbacks, and the
 * start-up sequence in ScaleStateMachine. ioService2 runs posted line openings and starts, and
 * owns the automatic weighing delay timer. Commands are short texts sent with async_write_some,
 * and reads are chained one at a time into m_readBuffer, with m_readGeneration discarding the
 * completions of reads that cancelPort gave up. Public calls are serialized by m_mutex, taken
 * before m_portMutex wherever both are held; the expected order is construction, init, start, then
 * stop or destruction.
 */
#include "LibScale/Source/HWScale.h"

#include <climits>
#include <exception>
#include <sstream>
#include <thread>

#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/TerminalDevice.h"

namespace zarn {
namespace sco {

namespace asio = boost::asio;

namespace {
const char* const Component = "Scale";
const char* const ControllerComponent = "ScaleController";

// The serial settings of every control scale.
const asio::serial_port_base::baud_rate m_baudRate(19200);
const asio::serial_port_base::character_size m_dataSize(8);
const asio::serial_port_base::flow_control m_flowControl(asio::serial_port_base::flow_control::none);
const asio::serial_port_base::parity m_parity(asio::serial_port_base::parity::none);
const asio::serial_port_base::stop_bits m_stopBits(asio::serial_port_base::stop_bits::one);

const std::shared_ptr<const std::string>& startCommandText()
{
    // Held in a shared pointer so every pending write can keep the same text alive; a
    // function-local static is built once, on first use.
    static const std::shared_ptr<const std::string> startCommand = std::make_shared<const std::string>("msv?0;");
    return startCommand;
}

const std::shared_ptr<const std::string>& tareCommandText()
{
    static const std::shared_ptr<const std::string> tareCommand =
        std::make_shared<const std::string>("stp;tar;msv?0;");
    return tareCommand;
}

// For example, a failure in the system category with value 5 reads "system:5".
std::string errorText(const boost::system::error_code& error)
{
    std::ostringstream text;
    text << error.category().name() << ":" << error.value();
    return text.str();
}
} // namespace

HWScale::HWScale(bool tareAtStartup, bool automaticWeighing, const HWScaleTiming& timing)
    : m_timing(timing)
    , m_serialPort(ioService1)
    , m_timeout(ioService1)
    , m_automaticWeighingCommandDelayTimer(ioService2)
    , m_readBuffer(m_maxReadSize, 0)
    , m_dataReceived(false)
    , m_configuring(true)
    , m_stopRequested(false)
    , m_sequenceState(SS_START)
    , work1(new WorkGuard(ioService1.get_executor()))
    , work2(new WorkGuard(ioService2.get_executor()))
    , m_firmwareVersion("1.0")
    , m_scaleStatus(-1)
    , m_automaticWeighing(automaticWeighing)
    , m_currentAutomaticWeighingStatus(0)
    , m_expectedAutomaticWeighingBits(0)
    , m_requestedAutomaticWeighingBits(0)
    , m_mismatchCount(0)
    , m_prevScaleState(SS_NORMAL)
    , m_scaleAlive(false)
    , m_readGeneration(0)
    , m_readPending(false)
    , m_readKind(READ_NORMAL)
    , m_timerGeneration(0)
    , m_threadsStopped(false)
    , m_failureLog(std::chrono::milliseconds(timing.failureLogPeriodMs))
{
    // With automatic weighing and no tare at start-up the command is "stp;cof11;fmd1;asf9;icr1;".
    // The two I/O threads start last, so every member they use is set first.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_configurationCommand = std::string("stp;") + (automaticWeighing ? "cof11;" : "cof3;") + "fmd1;asf9;icr1;" +
                             (tareAtStartup ? "tar;" : "");
    m_configurationCommandText = std::make_shared<const std::string>(m_configurationCommand);
    m_stopCommand = std::make_shared<const std::string>("stp;");
    m_maxWeightCommand = std::make_shared<const std::string>("lwt;");
    m_ioThread1 = boost::thread([this] { ioThread1(); });
    m_ioThread2 = boost::thread([this] { ioThread2(); });
}

HWScale::~HWScale()
{
    try
    {
        SCO_LOG("Scale_Sim", DEBUG) << "Destructor";
        // Set before stopping, so runService leaves its loop and no new init, start or command
        // begins.
        m_stopRequested = true;
        stopThreads();
        std::lock_guard<std::mutex> portLock(m_portMutex);
        boost::system::error_code ignored;
        // The port is closed only after stopThreads, so no handler that stopThreads stopped can
        // touch it meanwhile.
        if (m_serialPort.is_open())
        {
            m_serialPort.close(ignored);
        }
    }
    catch (...)
    {
    }
    // Only a driver destroyed on one of its own threads gets here with a thread left.
    if (m_ioThread1.joinable())
    {
        m_ioThread1.detach();
    }
    if (m_ioThread2.joinable())
    {
        m_ioThread2.detach();
    }
}

// ------------------------------------------------------------------ threads

void HWScale::ioThread1()
{
    runService(ioService1, 1);
}

void HWScale::ioThread2()
{
    runService(ioService2, 2);
}

void HWScale::runService(asio::io_context& service, int number)
{
    try
    {
        std::ostringstream id;
        id << std::hex << boost::this_thread::get_id();
        SCO_LOG(Component, DEBUG) << "ioThread" << number << " id: " << id.str();
        SCO_LOG(ControllerComponent, TRACE) << "IO service " << number << " thread started";
    }
    catch (...)
    {
    }
    // A handler that throws must not end the driver's I/O: the service runs again until stop.
    while (true)
    {
        try
        {
            boost::system::error_code error;
            // The error_code form of run; an error is rethrown so that it is logged by the same
            // catches as a handler's exception.
            service.run(error);
            if (error)
            {
                throw boost::system::system_error(error);
            }
            // A normal return of run means the service stopped or ran out of work, so the thread
            // ends.
            break;
        }
        catch (const boost::thread_interrupted&)
        {
            // Interruption comes from stopThreads and ends the thread at once.
            break;
        }
        catch (const std::exception& e)
        {
            SCO_LOG(ControllerComponent, ERROR) << "Unexpected exception caught in IO service " << number
                                                << " thread: " << logText(e.what());
        }
        catch (...)
        {
            SCO_LOG(ControllerComponent, ERROR) << "Unexpected exception caught in IO service " << number
                                                << " thread: unknown";
        }
        // After a logged exception, run is entered again unless a stop was requested or the
        // service stopped.
        if (m_stopRequested || service.stopped())
        {
            break;
        }
    }
    try
    {
        SCO_LOG(ControllerComponent, TRACE) << "IO service " << number << " thread was stopped";
    }
    catch (...)
    {
    }
}

// ------------------------------------------------------------------ port

bool HWScale::init(const std::string& id, const std::string& port, bool asynchronous)
{
    try
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopRequested)
        {
            SCO_LOG(Component, DEBUG) << "Serial init ignored since request to stop";
            return false;
        }
        // The parser belongs to the first I/O thread.
        asio::post(ioService1, [this, id] {
            m_parser.setId(id);
            m_reportId = id;
            m_parser.setReportAutomaticWeighingStatusFunction(
                [this](int status) { reportAutomaticWeighingStatus(status); });
        });
        // The id is read without the lock by the status poll and the scale
        // interface: it is set once and never rewritten.
        if (m_id.empty())
        {
            // Only the first id is kept in m_id, while m_parser and m_reportId take each new id.
            m_id = id;
        }
        if (asynchronous)
        {
            SCO_LOG(Component, DEBUG) << "Posting Serial init...";
            // The second thread runs its posted handlers one at a time in order, so a following
            // start(true) runs after this opening.
            asio::post(ioService2, [this, port] { serialInit(port); });
            SCO_LOG(Component, DEBUG) << "... Done";
            return true;
        }
        // The line is open (or has failed) on return; getPortName tells which.
        serialInit(port);
        return true;
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in init: " << logText(e.what());
    }
    return false;
}

bool HWScale::serialInit(const std::string& port)
{
    std::lock_guard<std::mutex> portLock(m_portMutex);
    // Reopening the current line does nothing and leaves the status as it is.
    if (m_serialPort.is_open() && m_portName == port)
    {
        SCO_LOG(Component, TRACE) << "COM port " << peerLogText(port) << " already Open.";
        return true;
    }
    // The new line is opened and set up beside the old one: a port that fails
    // leaves a working scale on its old line.
    SCO_LOG(Component, TRACE) << "Open COM port " << peerLogText(port);
    // Bound to ioService1, so its read and write handlers run on the first thread.
    asio::serial_port candidate(ioService1);
    std::string reason;
    const int fd = openTerminalDevice(port, reason);
    if (fd >= 0)
    {
        try
        {
            boost::system::error_code assigned;
            candidate.assign(fd, assigned);
            if (assigned)
            {
                ::close(fd);
                throw boost::system::system_error(assigned, "assign");
            }
            // Each set_option throws on failure, and the catch turns that into the reason.
            candidate.set_option(m_baudRate);
            candidate.set_option(m_dataSize);
            candidate.set_option(m_flowControl);
            candidate.set_option(m_parity);
            candidate.set_option(m_stopBits);
        }
        catch (const std::exception& e)
        {
            reason = e.what();
        }
    }
    // A failure shows as a non-empty reason, whether from openTerminalDevice or from the steps
    // above.
    if (!reason.empty())
    {
        SCO_LOG(Component, ERROR) << "Failed to open COM port " << peerLogText(port) << ": " << logText(reason);
        boost::system::error_code ignored;
        candidate.close(ignored);
        if (m_serialPort.is_open())
        {
            SCO_LOG(Component, WARNING) << "Keeping COM port " << peerLogText(m_portName);
        }
        else
        {
            // With no line left, the name is cleared and the status is set to -1.
            m_portName.clear();
            m_scaleStatus = -1;
        }
        return false;
    }
    if (m_serialPort.is_open())
    {
        SCO_LOG(Component, TRACE) << "Closing old COM port " << peerLogText(m_portName);
        boost::system::error_code error;
        m_serialPort.close(error);
        if (error)
        {
            SCO_LOG(Component, ERROR) << "Failed to close COM port " << peerLogText(m_portName) << ": "
                                      << logText(error.message());
        }
    }
    m_serialPort = std::move(candidate);
    m_portName = port;
    // The status stays -3 until data arrives; readHandler then sets 0, and ping sets 0 or -3.
    m_scaleStatus = -3;
    return true;
}

bool HWScale::portIsOpen()
{
    std::lock_guard<std::mutex> portLock(m_portMutex);
    return m_serialPort.is_open();
}

bool HWScale::start(bool asynchronous)
{
    try
    {
        if (m_stopRequested)
        {
            SCO_LOG(Component, DEBUG) << "Serial start ignored since request to stop";
            return false;
        }
        if (asynchronous)
        {
            SCO_LOG(Component, DEBUG) << "Spawn serial start.....";
            // The asynchronous path skips the open-port check below; serialStart posts the first
            // step whatever the port state.
            asio::post(ioService2, [this] { serialStart(); });
            SCO_LOG(Component, DEBUG) << "..... Done";
            return true;
        }
        if (!portIsOpen())
        {
            SCO_LOG(Component, DEBUG) << "Serial start ignored since port closed";
            return false;
        }
        // Only the port check is synchronous; the first step itself still runs later on the first
        // thread.
        postFirstStep();
        return true;
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in start: " << logText(e.what());
    }
    return false;
}

bool HWScale::serialStart()
{
    postFirstStep();
    return true;
}

void HWScale::postFirstStep()
{
    // The sequence and its timer live on the first I/O thread.
    asio::post(ioService1, [this] {
        // Every start resets the sequence to SS_START, even when one is already running.
        m_sequenceState = SS_START;
        ScaleStateMachine(false);
    });
}

bool HWScale::startCommand()
{
    if (m_stopRequested)
    {
        SCO_LOG(Component, DEBUG) << "Serial start command ignored since request to stop";
        return false;
    }
    SCO_LOG(Component, DEBUG) << "Start command, send: " << *startCommandText();
    write(startCommandText());
    // The normal read chain starts here, and readHandler renews it after each reply.
    requestRead(READ_NORMAL);
    // From here on, readHandler passes every reply to the parser.
    m_configuring = false;
    return true;
}

void HWScale::write(const std::shared_ptr<const std::string>& command)
{
    // The lock guards only the start of the operation; the handler runs later on the first thread.
    std::lock_guard<std::mutex> portLock(m_portMutex);
    // The handler keeps the text alive until the write is done.
    m_serialPort.async_write_some(asio::buffer(*command),
                                  [this, command](const boost::system::error_code& error, std::size_t bytes) {
                                      writeHandler(error, bytes);
                                  });
}

void HWScale::writeHandler(const boost::system::error_code& error, std::size_t bytes)
{
    SCO_LOG(Component, DEBUG) << "Write done, " << bytes << " bytes, result: " << error.message();
}

void HWScale::requestRead(ReadKind kind)
{
    if (m_readPending)
    {
        // One read at a time into the one buffer. A pending read of the
        // sequence stays one: its handler drops what it gets after the
        // sequence and reads on normally.
        if (kind == READ_MAX_WEIGHT)
        {
            m_readKind = kind;
        }
        return;
    }
    m_readKind = kind;
    m_readPending = true;
    // Captured so that a completion arriving after cancelPort sees a newer generation and is
    // dropped.
    const uint64_t generation = m_readGeneration;
    std::lock_guard<std::mutex> portLock(m_portMutex);
    m_serialPort.async_read_some(asio::buffer(m_readBuffer),
                                 [this, generation](const boost::system::error_code& error, std::size_t bytes) {
                                     readCompleted(generation, error, bytes);
                                 });
}

void HWScale::readCompleted(uint64_t generation, const boost::system::error_code& error, std::size_t bytes)
{
    // m_readPending is left alone here, because cancelPort already cleared it and a newer read may
    // be pending.
    if (generation != m_readGeneration)
    {
        // Cancelled by a new sequence: what it read is dropped.
        SCO_LOG(Component, TRACE) << "Aborted, stop reading";
        return;
    }
    m_readPending = false;
    // The kind is read at completion, so a READ_MAX_WEIGHT request made while this read was
    // pending sends its bytes to maxWeightReadHandler.
    if (m_readKind == READ_NORMAL)
    {
        readHandler(error, bytes);
    }
    else
    {
        maxWeightReadHandler(error, bytes);
    }
}

void HWScale::cancelPort()
{
    // Raised before cancelling, so the aborted completions that follow are dropped in
    // readCompleted rather than handled.
    ++m_readGeneration;
    m_readPending = false;
    std::lock_guard<std::mutex> portLock(m_portMutex);
    if (m_serialPort.is_open())
    {
        m_serialPort.cancel();
    }
}

void HWScale::readHandler(const boost::system::error_code& error, std::size_t bytes)
{
    // No new read is requested after an abort, so the chain ends here.
    if (error == asio::error::operation_aborted)
    {
        SCO_LOG(Component, TRACE) << "Aborted, stop reading";
        return;
    }
    if (error)
    {
        logFailure(Component, "readHandler error: " + errorText(error));
        // A failed read also ends the chain and drops the sequence; a later reconnect can then
        // start it again.
        lostSequence();
        return;
    }
    if (m_configuring)
    {
        if (m_sequenceState == SS_CONFIG)
        {
            SCO_LOG(Component, TRACE)
                << "This message was probably aimed for maxWeightReadHandler...invoke ScaleStateMachine()";
            // The state machine steps on this reply, and the bytes then still go to the parser
            // below.
            ScaleStateMachine(false);
        }
        else
        {
            SCO_LOG(Component, TRACE) << "readHandler not active now...ignore";
            return;
        }
    }
    try
    {
        if (m_failureLog.recovered())
        {
            SCO_LOG(Component, INFO) << "Scale communication recovered";
        }
        // bytes never exceeds the buffer's size, m_maxReadSize.
        m_parser.add(m_readBuffer, static_cast<unsigned int>(bytes));
        // ping waits for m_dataReceived, and status 0 marks the scale as answering.
        m_dataReceived = true;
        m_scaleStatus = 0;
        // parse is called until it returns nonzero.
        while (m_parser.parse() == 0)
        {
        }
    }
    catch (const std::exception& e)
    {
        // A receiver that throws must not end the reading.
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in readHandler: " << logText(e.what());
    }
    // Requested after the catch, so the chain goes on even when a receiver threw.
    requestRead(READ_NORMAL);
}

void HWScale::lostSequence()
{
    // exchange clears the flag and logs only on the first loss; with m_configuring false,
    // reconnect may start the sequence again.
    if (m_configuring.exchange(false))
    {
        logFailure(Component, "Start-up sequence lost, the next reconnect starts it again");
    }
}

void HWScale::logFailure(const char* component, const std::string& text)
{
    // m_failureLog, built with the failureLogPeriodMs of the timing, decides whether a failure
    // logs at ERROR or DEBUG.
    if (m_failureLog.failed())
    {
        SCO_LOG(component, ERROR) << text;
    }
    else
    {
        SCO_LOG(component, DEBUG) << text;
    }
}

// ------------------------------------------------------------------ commands

bool HWScale::tare()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!portIsOpen())
    {
        return false;
    }
    if (m_stopRequested)
    {
        SCO_LOG(Component, DEBUG) << "Tare ignored since request to stop";
        return false;
    }
    // No read is requested here, so the reply comes through whatever read is already chained.
    SCO_LOG(Component, DEBUG) << "Tare, send: " << *tareCommandText();
    write(tareCommandText());
    return true;
}

bool HWScale::ping()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!portIsOpen())
    {
        return false;
    }
    SCO_LOG(Component, TRACE) << "Ping";
    // Cleared first, so only data arriving during the wait counts.
    m_dataReceived = false;
    // Waits at most pingSteps times pingStepMs, e.g. 10 steps of 100 ms give 1 s, and ends early
    // once readHandler sets m_dataReceived. m_mutex is held for the whole wait, so other public
    // calls wait too.
    for (int i = 0; i < m_timing.pingSteps; ++i)
    {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                      std::chrono::milliseconds(m_timing.pingStepMs));
        if (m_dataReceived)
        {
            break;
        }
    }
    const bool alive = m_dataReceived;
    SCO_LOG(Component, TRACE) << "Ping " << (alive ? "OK" : "Error");
    m_scaleStatus = alive ? 0 : -3;
    return alive;
}

void HWScale::reconnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!portIsOpen())
    {
        return;
    }
    // A running sequence is not restarted.
    if (m_configuring)
    {
        SCO_LOG(Component, TRACE) << "Reconnect to scale canceled since configuration in progress";
    }
    else if (m_stopRequested)
    {
        SCO_LOG(Component, DEBUG) << "Reconncet ignored since request to stop";
    }
    else
    {
        SCO_LOG(Component, TRACE) << "Trying to reconnect to scale";
        // Asynchronous, so the first step is posted through the second thread while m_mutex is
        // still held.
        start(true);
    }
}

bool HWScale::closeSerialPort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both locks are taken in the same order as elsewhere, so closing cannot overlap the start of
    // a write or read.
    std::lock_guard<std::mutex> portLock(m_portMutex);
    if (!m_serialPort.is_open())
    {
        return true;
    }
    SCO_LOG(Component, TRACE) << "Closing current COM port " << peerLogText(m_portName);
    try
    {
        // The throwing form of close, so a failure is logged and returned as false; m_portName
        // keeps the old name either way.
        m_serialPort.close();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Failed to close COM port " << peerLogText(m_portName) << ": "
                                  << logText(e.what());
        return false;
    }
    return true;
}

bool HWScale::stop()
{
    try
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            SCO_LOG(ControllerComponent, DEBUG) << "Stopping scale communication";
            // Set under m_mutex, so public calls that check it after taking the lock see the stop.
            m_stopRequested = true;
            try
            {
                std::lock_guard<std::mutex> portLock(m_portMutex);
                if (m_serialPort.is_open())
                {
                    // Pending reads and writes are cancelled before the close, so their handlers
                    // see operation_aborted.
                    m_serialPort.cancel();
                    m_serialPort.close();
                }
            }
            catch (const std::exception&)
            {
                SCO_LOG(Component, DEBUG) << "Exception while cancel serial port...";
            }
        }
        // The lock is released first: a delayed command on the second thread takes it.
        stopThreads();
        SCO_LOG(ControllerComponent, TRACE) << "Scale communication stopped";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(ControllerComponent, ERROR) << "Unexpected exception caught in ScaleController stop: "
                                            << logText(e.what());
    }
    // Always true, even when stopping logged an exception.
    return true;
}

void HWScale::stopThreads()
{
    std::lock_guard<std::mutex> stopLock(m_stopMutex);
    // Once both threads have been joined, every later call from stop or the destructor returns
    // here.
    if (m_threadsStopped)
    {
        return;
    }
    // Keeps an interrupted caller from being interrupted inside the joins below.
    boost::this_thread::disable_interruption noInterruption;
    try
    {
        ioService1.stop();
        SCO_LOG(ControllerComponent, TRACE) << "Stopping IO: ioService1.stop() finished";
        ioService2.stop();
        SCO_LOG(ControllerComponent, TRACE) << "Stopping IO: ioService2.stop() finished";
        // The work guards are dropped after the stops, so run returns even on a service that had
        // idled with no handlers.
        work1.reset();
        SCO_LOG(ControllerComponent, TRACE) << "Stopping IO: work1-reset() finished";
        work2.reset();
        SCO_LOG(ControllerComponent, TRACE) << "Stopping IO: work2-reset() finished";
        m_ioThread1.interrupt();
        SCO_LOG(ControllerComponent, TRACE) << "Stopping IO: ioThread1.interrupt() finished";
        m_ioThread2.interrupt();
        SCO_LOG(ControllerComponent, TRACE) << "Stopping IO: ioThread2.interrupt() finished";
        // A stop from one of the driver's own threads leaves that thread to the destructor.
        const boost::thread::id self = boost::this_thread::get_id();
        bool joinedBoth = true;
        if (m_ioThread1.get_id() != self)
        {
            if (m_ioThread1.joinable())
            {
                m_ioThread1.join();
            }
            SCO_LOG(ControllerComponent, TRACE) << "Stopping IO: m_ioThread1.join() finished";
        }
        else
        {
            joinedBoth = false;
        }
        if (m_ioThread2.get_id() != self)
        {
            if (m_ioThread2.joinable())
            {
                m_ioThread2.join();
            }
            SCO_LOG(ControllerComponent, TRACE) << "Stopping IO: m_ioThread2.join() finished";
        }
        else
        {
            joinedBoth = false;
        }
        if (joinedBoth)
        {
            boost::system::error_code ignored;
            // Timers are cancelled only after both joins, when no handler can run on them at the
            // same time.
            m_timeout.cancel(ignored);
            SCO_LOG(ControllerComponent, TRACE) << "Stopping IO: m_timeout.cancel() finished";
            m_automaticWeighingCommandDelayTimer.cancel(ignored);
            SCO_LOG(ControllerComponent, TRACE)
                << "Stopping IO: m_automaticWeighingCommandDelayTimer.cancel() finished";
            // Left false when a thread stopped itself, so the destructor's later call joins the
            // remaining thread.
            m_threadsStopped = true;
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(ControllerComponent, ERROR) << "Unexpected exception caught in ScaleController stop: "
                                            << logText(e.what());
    }
}

// ------------------------------------------------------------------ receivers

void HWScale::setReportWeightFunction(const ReportWeightFunction& callback)
{
    // Posted so that the parser's callbacks change only on the first thread, between its handlers.
    asio::post(ioService1, [this, callback] { m_parser.setReportWeightFunction(callback); });
}

// Weights with prices are not reported by this driver, and the callback is dropped.
void HWScale::setReportWeightAndPriceFunction(const ReportWeightAndPriceFunction&) {}

void HWScale::setReportOverloadFunction(const ReportOverloadFunction& callback)
{
    asio::post(ioService1, [this, callback] { m_parser.setReportOverloadFunction(callback); });
}

void HWScale::setReportOverloadLimitFunction(const ReportOverloadLimitFunction& callback)
{
    // Kept on the first thread, like the other receivers.
    asio::post(ioService1, [this, callback] { m_reportOverloadLimit = callback; });
}

// ------------------------------------------------------------------ simple operations

int HWScale::getScaleStatus()
{
    // -1 with no line, -3 after an open or a failed ping, 0 once data arrives or a ping succeeds.
    return m_scaleStatus;
}

std::string HWScale::getFirmwareVersion()
{
    return m_firmwareVersion;
}

const std::string& HWScale::getPortName()
{
    return m_portName;
}

const std::string& HWScale::getId()
{
    return m_id;
}

bool HWScale::isCertified()
{
    // A control scale, so it reports itself as uncertified, and requestCertifiedWeight always
    // refuses.
    return false;
}

// Unit prices are ignored.
void HWScale::setUnitPrice(int) {}

bool HWScale::requestCertifiedWeight()
{
    return false;
}

} // namespace sco
} // namespace zarn
