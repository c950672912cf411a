/*
 * Drives a version 3 control board over a TCP or serial medium. Commands post requests to a
 * request-reply worker, where queueRequestMessage sends one frame and waits on RequestReplySync
 * for the result. It retransmits on a bad or missing answer, then gives up, and requests that
 * require success are requeued after a delay by a timer on a second worker. Bytes from the medium
 * pass through handleIncomingMessage, which unescapes them, and dispatch, which checks and parses
 * the frame. A correct reply advances the shared frame id and wakes the waiting request; a
 * notification is answered with an ack or nak. Call order is init, start, then stop or shutdown.
 */
#include "LibControlBoard/Source/Version3/Version3Interface.h"

#include <cstdio>
#include <exception>

#include <boost/asio/error.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "LibControlBoard/Source/ControlBoardSerialPortMedium.h"
#include "LibControlBoard/Source/ControlBoardTCPMedium.h"
#include "LibControlBoard/Source/Version3/IncomingMessageHandler.h"
#include "LibControlBoard/Source/Version3/Version3Messages.h"
#include "LibControlBoard/Test/SystemTest/ControlBoardMKIITestInterfaceImpl.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ByteArrayConversionHelperFunctions.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "ControlBoard";

// Hex texts of frames are built only for a log that writes them.
bool traceOn()
{
    return Logger::getReportLevel() <= Logger::TRACE;
}

// Bounds the port so the cast to unsigned short below cannot wrap. For example, 70000 or 0 gives
// false, the medium gets port 0, and startCommunication refuses to start.
bool validTcpPort(int32_t port)
{
    return port >= 1 && port <= 65535;
}
} // namespace

// The target stays -1 until config sets it or later code does, and getLastResponse reports
// initializing meanwhile. m_messageReceivedSincePing starts true, so the first ping reports
// success.
Version3Interface::Version3Interface(const ControlBoardConfig& config,
                                     const std::vector<ControlBoardObserverInterface*>& observers,
                                     boost::shared_ptr<SharedData> sharedData, bool testMode,
                                     const ControlBoardTiming& timing,
                                     std::shared_ptr<CommunicationMediumInterface> medium)
    : ControlBoardHardwareInterface(config, observers, sharedData, testMode, timing)
    , m_controlTarget(-1)
    , m_logName(config.id + "_unknown")
    , m_requestReplyWorker(std::make_shared<IoServiceWorkClass>(config.id + "_Control board version 3 request reply", 1))
    , m_requestReplySync(std::make_shared<RequestReplySync>())
    , m_messageReceivedSincePing(true)
    , m_requestFrameId(0)
    , m_requestQueueStopped(false)
    , m_lastRequestSuccessful(false)
    , m_allPowerControlsOn(false)
    , m_fingerGuardStatus(0)
    , m_requeueWorker(std::make_shared<IoServiceWorkClass>(config.id + "_Control board version 3 requeue request", 1))
    , m_requeueRequestTimer(new boost::asio::deadline_timer(*m_requeueWorker->m_ioService))
    , m_mediumUsable(true)
    , m_shutDown(false)
    , m_stopping(false)
{
    // Created before the prototype lists below, each of which keeps this handler.
    m_incomingMessageHandler = std::make_shared<IncomingMessageHandler>(this, timing.overloadClearTimeout);
    SCO_LOG(Component, TRACE) << "Version3Interface()";
    setFirmwareVersion("Version 3.x");
    if (config.target != -1)
    {
        m_controlTarget = config.target;
    }
    // Every chunk the medium delivers is decoded by handleIncomingMessage on this object, so the
    // medium must be stopped before this object goes away.
    const CommunicationMediumInterface::DataCallback callback = [this](const std::vector<unsigned char>& bytes) { handleIncomingMessage(bytes); };
    // An injected medium wins over the config, whatever communicationType says.
    if (medium)
    {
        m_medium = medium;
    }
    else if (config.communicationType == 1)
    {
        // An invalid port does not throw. The medium is still built, with port 0, and init logs
        // the problem.
        m_mediumUsable = validTcpPort(config.tcpPort);
        m_medium = std::make_shared<ControlBoardTCPMedium>(
            Version3Defs::EndOfMessageStr(), static_cast<unsigned short>(m_mediumUsable ? config.tcpPort : 0),
            config.tcpAddress, callback, config.tcpCommunicationTimeoutS, config.id,
            static_cast<uint32_t>(timing.tcpReconnectDelay.count()));
    }
    else
    {
        m_medium = std::make_shared<ControlBoardSerialPortMedium>(Version3Defs::EndOfMessageStr(), config.id, callback);
    }
    using namespace Version3Messages;
    const HandlerPtr& h = m_incomingMessageHandler;
    const std::vector<MessagePtr> replies = {
        std::make_shared<MachineConfigurationReply>(h), std::make_shared<FirmwareVersionReply>(h),
        std::make_shared<TemperatureReply>(h),          std::make_shared<LightIntensityReply>(h),
        std::make_shared<DigitalInputReply>(h),         std::make_shared<DigitalOutputReply>(h),
        std::make_shared<MotorStatusReply>(h),          std::make_shared<PowerControlStatusReply>(h),
        std::make_shared<FingerGuardStatusReply>(h),    std::make_shared<ModeReply>(h),
        std::make_shared<MotorOverloadStatusReply>(h),  std::make_shared<MessageBase>(h, Version3Defs::ack),
        std::make_shared<MessageBase>(h, Version3Defs::nak)};
    // Keyed by message id. dispatch searches replies first, so an id registered in both maps would
    // be handled as a reply. Ack and nak are plain MessageBase prototypes whose parse only logs.
    for (const MessagePtr& reply : replies)
    {
        m_replyPrototypes[reply->getMessageId()] = reply;
    }
    // Messages the board sends on its own; each is answered with an ack or nak echoing its frame
    // id.
    const std::vector<MessagePtr> notifications = {
        std::make_shared<DigitalInputNotification>(h), std::make_shared<FingerGuardStatusNotification>(h),
        std::make_shared<FingerGuardInactiveConfirmNotification>(h), std::make_shared<ModeNotification>(h),
        std::make_shared<MotorOverloadStatusNotification>(h)};
    for (const MessagePtr& notification : notifications)
    {
        m_notificationPrototypes[notification->getMessageId()] = notification;
    }
}

