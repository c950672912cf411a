/*
 * Runs the life of an MKII board driver: the constructor picks the medium, init wires the parser's
 * callback and clears the send state, start opens the port and begins sending and the periodic
 * sensor status requests, and stop drains the queue before halting. Bytes from the medium go
 * through handleIncomingMessage into the MK2Parser. The parser's events come back through
 * setParserCommand and become queued requests, or acknowledgement handling on the send worker.
 * Where the command lock is held together with the send-buffer lock or the shared data's lock, it
 * is taken first. The destructor's shutdown ends whatever stop left running.
 */
#include "LibControlBoard/Source/MK2/MK2Interface.h"

#include <exception>
#include <sstream>

#include <boost/asio/error.hpp>
#include <boost/chrono.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/locks.hpp>

#include "LibControlBoard/Source/ControlBoardSerialPortMedium.h"
#include "LibControlBoard/Source/MK2/IOBox.h"
#include "LibControlBoard/Source/MK2/MK2Parser.h"
#include "LibControlBoard/Source/SimulatedMedium.h"
#include "LibControlBoard/Test/SystemTest/ControlBoardMKIITestInterfaceImpl.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ByteArrayConversionHelperFunctions.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "MKII";
// The driver's own requests (ping, sensor status and reset) are queued without keep or actuator.
const unsigned char PingCommand = 0x06;
const unsigned char SensorStatusCommand = 0x1C;
const unsigned char ResetCommand = 0xFA;
} // namespace

// These are ordered sets, so loops over them go by ascending id.
const std::set<ControlBoardTypes::BeltIdType> MK2Interface::m_uniqueBeltIds = {
    ControlBoardTypes::BI_infeed_belt,         ControlBoardTypes::BI_separation_rolls,
    ControlBoardTypes::BI_separation_belt,     ControlBoardTypes::BI_scale_belt,
    ControlBoardTypes::BI_exit_belt_separator, ControlBoardTypes::BI_customer_pack_belt_1,
    ControlBoardTypes::BI_customer_pack_belt_2};

const std::set<ControlBoardTypes::LedIdType> MK2Interface::m_uniqueLedIds = {
    ControlBoardTypes::LI_led_1, ControlBoardTypes::LI_led_2, ControlBoardTypes::LI_led_3, ControlBoardTypes::LI_led_4,
    ControlBoardTypes::LI_led_5};

// Members are built in declaration order, so the send worker exists before the two timers bound to
// its io_service.
MK2Interface::MK2Interface(const ControlBoardConfig& config,
                           const std::vector<ControlBoardObserverInterface*>& observers,
                           boost::shared_ptr<SharedData> sharedData, bool testMode, const ControlBoardTiming& timing,
                           std::shared_ptr<CommunicationMediumInterface> medium)
    : ControlBoardHardwareInterface(config, observers, sharedData, testMode, timing)
    , m_sendWorker(std::make_shared<IoServiceWorkClass>("MK2 send command" + config.id, 1))
    , m_commandSendTimer(new boost::asio::deadline_timer(*m_sendWorker->m_ioService))
    , m_delayedSensorStatusRequestTimer(new boost::asio::deadline_timer(*m_sendWorker->m_ioService))
    , m_pingOutstanding(false)
    , m_ackReceived(false)
    , m_stopRequested(false)
    , m_allCommandsSent(false)
    , m_sendingStarted(false)
    , m_stopping(false)
    , m_sendHalted(false)
    , m_parser(std::make_shared<MK2Parser>(observers, timing))
    , m_lastSentCommand(0)
    , m_sharedDataCopy(sharedData)
    , m_hasSentCommand(false)
    , m_resendCnt(0)
    , m_stopped(false)
{
    setFirmwareVersion("MK2");
    // A handed-in medium wins over test mode. The simulated medium is used only when none is
    // given.
    if (medium)
    {
        m_medium = medium;
    }
    else if (testMode)
    {
        m_medium = std::make_shared<SimulatedMedium>();
    }
    else
    {
        // The serial medium calls handleIncomingMessage from its own thread with each batch of
        // received bytes. The port is named later, in start or startCommunication.
        m_medium = std::make_shared<ControlBoardSerialPortMedium>(
            "", "ControlBoard_MK_2", [this](const std::vector<unsigned char>& bytes) { handleIncomingMessage(bytes); });
    }
}

