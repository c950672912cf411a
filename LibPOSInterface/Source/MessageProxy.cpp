/*
 * Sits between the POS message server and the station's controls. Commands from the POS go to the
 * flow logic control and, when one is set, to the Halvek control. Status reports go back as XML
 * messages through the IoController's gated send. Every control pointer starts null; init fails
 * unless the ones required for the system type are set, then reads two extended-function switches
 * and starts a worker thread that runs the io_service. sessionState reads the occupied, KVD-ready,
 * blocked and tunnel values stored by the setters, and stop ends the worker and drains pending
 * write-backs.
 */
#include "LibPOSInterface/Source/MessageProxy.h"

#include "LibAttendInterface/Source/AttendControlInterface.h"
#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibInterfaces/Source/SystemMonitorControlInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibPOSInterface/Source/IoController.h"
#include "LibUtilities/Source/Barcode.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

#define PROXY_LOG(level) SCO_LOG("MessageProxy", level)

namespace zarn {
namespace sco {
namespace pos {

namespace {

// Weight-priced barcodes have their check digit recalculated; every other barcode passes through
// unchanged.
std::string normalise(const std::string& barcode)
{
    return Barcode::isWeightPriced(barcode, false) ? Barcode::calculateCheckDigit(barcode) : barcode;
}

// Matching is exact and case-sensitive, so "min" or an empty string gives NONE.
StaticWeightToleranceType toleranceOf(const std::string& text)
{
    if (text == "MIN")
    {
        return StaticWeightToleranceType::MIN;
    }
    if (text == "MID")
    {
        return StaticWeightToleranceType::MID;
    }
    if (text == "MAX")
    {
        return StaticWeightToleranceType::MAX;
    }
    return StaticWeightToleranceType::NONE;
}

} // namespace

// Only the IoController is bound here. The work object keeps io_service::run from returning while
// the queue is empty. KVD readiness starts true, so occupied is reported false until something
// says otherwise.
MessageProxy::MessageProxy(IoController& ioController)
    : m_skipCheckDigitForVariableBarcodes(false)
    , m_weight(0)
    , m_occupied(false)
    , m_kvdReady(true)
    , m_systemBlocked(false)
    , m_tunnelProcessingState(HWControllerObserverInterface::PAUSED)
    , m_receiver(*this)
    , m_ioController(ioController)
    , m_flowLogicControl(nullptr)
    , m_systemMonitorControl(nullptr)
    , m_scale(nullptr)
    , m_weightDatabaseControl(nullptr)
    , m_lightCurtain(nullptr)
    , m_controlBoardControl(nullptr)
    , m_lightTowerControl(nullptr)
    , m_halvekControl(nullptr)
    , m_tormelControl(nullptr)
    , m_articleDatabaseControl(nullptr)
    , m_configuration(nullptr)
    , m_scoStatistics(nullptr)
    , m_tormelActiveConf(false)
    , m_scoControlledLightTowerConf(false)
    , m_abuseActive(false)
    , m_attendantWeightVerificationActive(false)
    , m_work(new boost::asio::io_service::work(m_ioService))
    , m_photoSensorsStatus(0)
    , m_clock([] { return std::chrono::steady_clock::now(); })
    , m_replyInterval(1000)
    , m_portSwitchPause(250)
    , m_writeBacks(std::make_shared<WriteBacks>())
{
}

MessageProxy::~MessageProxy()
{
    // Any exception from stop is swallowed, because letting it leave a destructor would terminate
    // the program.
    try
    {
        stop();
    }
    catch (...)
    {
    }
}

// Can be called more than once: each call re-reads the settings, but the worker thread starts only
// when none is running.
bool MessageProxy::init(const std::string& systemType, bool skipCheckDigitForVariableBarcodes)
{
    m_systemType = systemType;
    m_deviceLines.clear(); // a new pass opens the configured lines
    m_skipCheckDigitForVariableBarcodes = skipCheckDigitForVariableBarcodes;
    // The flow logic control is required for every system type, so it is checked first and its
    // absence is logged separately.
    if (m_flowLogicControl == nullptr)
    {
        PROXY_LOG(ERROR) << "Flow logic control interface not correctly initialized";
        return false;
    }
    // VELDRIN needs only the configuration; every other system type also needs the scale and the
    // weight database control.
    const bool complete = systemType == "VELDRIN"
                              ? m_configuration != nullptr
                              : (m_scale != nullptr && m_weightDatabaseControl != nullptr && m_configuration != nullptr);
    if (!complete)
    {
        PROXY_LOG(ERROR) << "Interfaces not correctly initialized";
        return false;
    }
    // Both switches are read as integers with a default of 0, so a missing key leaves the feature
    // off.
    m_tormelActiveConf = m_configuration->getValue(ConfigurationKey("EXTENDED_FUNCTION", "TORMEL"), 0) != 0;
    m_scoControlledLightTowerConf =
        m_configuration->getValue(ConfigurationKey("EXTENDED_FUNCTION", "SCO_CONTROLLED_LIGHT_TOWER"), 0) != 0;
    PROXY_LOG(DEBUG) << "m_tormelActiveConf = " << (m_tormelActiveConf ? 1 : 0);
    PROXY_LOG(DEBUG) << "m_scoControlledLightTowerConf = " << (m_scoControlledLightTowerConf ? 1 : 0);
    if (!m_workerThread.joinable())
    {
        // A missing work guard means stop ran before. The service must be restarted, because a
        // stopped io_service returns from run at once.
        if (!m_work)
        {
            m_ioService.restart();
            m_work.reset(new boost::asio::io_service::work(m_ioService));
        }
        m_workerThread = boost::thread(&MessageProxy::workerThread, this);
    }
    return true;
}

void MessageProxy::stop()
{
    // Dropping the work guard lets run return once the queue empties, and stop then ends it at
    // once even with handlers still queued.
    m_work.reset();
    m_ioService.stop();
    if (m_workerThread.joinable())
    {
        // The interrupt takes effect only at a boost interruption point inside a handler; join
        // waits for the thread either way.
        m_workerThread.interrupt();
        m_workerThread.join();
    }
    // Drained after the join, so the worker can no longer add a write-back while draining.
    drainWriteBacks();
}

void MessageProxy::workerThread()
{
    PROXY_LOG(TRACE) << "Worker service thread started";
    // A handler's exception is logged and the queue goes on with the next one.
    for (;;)
    {
        try
        {
            // A normal return from run ends the loop. boost::thread_interrupted is caught before
            // std::exception, so an interrupt from stop ends the thread instead of re-entering
            // run.
            m_ioService.run();
            break;
        }
        catch (const boost::thread_interrupted&)
        {
            PROXY_LOG(TRACE) << "MessageProxy worker thread was stopped";
            return;
        }
        catch (const std::exception& e)
        {
            PROXY_LOG(ERROR) << "Unexpected exception caught in MessageProxy worker thread: " << e.what();
        }
        catch (...)
        {
            PROXY_LOG(ERROR) << "Unexpected exception caught in MessageProxy worker thread: unknown";
        }
    }
    PROXY_LOG(TRACE) << "MessageProxy worker thread was stopped";
}

void MessageProxy::send(XmlMessage& message)
{
    // Goes through the IoController's gated send, so while output is blocked every report built
    // here is dropped.
    m_ioController.send(message);
}

void MessageProxy::notifySensorState(int sensorId, int state)
{
    // Ids outside 0..31 are ignored, since each id is one bit of the 32-bit status word.
    if (sensorId < 0 || sensorId >= 32)
    {
        return;
    }
    const uint32_t bit = 1u << sensorId;
    // State 0 sets the sensor's bit and any other state clears it. For example, sensorId 3 with
    // state 0 ORs in 8.
    if (state == 0)
    {
        m_photoSensorsStatus |= bit;
    }
    else
    {
        m_photoSensorsStatus &= ~bit;
    }
}

void MessageProxy::kvdReady(bool ready)
{
    PROXY_LOG(TRACE) << "Received kvdReady(" << (ready ? "true" : "false") << ")";
    // Only stored here; it takes effect in the occupied flag of the next session-state reply.
    m_kvdReady = ready;
}

void MessageProxy::notifyFirmwareVersion(const std::string& name, const std::string& version)
{
    // Empty names or versions are not stored, and a repeated name replaces the earlier version.
    if (name.empty() || version.empty())
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_firmwareVersionsMutex);
    m_firmwareVersions[name] = version;
}

std::map<std::string, std::string> MessageProxy::getFirmwareVersions() const
{
    // Returns a copy taken under the lock, so callers read it without holding the mutex.
    std::lock_guard<std::mutex> lock(m_firmwareVersionsMutex);
    return m_firmwareVersions;
}

void MessageProxy::reportMode(ModeType mode)
{
    std::string text;
    switch (mode)
    {
    case ModeType::SCO: text = "SCO"; break;
    case ModeType::CASHIER: text = "CASHIER"; break;
    case ModeType::LEARNING: text = "LEARNING"; break;
    case ModeType::MANUAL_CALIBRATION: text = "MANUAL_CALIBRATION"; break;
    // Any mode without a case is logged and stored as UNKNOWN.
    default: text = "UNKNOWN"; break;
    }
    PROXY_LOG(DEBUG) << "New Mode: " << text;
    ExtendedErrorInfoLoggerSingleton()->setCurrentMode(text);
}

namespace {

// Returns nullptr for a value with no case, so each caller picks its own fallback:
// reportSessionState stores UNKNOWN, and sessionState omits the state parameter.
const char* stateText(SessionStateType state)
{
    switch (state)
    {
    case SessionStateType::INITIATION: return "INITIATION";
    case SessionStateType::CLOSED: return "CLOSED";
    case SessionStateType::OPEN: return "OPEN";
    case SessionStateType::PAY: return "PAY";
    case SessionStateType::ERROR: return "ERROR";
    case SessionStateType::ABUSE: return "ABUSE";
    case SessionStateType::AUTO_CALIBRATING: return "AUTO_CALIBRATING";
    case SessionStateType::LOAD: return "LOAD";
    case SessionStateType::UNLOAD: return "UNLOAD";
    case SessionStateType::PAYFAIL: return "PAYFAIL";
    }
    return nullptr;
}

} // namespace

void MessageProxy::reportSessionState(SessionStateType state)
{
    const char* text = stateText(state);
    const std::string stored = text ? text : "UNKNOWN";
    PROXY_LOG(DEBUG) << "New SessionState: " << stored;
    ExtendedErrorInfoLoggerSingleton()->setCurrentState(stored);
}

void MessageProxy::weightSecurityLevel(SecurityLevelParametersType parameters)
{
    // Built and sent at once on the calling thread, not posted to the worker.
    XmlMessage message;
    message.setType(message.getWeightSecurityLevelMessage());
    message.setParameter(std::string("security_level"), static_cast<int>(parameters.level));
    // The flag goes out as the text true or false rather than as a bool parameter.
    message.setParameter(std::string("total_weight_check"), std::string(parameters.totalWeightCheck ? "true" : "false"));
    message.setParameter(std::string("random_check_percentage"), parameters.randomCheckPercentage);
    message.setParameter(std::string("random_check_level"), parameters.randomCheckLevel);
    send(message);
}

void MessageProxy::notifyStatusChange(const std::string& name, const HardwareStatus& status, bool blocked)
{
    XmlMessage message;
    message.setType(message.getSystemStatusMessage());
    message.setParameter(message.getStatusDetailsParameter(), name + ": " + status.m_text);
    // The status type indexes this table, so types 0 to 5 must keep this order. Any other type is
    // logged and the id is left out, but the message is still sent.
    static const char* const ids[] = {"OK", "COMM", "POWER", "SAFETY", "SENSOR", "OFF"};
    if (status.m_type >= 0 && status.m_type <= 5)
    {
        message.setParameter(message.getStatusIdParameter(), std::string(ids[status.m_type]));
    }
    else
    {
        PROXY_LOG(ERROR) << "Wrong system status type: " << status.m_type;
    }
    // The blocked parameter is added only from API version 3.3.
    if (XmlMessage::getHighestAPIVersion() >= 3.3f)
    {
        message.setParameter(message.getSystemBlockedParameter(), blocked);
    }
    send(message);
}

void MessageProxy::reportAllSystemStatus()
{
    // Without a system monitor the request is dropped silently.
    if (m_systemMonitorControl == nullptr)
    {
        return;
    }
    PROXY_LOG(INFO) << "Request to send all system status";
    m_systemMonitorControl->reportAllSystemStatus();
}

bool MessageProxy::getDeviceIsOk(const std::string& name)
{
    if (m_systemMonitorControl == nullptr)
    {
        PROXY_LOG(ERROR) << "Failed to get HW Status for " << name << ", use default NOK";
        return false;
    }
    // Names match by substring, and the first matching entry decides. For example, asking for
    // "Scale" is answered by the first device name containing it, in the order getAllSystemStatus
    // returns them.
    for (const auto& entry : m_systemMonitorControl->getAllSystemStatus())
    {
        PROXY_LOG(TRACE) << "Check device if " << entry.first << " contains " << name;
        if (entry.first.find(name) != std::string::npos)
        {
            const bool ok = entry.second.m_type == HardwareStatusType::OK;
            PROXY_LOG(TRACE) << "Status for " << entry.first << " is " << (ok ? "OK" : "NOK");
            return ok;
        }
    }
    // A name that matches no device counts as not OK.
    PROXY_LOG(ERROR) << "Failed to get HW Status for " << name << ", use default NOK";
    return false;
}

void MessageProxy::sessionState(const RefIdElement& refId)
{
    // Mode and state are read once and also reported to the error-info logger, so the reply and
    // the logger agree.
    const ModeType mode = m_flowLogicControl->getMode();
    const SessionStateType state = m_flowLogicControl->getSessionState(false);
    reportMode(mode);
    reportSessionState(state);
    const float version = XmlMessage::getHighestAPIVersion();
    XmlMessage message;
    message.setType(message.getSessionStateMessage());
    // Any mode not matched below is sent as SCO.
    std::string modeText = "SCO";
    if (mode == ModeType::LEARNING)
    {
        modeText = "LEARNING";
    }
    else if (mode == ModeType::MANUAL_CALIBRATION)
    {
        modeText = "MANUAL_CALIBRATION";
    }
    else if (mode == ModeType::CASHIER)
    {
        modeText = "CASHIER";
    }
    message.setParameter(std::string("mode"), modeText);
    const char* text = stateText(state);
    // Below API version 3.6, INITIATION is sent as CLOSED. A state that stateText cannot map
    // leaves the state parameter out.
    if (state == SessionStateType::INITIATION && version < 3.6f)
    {
        text = "CLOSED";
    }
    if (text)
    {
        message.setParameter(message.getStateParameter(), std::string(text));
    }
    // The station counts as occupied when the flow logic said so or when the customer display's
    // link is not ready.
    message.setParameter(std::string("occupied"), m_occupied || !m_kvdReady);
    if (version >= 3.5f)
    {
        message.setParameter(message.getSystemBlockedParameter(), static_cast<bool>(m_systemBlocked));
    }
    // Tunnel processing is reported only for system type VN. From 4.0, HALTED is sent by name.
    // Otherwise, from 3.7, the state indexes the names, so RUNNING, PAUSED and PAUSING must keep
    // values 0 to 2; for example, on 3.9 a HALTED state takes the index path instead.
    if (m_systemType == "VN")
    {
        const int32_t tunnel = m_tunnelProcessingState;
        if (version >= 4.0f && tunnel == HWControllerObserverInterface::HALTED)
        {
            message.setParameter(std::string("tunnel_processing"), std::string("HALTED"));
        }
        else if (version >= 3.7f)
        {
            static const char* const names[] = {"RUNNING", "PAUSED", "PAUSING"};
            if (tunnel >= 0 && tunnel <= 2)
            {
                message.setParameter(std::string("tunnel_processing"), std::string(names[tunnel]));
            }
            else
            {
                PROXY_LOG(WARNING) << "Unknown tunnel processing state set in MessageProxy: " << tunnel;
            }
        }
    }
    if (version >= 3.8f)
    {
        // The request's reference id is echoed only from API version 3.8.
        message.setRefId(refId);
    }
    send(message);
}

void MessageProxy::getExtendedErrorInformation(int messageId)
{
    // The error code and description come from the stored record, and each of the record's indexed
    // values becomes its own opt node holding that index and value.
    const boost::shared_ptr<const ExtendedErrorInfo> record =
        ExtendedErrorInfoLoggerSingleton()->getExtendedErrorInfo(messageId);
    XmlMessage message;
    message.setType(message.getExtendedErrorInformationMessage());
    message.setParameter(message.getMessageIdParameter(), messageId);
    message.setParameter(message.getErrorCodeParameter(), static_cast<int>(record->m_errorCode));
    message.setParameter(message.getDescriptionParameter(), record->m_description.str());
    for (const ExtendedErrorInfo::IndexedValue_t& item : *record)
    {
        boost::property_tree::ptree& node = message.setNode(message.getOptParameter());
        message.setParameterAtNode(message.getIndexParameter(), static_cast<int>(item.first), node);
        message.setParameterAtNode(message.getValueParameter(), item.second, node);
    }
    send(message);
}

bool MessageProxy::startSession(const std::string& receipt)
{
    // The Halvek control is told only after the flow logic accepts, and only when one is set. The
    // flow logic's answer is returned either way, and the session and cashier requests below
    // follow the same pattern.
    const bool accepted = m_flowLogicControl->startSessionRequest(receipt);
    if (accepted && m_halvekControl)
    {
        m_halvekControl->startSession(receipt);
    }
    return accepted;
}

bool MessageProxy::paySession()
{
    const bool accepted = m_flowLogicControl->paySessionRequest();
    if (accepted && m_halvekControl)
    {
        m_halvekControl->paySession();
    }
    return accepted;
}

bool MessageProxy::abortPaySession()
{
    const bool accepted = m_flowLogicControl->abortPaySessionRequest();
    if (accepted && m_halvekControl)
    {
        m_halvekControl->abortPaySession();
    }
    return accepted;
}

bool MessageProxy::endSession(int payMethod)
{
    const bool accepted = m_flowLogicControl->endSessionRequest();
    if (accepted && m_halvekControl)
    {
        // The POS's pay method number is cast straight to the attend interface's enum, so it must
        // match that enum's values.
        m_halvekControl->endSession(static_cast<AttendControlInterface::PayMethodType>(payMethod));
    }
    return accepted;
}

bool MessageProxy::cashierEnter()
{
    const bool accepted = m_flowLogicControl->cashierEnterRequest();
    if (accepted && m_halvekControl)
    {
        m_halvekControl->cashierEnter();
    }
    return accepted;
}

bool MessageProxy::cashierEnd()
{
    const bool accepted = m_flowLogicControl->cashierEndRequest();
    if (accepted && m_halvekControl)
    {
        m_halvekControl->cashierEnd();
    }
    return accepted;
}

bool MessageProxy::learningEnter(const std::string& barcode, const std::string& learningType, int count)
{
    return m_flowLogicControl->learningEnterRequest(normalise(barcode), learningType, count);
}

bool MessageProxy::learningEnd() { return m_flowLogicControl->learningEndRequest(); }
bool MessageProxy::manualCalibrationEnter() { return m_flowLogicControl->manualCalibrationEnterRequest(); }
bool MessageProxy::resetManualCalibration() { return m_flowLogicControl->resetManualCalibrationRequest(); }
bool MessageProxy::manualCalibrationEnd() { return m_flowLogicControl->manualCalibrationEndRequest(); }
bool MessageProxy::infeedBeltPause() { return m_flowLogicControl->infeedBeltPause(); }
bool MessageProxy::infeedBeltContinue() { return m_flowLogicControl->infeedBeltContinue(); }
bool MessageProxy::nonBarcoded() { return m_flowLogicControl->nonBarcoded(); }
bool MessageProxy::abortNonBarcoded() { return m_flowLogicControl->abortNonBarcoded(); }
bool MessageProxy::pauseTunnelProcessing(bool clear) { return m_flowLogicControl->pauseTunnelProcessing(clear); }
bool MessageProxy::startTunnelProcessing() { return m_flowLogicControl->startTunnelProcessing(); }

// Unlike the session requests, the Halvek control is resumed first and whether or not the flow
// logic accepts; only acceptance clears the abuse flag.
bool MessageProxy::resume()
{
    if (m_halvekControl)
    {
        m_halvekControl->resumeAttend();
    }
    const bool accepted = m_flowLogicControl->resume();
    if (accepted)
    {
        m_abuseActive = false;
    }
    return accepted;
}

bool MessageProxy::abort()
{
    if (m_halvekControl)
    {
        m_halvekControl->abortAttend();
    }
    const bool accepted = m_flowLogicControl->abort();
    if (accepted)
    {
        // An accepted abort also ends any attendant weight verification.
        m_attendantWeightVerificationActive = false;
    }
    return accepted;
}

bool MessageProxy::invalidArticle(const std::string& barcode)
{
    return m_flowLogicControl->invalidArticle(normalise(barcode));
}

// The barcode is normalised before it is handed on, and the count is passed unchanged, even when
// it is 0.
bool MessageProxy::articleSelected(const std::string& barcode, unsigned count)
{
    return m_flowLogicControl->articleSelected(normalise(barcode), count);
}

bool MessageProxy::weightPricedArticleConfirmed(const std::string& barcode, unsigned count)
{
    return m_flowLogicControl->weightPricedArticleConfirmed(normalise(barcode), count);
}

bool MessageProxy::attendantWeightAccepted()
{
    // From API version 5.0, accepting the weight is handled as a plain abort, which also clears
    // the verification flag.
    if (XmlMessage::getHighestAPIVersion() >= 5.0f)
    {
        PROXY_LOG(TRACE) << "API version 5.0 or above. Only perform abort.";
        return abort();
    }
    // Called with an empty string. On refusal, neither the Halvek control nor the verification
    // flag is touched.
    if (!m_flowLogicControl->attendantWeightAccepted(""))
    {
        return false;
    }
    if (m_halvekControl)
    {
        m_halvekControl->attendantWeightAccepted();
    }
    m_attendantWeightVerificationActive = false;
    return true;
}

bool MessageProxy::validArticle(const std::string& barcode, bool weightSuppression, bool weightPriced, int weight,
                                const std::string& articleName, const std::string& tolerance, bool age, bool bypass,
                                unsigned count, bool lowWeight, bool accept, unsigned ageLevel, bool attention,
                                const std::vector<WeightRangeMinMax>& ranges)
{
    // A count of 0 is treated as 1 for both receivers.
    if (count == 0)
    {
        count = 1;
    }
    const std::string code = normalise(barcode);
    if (m_halvekControl)
    {
        // The Halvek control receives the tolerance as text and no weight-priced flag. The flow
        // logic receives the tolerance mapped through toleranceOf.
        m_halvekControl->validArticle(code, weightSuppression, weight, articleName, tolerance, age, bypass, count,
                                      lowWeight, accept, ageLevel, attention, ranges);
    }
    return m_flowLogicControl->validArticle(code, weightSuppression, weightPriced, weight, articleName,
                                            toleranceOf(tolerance), age, bypass, count, lowWeight, accept, ageLevel,
                                            attention, ranges);
}

void MessageProxy::clearStoredWeightRequests()
{
    // Cleared under m_storedWeightRequestMutex, so anyone else holding that mutex sees the counter
    // either before or after the clear.
    std::lock_guard<std::mutex> lock(m_storedWeightRequestMutex);
    PROXY_LOG(TRACE) << "Clear m_currentStoredWeightRequestCounter";
    m_currentStoredWeightRequestCounter.clear();
}

void MessageProxy::systemRestart()
{
    // The flow logic is told to restart before the link is prepared for shutdown.
    m_flowLogicControl->systemRestart();
    m_ioController.prepareForShutdown();
    // Prepared but never restarted would leave the POS with a deaf link.
    m_ioController.raiseRestartSignal();
}

} // namespace pos
} // namespace sco
} // namespace zarn