Version3Interface::~Version3Interface()
{
    SCO_LOG(Component, TRACE) << "~Version3Interface()";
    // The destructor is implicitly noexcept, so an escaping exception would terminate the program;
    // errors from shutdown are only logged.
    try
    {
        shutdown();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in board destructor: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in board destructor";
    }
}

void Version3Interface::shutdown()
{
    // Raised first so a start still queued cannot reopen the link while shutdown proceeds.
    m_stopping = true;
    m_medium->interruptStart();
    shutdownBase();
    // No chunk arrives after the medium's reader has ended.
    m_medium->stop();
    {
        // Set under the sync mutex so a request waiting in queueRequestMessage, whose predicate
        // reads m_shutDown under that mutex, cannot miss the wake-up below.
        std::lock_guard<std::mutex> lock(m_requestReplySync->m_mutex);
        m_shutDown = true;
        m_requestQueueStopped = true;
    }
    m_requestReplySync->m_condition.notify_all();
    // Releases the request-reply worker; postRequest then finds no worker and drops new requests.
    m_requestReplyWorker.reset();
    // The timer is destroyed on the requeue worker, the thread that arms and waits on it.
    runOn(*m_requeueWorker, [this] { m_requeueRequestTimer.reset(); });
    m_requeueWorker.reset();
    m_incomingMessageHandler->shutdown();
}

// Guarded by m_logNameMutex because prefix() is called from the worker threads and the receive
// path while setLogName may change the name.
std::string Version3Interface::getLogName() const
{
    std::lock_guard<std::mutex> lock(m_logNameMutex);
    return m_logName;
}

void Version3Interface::setLogName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_logNameMutex);
    m_logName = name;
}

// Builds a tag such as "<board1_unknown>" from the current log name for each log line.
std::string Version3Interface::prefix() const
{
    return "<" + getLogName() + ">";
}

// Returns true even when the port is unusable; that case only logs here, and startCommunication
// refuses to start later.
bool Version3Interface::init()
{
    SCO_LOG(Component, TRACE) << prefix() << "init()";
    if (!m_mediumUsable)
    {
        SCO_LOG(Component, ERROR) << prefix() << "init(): TCP port " << m_config.tcpPort
                                  << " is outside 1..65535, the board's connection is not started";
    }
    if (m_testMode)
    {
        if (auto hook = m_testInterface.lock())
        {
            hook->setMachineType(m_config.machineType);
        }
    }
    armPingSupervision();
    return true;
}