MK2Interface::~MK2Interface()
{
    try
    {
        // shutdown runs first, so the sensor thread, the timers and the medium are stopped before
        // the parser and the timers go.
        shutdown();
        m_parser.reset();
        // The timers are destroyed on the send worker, the thread their handlers run on.
        runOn(*m_sendWorker, [this] {
            m_commandSendTimer.reset();
            m_delayedSensorStatusRequestTimer.reset();
        });
        m_sendWorker.reset();
    }
    catch (const std::exception& e)
    {
        // A destructor must not let an exception escape, so each one is logged and dropped.
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in MKII destructor: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in MKII destructor";
    }
}

// May follow stop: the thread is joined only while still joinable, and the medium is stopped and
// dropped only while still held.
void MK2Interface::shutdown()
{
    shutdownBase();
    // Ends the sensor thread's loop, and from now on makes start and startCommunication refuse.
    m_stopRequested = true;
    if (m_requestSensorStatusThread.joinable())
    {
        m_requestSensorStatusThread.interrupt();
        m_requestSensorStatusThread.join();
    }
    haltSending();
    if (m_medium)
    {
        m_medium->stop();
        // The serial port waits for a data callback still running.
        m_medium.reset();
    }
}

bool MK2Interface::init()
{
    // The parser is set up under its own lock only: it reports to the exit
    // logic under that lock, and the exit logic commands the belts, so the
    // command lock is never held while the parser's is taken.
    m_parser->setControllerCallbackFunction(
        [this](ControllerCallbackCommand::CommandType command) { setParserCommand(command); });
    m_parser->setMachineType(m_config.machineType);
    SCO_LOG(Component, DEBUG) << "Setting machine direction: " << m_config.machineDirection << " to parser";
    m_parser->setMachineDirection(static_cast<MachineDirectionType>(m_config.machineDirection));
    {
        boost::lock_guard<boost::mutex> lock(m_commandMutex);
        // The machine direction goes into the shared data under the command lock, then the shared
        // data's own lock.
        if (m_sharedDataCopy)
        {
            boost::lock_guard<boost::mutex> sharedLock(m_sharedDataCopy->m_mutex);
            m_sharedDataCopy->m_machineDirection = m_config.machineDirection;
        }
    }
    // The hook is called without the command lock: its observers may command
    // the belts from within its call.
    if (m_testMode)
    {
        boost::shared_ptr<test::ControlBoardMKIITestInterfaceImpl> hook = m_testInterface.lock();
        if (hook)
        {
            SCO_LOG(Component, DEBUG) << "Setting machine type in test interface";
            hook->setMachineType(m_config.machineType);
            SCO_LOG(Component, DEBUG) << "Setting machined irection in test interface";
            hook->setMachineDirection(static_cast<MachineDirectionType>(m_config.machineDirection));
        }
        else
        {
            SCO_LOG(Component, ERROR) << "Unable to set machine type or machine direction in test interface";
        }
    }
    {
        // Send state is reset with the command lock taken before the buffer lock, so nothing
        // queued in an earlier run remains.
        boost::lock_guard<boost::mutex> lock(m_commandMutex);
        boost::lock_guard<boost::mutex> bufferLock(m_sendBufferMutex);
        m_sendBuffer.clear();
        m_headOnWire = false;
        m_overdueAhead = false;
        m_heldForStop = false;
        m_stoppedLetters.clear();
        m_stopGiven = NoActuator;
    }
    armPingSupervision();
    return true;
}