bool Version3Interface::start()
{
    SCO_LOG(Component, TRACE) << prefix() << "start()";
    // The result of startCommunication is ignored; start always reports true.
    startCommunication(m_config.comPort);
    return true;
}

bool Version3Interface::startCommunication(const std::string& port)
{
    SCO_LOG(Component, TRACE) << prefix() << "startCommunication(): start communication on port: " << port;
    // Refuses after stop or shutdown has begun, with an unusable port, or when the medium fails to
    // start.
    if (m_stopping || !m_mediumUsable || !m_medium->start(port))
    {
        SCO_LOG(Component, TRACE) << prefix() << "startCommunication(): Failed to start communication on port: "
                                  << port;
        return false;
    }
    SCO_LOG(Component, TRACE) << prefix() << "startCommunication(): Queue request to get machine configuration";
    // Queued with requireSuccess true, so it is requeued after each give-up until answered or the
    // queue stops.
    postPlainRequest(Version3Defs::get_machine_configuration_request, true);
    return true;
}

// Returns whether anything arrived since the previous call, then posts a new ping so the next call
// can see its reply. With the medium closed it returns false and leaves the flag alone.
bool Version3Interface::ping()
{
    if (!m_medium->is_open())
    {
        return false;
    }
    // exchange reads and clears the flag in one step, so a chunk arriving between the read and the
    // clear is not lost.
    const bool received = m_messageReceivedSincePing.exchange(false);
    SCO_LOG(Component, TRACE) << prefix() << "ping(): Add message with id: "
                              << Version3Defs::getMessageIdTypeDescription(Version3Defs::ping_request)
                              << " to request queue";
    postPlainRequest(Version3Defs::ping_request, false);
    return received;
}

// Checks in a fixed priority: undecided target, overloaded motors, any power control off, finger
// guard active, then the outcome of the last request. The power control and finger guard cases
// also post a status request to refresh their flag. postRequest lets only one of each be queued at
// a time, so repeated calls do not flood the queue.
ControlBoardResponseStatusType Version3Interface::getLastResponse()
{
    if (m_controlTarget == -1)
    {
        SCO_LOG(Component, TRACE) << prefix()
                                  << "getLastResponse(): Target type have not yet been decided, return initializing";
        return initializing;
    }
    bool overloaded;
    {
        std::lock_guard<std::mutex> lock(m_overloadedMotorsMutex);
        overloaded = !m_overloadedMotors.empty();
    }
    if (overloaded)
    {
        SCO_LOG(Component, WARNING) << prefix()
                                    << "getLastResponse(): One or more motors are overloaded, return motor_overload";
        return motor_overload;
    }
    if (!m_allPowerControlsOn)
    {
        SCO_LOG(Component, WARNING) << prefix()
                                    << "getLastResponse(): One or more power control statuses are off, return "
                                       "V24_error and queue get power control status request message";
        postPlainRequest(Version3Defs::get_power_control_status_request, false);
        return V24_error;
    }
    if (m_fingerGuardStatus == 1)
    {
        SCO_LOG(Component, WARNING) << prefix()
                                    << "getLastResponse(): Finger guard is active, return finger_guard and queue get "
                                       "finger guard status request";
        postPlainRequest(Version3Defs::get_finger_guard_status_request, false);
        return finger_guard;
    }
    if (m_lastRequestSuccessful)
    {
        SCO_LOG(Component, TRACE) << prefix() << "getLastResponse(): Last request message was successful, return ack";
        return ack;
    }
    SCO_LOG(Component, WARNING) << prefix() << "getLastResponse(): Last request message was not successful, return nak";
    return nak;
}

void Version3Interface::stop()
{
    // A start still queued on the controller worker must not open the link
    // after the stop; one waiting for its connection gives up.
    m_stopping = true;
    m_medium->interruptStart();
    SCO_LOG(Component, TRACE) << prefix() << "stop()";
    waitForControllerWorker();
    ControlBoardHardwareInterface::stop();
    SCO_LOG(Component, TRACE) << prefix() << "stop(): Cancel requeueRequestTimer";
    // After shutdown the requeue worker is gone, so there is no timer to cancel.
    if (m_requeueWorker)
    {
        // The cancel runs on the requeue worker because the timer is armed there. A pending
        // requeue then ends with an error and is dropped.
        runOn(*m_requeueWorker, [this] {
            if (m_requeueRequestTimer)
            {
                boost::system::error_code ignored;
                m_requeueRequestTimer->cancel(ignored);
            }
        });
    }
    m_incomingMessageHandler->stop();
    // stopRequestQueue takes this mutex to set the flag. The wait releases it, so the notify can
    // neither race ahead of the wait nor be missed.
    std::unique_lock<std::mutex> lock(m_requestQueueMutex);
    SCO_LOG(Component, TRACE) << prefix() << "stop(): Post work to stop request queue";
    if (m_requestReplyWorker)
    {
        // Posted rather than set directly, so the flag changes on the worker between requests. The
        // wait then ends once the worker has run it, and the medium is stopped only after that.
        m_requestReplyWorker->m_ioService->post([this] { stopRequestQueue(); });
        m_requestQueueStoppedCondition.wait(lock, [this] { return m_requestQueueStopped.load(); });
    }
    SCO_LOG(Component, TRACE) << prefix() << "stop(): Request queue is stopped, stop communication medium";
    m_medium->stop();
}

// ---- request queue --------------------------------------------------------

namespace {
// These status requests are deduplicated by postRequest: at most one of each id may be waiting on
// the queue.
bool limitedStatusRequest(int id)
{
    return id == Version3Defs::get_digital_input_request || id == Version3Defs::get_power_control_status_request ||
           id == Version3Defs::get_finger_guard_status_request;
}
} // namespace

// requireSuccess makes a request that is given up come back after requeueDelay instead of being
// dropped.
void Version3Interface::postRequest(const MessagePtr& message, bool requireSuccess)
{
    const int id = message->getMessageId();
    if (limitedStatusRequest(id))
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // Counts how many of this id are queued. For example, if getLastResponse runs twice while
        // a power control status request is still queued, the second request is skipped. The count
        // is lowered in queueRequestMessageWrapper once the request is done.
        int& pending = m_pendingStatusRequests[id];
        if (pending > 0)
        {
            SCO_LOG(Component, TRACE) << prefix() << "Skip message with id: "
                                      << Version3Defs::getMessageIdTypeDescription(message->getMessageId())
                                      << " since one is already queued";
            return;
        }
        ++pending;
    }
    // A local copy, so a request posted after shutdown has released the worker is simply not
    // queued.
    std::shared_ptr<IoServiceWorkClass> worker = m_requestReplyWorker;
    if (worker)
    {
        worker->m_ioService->post([this, message, requireSuccess] { queueRequestMessageWrapper(message, requireSuccess); });
    }
}

void Version3Interface::postPlainRequest(Version3Defs::MessageIdType id, bool requireSuccess)
{
    postRequest(std::make_shared<Version3Messages::MessageBase>(m_incomingMessageHandler, id), requireSuccess);
}

// Runs on the request-reply worker and holds the sync mutex for the whole exchange; the waits
// inside release it so dispatch can deliver. Exceptions are logged so the worker keeps running.
void Version3Interface::queueRequestMessageWrapper(MessagePtr message, bool requireSuccess)
{
    try
    {
        std::unique_lock<std::mutex> lock(m_requestReplySync->m_mutex);
        queueRequestMessage(message, 0, lock, requireSuccess);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << prefix() << "queueRequestMessageWrapper(): unexpected exception: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(Component, ERROR) << prefix() << "queueRequestMessageWrapper(): unexpected exception";
    }
    // The pending count is lowered after success, give-up, stop or an exception alike, so a later
    // request with the same id is never blocked. It is clamped at 0.
    const int id = message->getMessageId();
    if (limitedStatusRequest(id))
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        int& pending = m_pendingStatusRequests[id];
        pending = pending > 0 ? pending - 1 : 0;
    }
}