bool MK2Interface::start()
{
    {
        boost::lock_guard<boost::mutex> lock(m_commandMutex);
        // After shutdown there is no start. The port is opened under the command lock.
        if (m_stopRequested)
        {
            return false;
        }
        m_medium->start(m_config.comPort);
    }
    // Without the command lock, as in init.
    if (m_testMode)
    {
        SCO_LOG(Component, DEBUG) << "Send initial photo sensor values";
        // The marker brackets the batch: it is set on, then every input of both IO boards is
        // reported off, then the marker is set off.
        const ControlBoardTypes::SensorIdType packMarker = static_cast<ControlBoardTypes::SensorIdType>(-2);
        const auto send = [this](ControlBoardTypes::SensorIdType sensor, ControlBoardTypes::SensorStateType state) {
            boost::shared_ptr<test::ControlBoardMKIITestInterfaceImpl> hook = m_testInterface.lock();
            if (hook)
            {
                hook->setPhotoSensorState(sensor, state);
            }
        };
        send(packMarker, ControlBoardTypes::SS_on);
        for (const IOBox& box : IOBox::IOBoxes)
        {
            for (const SensorInfo& sensor : box.sensors)
            {
                send(sensor.sensorId, ControlBoardTypes::SS_off);
            }
        }
        send(packMarker, ControlBoardTypes::SS_off);
    }
    // The lock is taken and m_stopRequested checked again, since shutdown may have run while the
    // test hook was called unlocked.
    boost::lock_guard<boost::mutex> lock(m_commandMutex);
    if (m_stopRequested)
    {
        return false;
    }
    m_sendingStarted = true;
    // Commands queued before this point, during init or startCommunication, have waited in the
    // buffer and are handed to the send worker now.
    if (!commandBufferIsEmpty(true))
    {
        SCO_LOG(Component, TRACE) << "Start sending commands";
        postInstantSend();
    }
    // The status thread starts last, once sending is allowed.
    m_requestSensorStatusThread = boost::thread([this] { requestSensorStatusThread(); });
    return true;
}

bool MK2Interface::startCommunication(const std::string& port)
{
    SCO_LOG(Component, TRACE) << "Start communication and ask for initial sensor status";
    if (m_stopRequested)
    {
        SCO_LOG(Component, WARNING) << "Port " << port << " not opened since the board is stopped";
        return false;
    }
    // Once the port opens, a sensor status request is queued so the board reports its inputs.
    if (m_medium->start(port))
    {
        addToSendBuffer(SensorStatusCommand);
        return true;
    }
    SCO_LOG(Component, TRACE) << "Failed to start communication to port: " << port;
    return false;
}

void MK2Interface::stop()
{
    // A second stop returns at once.
    if (m_stopped)
    {
        return;
    }
    // A start still posted on the controller worker runs before the stop.
    waitForControllerWorker();
    SCO_LOG(Component, TRACE) << "Stop Module";
    // What waits to run goes; the stop letters follow the command on the wire.
    m_stopper = std::this_thread::get_id();
    m_stopping = true;
    // From here only kept letters are taken, so the LED offs below still queue while the waiting
    // runs are gone.
    dropWaitingRuns();
    ControlBoardHardwareInterface::stop();
    SCO_LOG("ControlBoard", TRACE) << "Clear all LEDs";
    for (const ControlBoardTypes::LedIdType led : m_uniqueLedIds)
    {
        setLed(led, ControlBoardTypes::LS_off);
    }
    // The count of letters still queued sets the drain deadline below.
    const std::size_t letters = orderStopLetters();
    SCO_LOG(Component, TRACE) << "interrupt and join requestSensorStatusThread";
    // Joined so that no status request is queued while the queue drains.
    if (m_requestSensorStatusThread.joinable())
    {
        m_requestSensorStatusThread.interrupt();
        m_requestSensorStatusThread.join();
    }
    SCO_LOG(Component, TRACE) << "Joined requestSensorStatusThread";
    // The last command may have been answered before the flag was set: then
    // the worker will not say so, and nothing is left to wait for.
    runOn(*m_sendWorker, [this] {
        if (!m_hasSentCommand && commandBufferIsEmpty(true))
        {
            m_allCommandsSent = true;
        }
    });
    // Each letter left may take the board its answer time and one resend
    // (an answer just late), and the command on the wire one answer time.
    const auto deadline = boost::chrono::steady_clock::now() +
                          boost::chrono::milliseconds(m_timing.commandSendInterval.count() *
                                                      static_cast<int64_t>(2 * letters + 1));
    // Example: with a 100 ms send interval and 3 letters left, the wait is 100 × (2·3 + 1) = 700
    // ms. The loop polls every 2 ms and ends early once the worker sets m_allCommandsSent.
    while (!m_allCommandsSent && boost::chrono::steady_clock::now() < deadline)
    {
        boost::this_thread::sleep_for(boost::chrono::milliseconds(2));
    }
    // From here the driver goes quiet: timers cancelled, medium stopped, observers removed and the
    // parser's machine-error wait ended. m_stopped makes later stop calls return early.
    m_sendingStarted = false;
    m_testMode = false;
    haltSending();
    m_medium->stop();
    m_parser->removeAllSensorObservers();
    m_parser->stopMachineErrorWait();
    m_stopped = true;
}