// Each pass sends the frame under the current frame id and waits up to retransmissionTimeout for a
// delivery. The id changes only on a correct reply or in giveUp, so retransmissions reuse it. If
// MaxRetransmitionCount were 3, a request with no answer would be sent with counts 0, 1, 2 and 3,
// four sends, before giveUp.
void Version3Interface::queueRequestMessage(MessagePtr message, unsigned char retransmitCount,
                                            std::unique_lock<std::mutex>& lock, bool requireSuccess)
{
    RequestReplySync& sync = *m_requestReplySync;
    const std::string description = Version3Defs::getMessageIdTypeDescription(message->getMessageId());
    for (;; ++retransmitCount)
    {
        // Checked before every send, so a stop between retransmissions ends the request at once.
        // The warning is skipped during shutdown.
        if (m_requestQueueStopped)
        {
            if (!m_shutDown)
            {
                SCO_LOG("Spectrometer", WARNING) << prefix() << "queueRequestMessage(): Skip request message with id: "
                                                 << description << " since request queue has been stopped";
            }
            return;
        }
        const unsigned char frameId = getRequestFrameId();
        const std::string frame = message->generateMessage(frameId);
        // The hex text is built only when it will be logged: for traces, or for the warning that
        // follows a failed retransmission.
        const std::string hex = traceOn() || retransmitCount > 0 ? ByteArrayConversionHelperFunctions::hexToString(frame)
                                                                 : std::string();
        if (traceOn())
        {
            SCO_LOG(Component, TRACE) << prefix() << "queueRequestMessage(): Send message with id: " << description
                                      << ", frame id: " << static_cast<int>(frameId) << " and content: " << hex
                                      << ". Retransmit count: " << static_cast<int>(retransmitCount);
        }
        // Counters snapshotted before the send let the wait tell a delivery for this attempt from
        // earlier ones, without any reset.
        const uint64_t deliveriesBefore = sync.m_deliveries;
        const uint64_t answersBefore = sync.m_answers;
        // A refused send is waited for like one the board did not answer.
        m_medium->asyncSend(frame);
        const auto deadline = std::chrono::steady_clock::now() + m_timing.retransmissionTimeout;
        const bool delivered = sync.m_condition.wait_until(
            lock, deadline, [&] { return sync.m_deliveries != deliveriesBefore || m_shutDown.load(); });
        // Shutdown ends the request without giveUp, so it is neither retried nor requeued.
        if (m_shutDown)
        {
            return;
        }
        // A correct reply moved the id on: this frame is answered, even when a
        // stale reply to an earlier frame was delivered after it.
        if (delivered && (sync.m_ok || sync.m_answers != answersBefore))
        {
            if (traceOn())
            {
                SCO_LOG("Spectrometer", TRACE) << prefix() << "queueRequestMessage(): Received correct reply for "
                                               << "message with id: " << description << ", frame id: "
                                               << static_cast<int>(frameId) << " and content: " << hex;
            }
            m_lastRequestSuccessful = true;
            return;
        }
        const std::string what = std::string(delivered ? "Received incorrect reply" : "No reply received in ") +
                                 (delivered ? "" : std::to_string(m_timing.retransmissionTimeout.count()) + "ms") +
                                 " for message with id: " + description + ", frame id: " +
                                 std::to_string(frameId) + " and content: " +
                                 (hex.empty() ? ByteArrayConversionHelperFunctions::hexToString(frame) : hex);
        if (retransmitCount < MaxRetransmitionCount)
        {
            SCO_LOG(delivered ? "Spectrometer" : Component, WARNING)
                << prefix() << "queueRequestMessage(): " << what
                << ", retransmit it. Retransmit count: " << static_cast<int>(retransmitCount);
            continue;
        }
        if (requireSuccess)
        {
            SCO_LOG("Spectrometer", WARNING)
                << prefix() << "queueRequestMessage(): " << what
                << ", no more retries left but require success flag is set for this message, set "
                   "lastRequestSuccessful to false and requeue it in: "
                << m_timing.requeueDelay.count() << "ms";
        }
        else
        {
            SCO_LOG("Spectrometer", WARNING) << prefix() << "queueRequestMessage(): " << what
                                             << ", no more retries left. Throw away this request and set "
                                                "lastRequestSuccessful to false";
        }
        giveUp(message, requireSuccess);
        return;
    }
}

// Called with the sync mutex still held by queueRequestMessage.
void Version3Interface::giveUp(const MessagePtr& message, bool requireSuccess)
{
    m_lastRequestSuccessful = false;
    // A late reply to the given-up frame must not complete the next request.
    incrementRequestFrameId();
    // The requeue is posted to the requeue worker so the timer is only touched there.
    if (requireSuccess && m_requeueWorker)
    {
        m_requeueWorker->m_ioService->post([this, message] { armRequeue(message); });
    }
}

// There is one timer, and expires_from_now cancels any wait already pending on it. A second
// requeue armed within requeueDelay therefore aborts the first, whose message requeueTimeout then
// drops because of the error.
void Version3Interface::armRequeue(MessagePtr message)
{
    if (!m_requeueRequestTimer || m_requestQueueStopped)
    {
        return;
    }
    m_requeueRequestTimer->expires_from_now(boost::posix_time::milliseconds(m_timing.requeueDelay.count()));
    m_requeueRequestTimer->async_wait(
        [this, message](const boost::system::error_code& error) { requeueTimeout(error, message); });
}

// Any error, including the cancel from stop or from arming a newer requeue, drops the message.
// Otherwise it is posted again with requireSuccess true, so it keeps cycling until answered or the
// queue stops.
void Version3Interface::requeueTimeout(const boost::system::error_code& error, MessagePtr message)
{
    try
    {
        const std::string description = Version3Defs::getMessageIdTypeDescription(message->getMessageId());
        if (error)
        {
            SCO_LOG("Spectrometer", WARNING) << prefix() << "requeueTimeout(): Error in requeueTimeout, "
                                             << error.message() << " message with description: " << description
                                             << " won't be requeued";
            return;
        }
        if (m_requestQueueStopped)
        {
            SCO_LOG("Spectrometer", TRACE) << prefix() << "requeueTimeout(): Skip requeue of message with description: "
                                           << description << " since request queue is stopped";
            return;
        }
        SCO_LOG("Spectrometer", TRACE) << prefix() << "requeueTimeout(): Requeue message with description: "
                                       << description;
        postRequest(message, true);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << prefix() << "requeueTimeout(): unexpected exception: " << e.what();
    }
}

void Version3Interface::stopRequestQueue()
{
    // Set under m_requestQueueMutex, which stop() holds around its wait; the flag is read without
    // that mutex by queueRequestMessage before each send.
    std::lock_guard<std::mutex> lock(m_requestQueueMutex);
    SCO_LOG("Spectrometer", DEBUG) << prefix() << "stopRequestQueue(): Request queue stopped";
    m_requestQueueStopped = true;
    m_requestQueueStoppedCondition.notify_one();
}

void Version3Interface::handleReplyMessage(bool success)
{
    // prefix() takes m_logNameMutex, so it is built before the sync mutex, and only when tracing.
    const std::string logPrefix = traceOn() ? prefix() : std::string();
    std::lock_guard<std::mutex> lock(m_requestReplySync->m_mutex);
    SCO_LOG(Component, TRACE) << logPrefix << "handleReplyMessage(): Notify request handler about "
                              << (success ? "successfully" : "fail") << " parsed reply";
    deliverReply(success);
}

// The caller must hold the sync mutex. m_deliveries counts every result and m_answers only correct
// ones, while m_ok keeps the latest. For example, with snapshots of 4 deliveries and 2 answers, a
// nak makes it 5 and 2 with m_ok false, so the waiting request retransmits.
void Version3Interface::deliverReply(bool success)
{
    m_requestReplySync->m_ok = success;
    ++m_requestReplySync->m_deliveries;
    if (success)
    {
        ++m_requestReplySync->m_answers;
    }
    m_requestReplySync->m_condition.notify_one();
}

// The answer echoes the notification's frame id and is sent straight on the medium, not through
// the queue. It neither waits behind a pending request nor expects a reply.
void Version3Interface::handleNotificationMessage(const unsigned char& frameId,
                                                  const Version3Defs::MessageResponseType& response)
{
    const Version3Messages::MessageBase answer(m_incomingMessageHandler, response == Version3Defs::MR_ack
                                                                             ? Version3Defs::ack
                                                                             : Version3Defs::nak);
    const std::string frame = answer.generateMessage(frameId);
    SCO_LOG(Component, TRACE) << prefix() << "handleNotificationMessage(): "
                              << (response == Version3Defs::MR_ack ? "Successfully handled" : "Failed to handle")
                              << " notification with frameId: " << static_cast<int>(frameId)
                              << ". Respond with message: " << ByteArrayConversionHelperFunctions::hexToString(frame);
    m_medium->asyncSend(frame);
}