ControlBoardResponseStatusType MK2Interface::getLastResponse()
{
    return m_parser->getLastResponse();
}

std::string MK2Interface::getMotorOverloadStatusDetails()
{
    return "No motor overload status details exists for MKII board";
}

// Asks nothing of the board: the parser repeats its last known inputs to its observers, and the
// result is always 1.
int MK2Interface::getDigitalInputStatus()
{
    m_parser->notifyLastSensorState();
    return 1;
}

int MK2Interface::getLightIntensity()
{
    // Like every call from here to getDigitalOutputStatus, returns -1 and sends nothing.
    return -1;
}

int MK2Interface::setPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>&)
{
    return -1;
}

int MK2Interface::getPowerControlStatus()
{
    return -1;
}

int MK2Interface::getMotorOverloadStatus()
{
    return -1;
}

int MK2Interface::getTemperature()
{
    return -1;
}

int MK2Interface::getBeltMotorStatus()
{
    return -1;
}

int MK2Interface::setDigitalOutput(
    const std::map<ControlBoardTypes::DigitalOutputIdType, ControlBoardTypes::DigitalOutputStateType>&)
{
    return -1;
}

int MK2Interface::getDigitalOutputStatus()
{
    return -1;
}

// Returns false if the port is closed, or if the previous ping has had no answer, since any
// received bytes clear m_pingOutstanding. While the port is open, a new ping is queued either way.
bool MK2Interface::ping()
{
    if (!m_medium->is_open())
    {
        return false;
    }
    const bool outstanding = m_pingOutstanding;
    SCO_LOG(Component, TRACE) << "Ping MKII";
    m_pingOutstanding = true;
    addToSendBuffer(PingCommand);
    return !outstanding;
}