void Version3Interface::handleParsedMessage(bool success, MessageType type, unsigned char frameId)
{
    if (type == MT_reply)
    {
        handleReplyMessage(success);
    }
    else if (type == MT_notification)
    {
        handleNotificationMessage(frameId, success ? Version3Defs::MR_ack : Version3Defs::MR_nak);
    }
}

// Wraps to 0 after MaxRequestFrameId, so ids cycle through 0..MaxRequestFrameId.
void Version3Interface::incrementRequestFrameId()
{
    std::lock_guard<std::mutex> lock(m_requestFrameIdMutex);
    m_requestFrameId = m_requestFrameId < MaxRequestFrameId ? static_cast<uint8_t>(m_requestFrameId + 1) : 0;
}

// Advances only if the id is still frameId, so each frame id is consumed once. A reply racing
// giveUp or another reply for the same id gets false.
bool Version3Interface::advanceRequestFrameIdFrom(unsigned char frameId)
{
    std::lock_guard<std::mutex> lock(m_requestFrameIdMutex);
    if (m_requestFrameId != frameId)
    {
        return false;
    }
    m_requestFrameId = m_requestFrameId < MaxRequestFrameId ? static_cast<uint8_t>(m_requestFrameId + 1) : 0;
    return true;
}

unsigned char Version3Interface::getRequestFrameId()
{
    std::lock_guard<std::mutex> lock(m_requestFrameIdMutex);
    return m_requestFrameId;
}

// ---- receive path ---------------------------------------------------------

bool Version3Interface::validCheckSum(const std::vector<unsigned char>& bytes, unsigned char checksum)
{
    // 8-bit wrapping sum, matching generateMessage. For example, 0xF0 and 0x20 add to 0x110, which
    // stores as 0x10.
    unsigned char sum = 0;
    for (const unsigned char byte : bytes)
    {
        sum = static_cast<unsigned char>(sum + byte);
    }
    return sum == checksum;
}

// Decodes one chunk from the medium. Bytes before the first 0x02 are dropped, and after it each
// 0x10 marks the next byte as XORed with 0x20, so 10 23 becomes 03. The unescaped frame keeps its
// leading 0x02 and trailing end byte for dispatch. Every exception is caught here so none reaches
// the medium's reader.
void Version3Interface::handleIncomingMessage(const std::vector<unsigned char>& bytes)
{
    try
    {
        if (traceOn())
        {
            SCO_LOG(Component, TRACE) << prefix() << "handleIncomingMessage(): received message: "
                                      << ByteArrayConversionHelperFunctions::hexToString(
                                             std::string(bytes.begin(), bytes.end()));
        }
        // Set before any check, so even a chunk that fails to decode counts as a sign of life for
        // ping.
        m_messageReceivedSincePing = true;
        std::vector<unsigned char> frame;
        bool escaped = false;
        bool started = false;
        for (const unsigned char byte : bytes)
        {
            if (!started)
            {
                if (byte != 0x02)
                {
                    continue;
                }
                started = true;
                frame.push_back(byte);
                continue;
            }
            // An escape byte as the last byte of the chunk is dropped, since no byte follows to
            // unescape.
            if (escaped)
            {
                frame.push_back(static_cast<unsigned char>(byte ^ 0x20));
                escaped = false;
            }
            else if (byte == 0x10)
            {
                escaped = true;
            }
            else
            {
                frame.push_back(byte);
            }
        }
        // Frames below MinMessageSize are dropped unanswered, and no request is woken.
        if (frame.size() < MinMessageSize)
        {
            SCO_LOG(Component, WARNING) << prefix()
                                        << "handleIncomingMessage(): Incoming message consists of to few bytes ("
                                        << frame.size() << ") versus minimum required amount: " << MinMessageSize;
            return;
        }
        dispatch(frame);
    }
    catch (const std::out_of_range& e)
    {
        SCO_LOG(Component, WARNING) << prefix()
                                    << "handleIncomingMessage(): out of range exception while parsing data. "
                                       "Description: "
                                    << e.what();
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << prefix() << "handleIncomingMessage(): unexpected exception: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(Component, ERROR) << prefix() << "handleIncomingMessage(): unexpected exception";
    }
}