void MK2Interface::handleIncomingMessage(const std::vector<unsigned char>& bytes)
{
    try
    {
        SCO_LOG("ControlBoard", TRACE) << "handleIncomingMessage(): received message: "
                                       << ByteArrayConversionHelperFunctions::hexToString(
                                              std::string(bytes.begin(), bytes.end()))
                                       << ". Send it to parser";
        // The bytes are appended, then parse is called until it returns true.
        m_parser->add(bytes, static_cast<unsigned>(bytes.size()));
        while (!m_parser->parse())
        {
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught while parsing: " << e.what();
    }
    // Cleared after every batch, even one that failed to parse.
    m_pingOutstanding = false;
}

void MK2Interface::setParserCommand(ControllerCallbackCommand::CommandType command)
{
    switch (command)
    {
    case ControllerCallbackCommand::ACK_RECEIVED:
        m_ackReceived = true;
        // The flag is set first, then the acknowledgement is handled on the send worker, where all
        // send-queue handlers run.
        m_sendWorker->m_ioService->post([this] { ackReceivedHandler(); });
        break;
    case ControllerCallbackCommand::RESTART_MACHINE:
        SCO_LOG(Component, INFO) << "Restart Machine command from MkII. Sending Reset and Sensor Status requests";
        addToSendBuffer(ResetCommand);
        SCO_LOG(Component, INFO) << "Arm timer to request sensor status after MkII board is reset";
        // The reset goes first. The delayed status request follows once
        // sensorStatusDelayAfterReset has passed on the send worker's timer.
        m_sendWorker->m_ioService->post([this] { armDelayedSensorStatusRequest(); });
        break;
    case ControllerCallbackCommand::SENSOR_PROBLEM:
        SCO_LOG(Component, INFO) << "Sensor Problem command from MkII. Sending Sensor Status request";
        addToSendBuffer(SensorStatusCommand);
        break;
    case ControllerCallbackCommand::MACHINE_ON:
        SCO_LOG(Component, INFO) << "Machine On command from MkII. Sending Sensor Status request";
        addToSendBuffer(SensorStatusCommand);
        SCO_LOG(Component, INFO) << "Arm timer to request sensor status after MkII board signals machine On";
        // Machine on asks twice: once now, and again after the delay.
        m_sendWorker->m_ioService->post([this] { armDelayedSensorStatusRequest(); });
        break;
    case ControllerCallbackCommand::VOLTAGE_24V_OK:
        SCO_LOG(Component, INFO) << "24V Ok command from MkII. Sending Sensor Status request";
        addToSendBuffer(SensorStatusCommand);
        break;
    default:
        SCO_LOG(Component, ERROR) << "Unknown callback command from MkII Parser";
        break;
    }
}

// Runs on the send worker. Re-arming replaces a pending wait, whose handler then gets
// operation_aborted, so a burst of restarts yields one delayed request.
void MK2Interface::armDelayedSensorStatusRequest()
{
    if (m_sendHalted)
    {
        return;
    }
    m_delayedSensorStatusRequestTimer->expires_from_now(
        boost::posix_time::milliseconds(m_timing.sensorStatusDelayAfterReset.count()));
    m_delayedSensorStatusRequestTimer->async_wait(
        [this](const boost::system::error_code& error) { sendDelayedSensorStatusRequestTimerHandler(error); });
}

void MK2Interface::sendDelayedSensorStatusRequestTimerHandler(const boost::system::error_code& error)
{
    // After haltSending nothing is queued or logged, not even for the cancelled wait.
    if (m_sendHalted)
    {
        return;
    }
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(Component, ERROR) << "Timer aborted";
    }
    else if (!error)
    {
        addToSendBuffer(SensorStatusCommand);
    }
    else
    {
        SCO_LOG(Component, ERROR) << "Timer error";
    }
}

void MK2Interface::requestSensorStatusThread()
{
    try
    {
        SCO_LOG(Component, TRACE) << "Request Sensor Status thread started";
        // An interval below 1 ms means one request only, then the thread ends.
        if (m_config.sensorStatusRequestIntervalMs < 1)
        {
            addToSendBuffer(SensorStatusCommand);
            return;
        }
        while (!m_stopRequested)
        {
            // The next deadline is taken before queueing, so the period does not grow by the time
            // addToSendBuffer takes.
            const auto next =
                boost::chrono::steady_clock::now() + boost::chrono::milliseconds(m_config.sensorStatusRequestIntervalMs);
            try
            {
                addToSendBuffer(SensorStatusCommand);
            }
            catch (const boost::thread_interrupted&)
            {
                // An interrupt is passed on to end the thread. Other errors are logged and the
                // loop goes on.
                throw;
            }
            catch (const std::exception& e)
            {
                SCO_LOG(Component, ERROR) << "Unexpected exception caught in Request Sensor Status thread: "
                                          << e.what();
            }
            // This is the interruption point where stop or shutdown ends the thread.
            boost::this_thread::sleep_until(next);
        }
    }
    catch (const boost::thread_interrupted&)
    {
        SCO_LOG(Component, TRACE) << "Request Sensor Status thread was stopped";
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in Request Sensor Status thread: " << e.what();
    }
}

} // namespace sco
} // namespace zarn