// The unescaped frame has byte 0 as 0x02, byte 1 the frame id, byte 2 the message id, then
// payload, then the checksum second to last and the end byte last. The checksum covers frame id,
// message id and payload.
void Version3Interface::dispatch(const std::vector<unsigned char>& frame)
{
    const unsigned char messageId = frame.at(2);
    MessagePtr prototype;
    MessageType type = MT_reply;
    const auto reply = m_replyPrototypes.find(messageId);
    if (reply != m_replyPrototypes.end())
    {
        prototype = reply->second;
    }
    else
    {
        const auto notification = m_notificationPrototypes.find(messageId);
        if (notification == m_notificationPrototypes.end())
        {
            // Two hex digits and the terminator.
            char hex[3];
            std::snprintf(hex, sizeof(hex), "%02x", messageId);
            SCO_LOG(Component, WARNING) << prefix()
                                        << "handleIncomingMessage(): Incoming message has unsupported message id: "
                                        << hex;
            return;
        }
        prototype = notification->second;
        type = MT_notification;
    }
    const unsigned char frameId = frame.at(1);
    const unsigned char checksum = frame.at(frame.size() - 2);
    const std::vector<unsigned char> checked(frame.begin() + 1, frame.end() - 2);
    const std::string description =
        Version3Defs::getMessageIdTypeDescription(static_cast<Version3Defs::MessageIdType>(messageId));
    // A bad checksum counts as a failed result: a waiting request retransmits, and a notification
    // is answered with a nak.
    if (!validCheckSum(checked, checksum))
    {
        unsigned char sum = 0;
        for (const unsigned char byte : checked)
        {
            sum = static_cast<unsigned char>(sum + byte);
        }
        SCO_LOG(Component, WARNING) << prefix() << "handleIncomingMessage(): Incoming datas checksum value: "
                                    << static_cast<int>(checksum) << " is not equal to the calculated checksum: "
                                    << static_cast<int>(sum);
        handleParsedMessage(false, type, frameId);
        return;
    }
    // A nak always counts as a failed reply, whatever its frame id.
    if (messageId == Version3Defs::nak)
    {
        SCO_LOG(Component, WARNING) << prefix() << "handleIncomingMessage(): Parsed NAK reply message with frameId: "
                                    << static_cast<int>(frameId);
        handleParsedMessage(false, MT_reply, frameId);
        return;
    }
    const unsigned char current = getRequestFrameId();
    // A reply for another frame id, such as one arriving late for a given-up request, is delivered
    // as a failure. The waiting request then retransmits instead of waiting out its timeout.
    // Notifications skip this check.
    if (type == MT_reply && frameId != current)
    {
        SCO_LOG(Component, WARNING) << prefix()
                                    << "handleIncomingMessage(): Failed to parse reply message with message description: "
                                    << description << ", since frame id: " << static_cast<int>(frameId)
                                    << " doesn't match current request frameId: " << static_cast<int>(current);
        handleReplyMessage(false);
        return;
    }
    const std::vector<unsigned char> payload(frame.begin() + 3, frame.end() - 2);
    try
    {
        // Parsers read with at(), so a short payload lands in the catch below and is answered like
        // a bad checksum.
        prototype->parse(payload);
    }
    catch (const std::out_of_range&)
    {
        SCO_LOG(Component, WARNING) << prefix() << "handleIncomingMessage(): Failed to parse message with message "
                                    << "description: " << description << ", frame id: " << static_cast<int>(frameId)
                                    << " due to invalid message data";
        handleParsedMessage(false, type, frameId);
        return;
    }
    if (type == MT_reply)
    {
        // The id moves on and the result reaches the waiting request in one
        // step: a request whose wait ends meanwhile sees both or neither, and
        // never retransmits under the next request's id.
        const std::string logPrefix = traceOn() ? prefix() : std::string();
        std::lock_guard<std::mutex> lock(m_requestReplySync->m_mutex);
        if (!advanceRequestFrameIdFrom(frameId))
        {
            return; // the request was given up while this reply was parsed
        }
        SCO_LOG(Component, TRACE) << logPrefix << "handleReplyMessage(): Notify request handler about successfully "
                                  << "parsed reply";
        deliverReply(true);
        return;
    }
    advanceRequestFrameIdFrom(frameId);
    // A parsed notification is acknowledged with an ack carrying its own frame id.
    handleParsedMessage(true, type, frameId);
}

} // namespace sco
} // namespace zarn
