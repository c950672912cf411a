/*
 * Sends the proxy's unsolicited reports to the POS: article events, abuse and error alerts, and
 * manual selection and weight confirmation requests. It also reports learning and calibration
 * results and remote operator actions. Each report is an XmlMessage whose fields or values are
 * downgraded for older API versions, and outgoing barcodes pass through
 * getBarcodeWithHandledCheckDigit. While tunnel processing is HALTED,
 * sendTunnelArticleRelatedMessage and allowIncomingArticleRelatedMessage hold article-related
 * messages in FIFOs guarded by m_articleRelatedMessageMutex. tunnelProcessingStatusChange records
 * the state and, on the first RUNNING after a halt, sends the held outgoing messages and replays
 * the held incoming ones.
 */
#include <sstream>

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibPOSInterface/Source/IoController.h"
#include "LibPOSInterface/Source/MessageProxy.h"
#include "LibUtilities/Source/Barcode.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

#define PROXY_LOG(level) SCO_LOG("MessageProxy", level)

namespace zarn {
namespace sco {
namespace pos {

namespace {

XmlMessage messageOf(const std::string& type)
{
    XmlMessage message;
    message.setType(type);
    return message;
}

// Read on each call, so every check sees the current highest API version.
float version()
{
    return XmlMessage::getHighestAPIVersion();
}

const char* okText(bool ok)
{
    return ok ? "OK" : "NOK";
}

} // namespace

// Normalizes barcodes before they leave. A barcode that is not weight-priced passes unchanged. A
// weight-priced one gets its check digit zeroed when m_skipCheckDigitForVariableBarcodes is set,
// and recalculated otherwise.
std::string MessageProxy::getBarcodeWithHandledCheckDigit(const std::string& barcode) const
{
    if (!Barcode::isWeightPriced(barcode, false))
    {
        return barcode;
    }
    if (m_skipCheckDigitForVariableBarcodes)
    {
        SCO_LOG("SCOCommands", DEBUG) << "Set check digit to 0 for variable fielded barcode: " << peerLogText(barcode)
                                      << " before sending it away";
        return Barcode::stripCheckDigitOnVariableBarcode(barcode);
    }
    SCO_LOG("SCOCommands", DEBUG) << "Calculate check digit for variable fielded barcode: " << peerLogText(barcode)
                                  << " before sending it away";
    return Barcode::calculateCheckDigit(barcode);
}

void MessageProxy::articleIdentified(const std::string& barcode, int count)
{
    XmlMessage message = messageOf("Article Identified");
    message.setParameter(std::string("article_barcode"), getBarcodeWithHandledCheckDigit(barcode));
    message.setParameter(std::string("count"), count);
    sendTunnelArticleRelatedMessage(message);
}

// modifier_barcode needs API 3.3 and weight needs 5.0. A negative weight is never sent.
void MessageProxy::articleHandled(const std::string& barcode, const std::string& modifierBarcode, const int& weight)
{
    XmlMessage message = messageOf("Article handled");
    message.setParameter(std::string("article_barcode"), getBarcodeWithHandledCheckDigit(barcode));
    if (version() >= 3.3f)
    {
        message.setParameter(std::string("modifier_barcode"), modifierBarcode);
    }
    if (version() >= 5.0f && weight >= 0)
    {
        message.setParameter(std::string("weight"), weight);
    }
    sendTunnelArticleRelatedMessage(message);
}

void MessageProxy::articleReminderTimeout(const std::string& barcode)
{
    XmlMessage message = messageOf("Article reminder");
    message.setParameter(std::string("article_barcode"), getBarcodeWithHandledCheckDigit(barcode));
    // Sent directly, so it is not held while tunnel processing is halted, unlike the article
    // reports that use sendTunnelArticleRelatedMessage.
    send(message);
}

void MessageProxy::articleNotHandledTimeout(const std::string& barcode)
{
    XmlMessage message = messageOf("Article not handled timeout");
    message.setParameter(std::string("article_barcode"), getBarcodeWithHandledCheckDigit(barcode));
    sendTunnelArticleRelatedMessage(message);
}

// Sends an Abuse alert and sets m_abuseActive, which makes remoteAcceptWeight refuse while it
// stays set.
void MessageProxy::abuse(AbuseType type)
{
    XmlMessage message = messageOf("Abuse alert");
    // Indexed by the enum's integer value, so the order must match AbuseType. Index 0 is unused.
    static const char* const names[] = {nullptr, "UFO", "UCL", "JAM", "CNT", "INC", "TBA", "FULL",
                                        "CFT", "IST", "INV", "MANTB", "MISSTB", "TWC", "IB"};
    const int value = static_cast<int>(type);
    // An out-of-range value is logged, and the alert still goes out without abuse_type.
    if (value < 1 || value > 14)
    {
        PROXY_LOG(ERROR) << "Wrong abuse type: " << value;
    }
    else
    {
        std::string text = names[value];
        // FULL, CFT and IST are sent as JAM before API 3.9.
        if ((type == AbuseType::FULL || type == AbuseType::CFT || type == AbuseType::IST) && version() < 3.9f)
        {
            PROXY_LOG(DEBUG) << "Abuse " << text << " translated to JAM since API version < 3.9";
            text = "JAM";
        }
        else if (type == AbuseType::TWC)
        {
            // From 5.0 TWC is sent as it is. Below 5.0 only the Pay state has an equivalent, INC.
            const SessionStateType state = m_flowLogicControl->getSessionState(true);
            if (version() < 5.0f)
            {
                if (state != SessionStateType::PAY)
                {
                    PROXY_LOG(WARNING) << "There is no valid abuse type outside session state Pay that Abuse TWC can be "
                                          "translated to, send resume down to FlowLogic";
                    m_flowLogicControl->resume();
                    // Before 5.0, outside Pay, no alert is sent and m_abuseActive stays unchanged.
                    // Flow logic is resumed instead.
                    return;
                }
                PROXY_LOG(DEBUG) << "Abuse TWC translated to INC since API version < 5.0 and session state is Pay";
                text = "INC";
            }
        }
        else if (type == AbuseType::IB && version() < 5.1f)
        {
            // IB is sent as MISSTB before 5.1.
            PROXY_LOG(DEBUG) << "Abuse IB (Identification Block) translated to MISSTB since API version < 5.1";
            text = "MISSTB";
        }
        message.setParameter(std::string("abuse_type"), text);
    }
    m_abuseActive = true;
    send(message);
}

void MessageProxy::error(ErrorType type)
{
    XmlMessage message = messageOf("Error");
    // Uses the same table scheme as abuse: values 1 to 5 name the error_id, and anything else is
    // logged while the Error still goes out without error_id.
    static const char* const names[] = {nullptr, "SCAN", "TOUCH", "AWAY", "INC", "OVERLOAD"};
    const int value = static_cast<int>(type);
    if (value < 1 || value > 5)
    {
        PROXY_LOG(ERROR) << "Wrong error type: " << value;
    }
    else
    {
        message.setParameter(std::string("error_id"), std::string(names[value]));
    }
    send(message);
}

void MessageProxy::plainReport(const std::string& type)
{
    XmlMessage message = messageOf(type);
    send(message);
}

void MessageProxy::initiation(const std::string& type)
{
    // Dropped entirely below API 3.6.
    if (version() >= 3.6f)
    {
        plainReport(type);
    }
}

void MessageProxy::manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>& options,
                                         bool attendant, const std::string& url, URLType urlType,
                                         const std::string& videoStreamUrl)
{
    XmlMessage message = messageOf("Manual selection needed");
    message.setParameter(std::string("selection_type"), std::string(attendant ? "ATTENDANT" : "CUSTOMER"));
    // From 5.0 the page is given as url and url_type. Older versions get only the video stream
    // URL.
    if (version() >= 5.0f)
    {
        message.setParameter(std::string("url"), url);
        message.setParameter(std::string("url_type"), static_cast<int>(urlType));
    }
    else
    {
        message.setParameter(std::string("url_video_stream"), videoStreamUrl);
    }
    // Ratings follow the order of options: the first option is rated 1, the third 3.
    int rating = 1;
    for (const FlowLogicTypes::ManualSelectionOptionType& option : options)
    {
        boost::property_tree::ptree& node = message.setNode("article_info");
        message.setParameterAtNode("rating", rating++, node);
        message.setParameterAtNode("article_barcode", getBarcodeWithHandledCheckDigit(option.barcode), node);
        message.setParameterAtNode("count", static_cast<int>(option.count), node);
        message.setParameterAtNode("thumbnail", option.thumbnail, node);
    }
    sendTunnelArticleRelatedMessage(message);
}

void MessageProxy::manualWeightPriceConfirmation(const std::string& barcode, const std::string& thumbnail,
                                                 const std::string& url, URLType urlType,
                                                 const std::string& videoStreamUrl)
{
    XmlMessage message = messageOf("Manual weight price confirmation");
    message.setParameter(std::string("article_barcode"), getBarcodeWithHandledCheckDigit(barcode));
    message.setParameter(std::string("thumbnail"), thumbnail);
    if (version() >= 5.0f)
    {
        message.setParameter(std::string("url"), url);
        message.setParameter(std::string("url_type"), static_cast<int>(urlType));
    }
    else
    {
        message.setParameter(std::string("url_video_stream"), videoStreamUrl);
    }
    sendTunnelArticleRelatedMessage(message);
}

void MessageProxy::attendantWeightVerification(const std::string& barcode, int weight, int storedWeight)
{
    // Sent only on system type "VN", and only here is the flag set that remoteAcceptWeight
    // requires.
    if (m_systemType != "VN")
    {
        return;
    }
    XmlMessage message = messageOf("Attendant weight verification");
    message.setParameter(std::string("article_barcode"), getBarcodeWithHandledCheckDigit(barcode));
    message.setParameter(std::string("weight"), weight);
    message.setParameter(std::string("stored_weight"), storedWeight);
    m_attendantWeightVerificationActive = true;
    sendTunnelArticleRelatedMessage(message);
}

void MessageProxy::learned(const LearnedParameters_t& p)
{
    XmlMessage message = messageOf("Learned");
    message.setParameter(std::string("result"), std::string(okText(p.result)));
    message.setParameter(std::string("article_barcode"), getBarcodeWithHandledCheckDigit(p.articleBarcode));
    message.setParameter(std::string("count"), p.count);
    message.setParameter(std::string("nir"), std::string(okText(p.nir)));
    message.setParameter(std::string("vis"), std::string(okText(p.vis)));
    message.setParameter(std::string("weight"), p.weight);
    message.setParameter(std::string("picture"), p.picture);
    message.setParameter(std::string("light_curtain"), std::string(okText(p.lightCurtain)));
    message.setParameter(std::string("tunnel_barcode"), p.tunnelBarcode);
    send(message);
}

void MessageProxy::calibrated(const CalibratedParameters_t& p)
{
    XmlMessage message = messageOf("Calibrated");
    message.setParameter(std::string("result"), std::string(okText(p.result)));
    message.setParameter(std::string("picture"), p.picture);
    message.setParameter(std::string("calibration_picture"), p.calibrationPicture);
    message.setParameter(std::string("mandatory_scans_remaining"), p.mandatoryScansRemaining);
    const std::pair<const char*, float> values[] = {{"angle", p.angle},        {"red_low", p.redLow},
                                                    {"red_high", p.redHigh},    {"green_low", p.greenLow},
                                                    {"green_high", p.greenHigh}, {"blue_low", p.blueLow},
                                                    {"blue_high", p.blueHigh}};
    for (const auto& value : values)
    {
        std::ostringstream text;
        // Formatted with the stream's default of six significant digits, so 12.345678 goes out as
        // "12.3457".
        text << static_cast<double>(value.second);
        message.setParameter(std::string(value.first), text.str());
    }
    send(message);
}

void MessageProxy::dividerArmMoved()
{
    plainReport("Arm moved");
}

void MessageProxy::HWButtonPressed(int button)
{
    XmlMessage message = messageOf("HW button pressed");
    // Only buttons 1 and 2 have names. Any other value sends "unknown".
    message.setParameter(std::string("light_tower_io_port"),
                         std::string(button == 1 ? "BUTTON1" : button == 2 ? "BUTTON2" : "unknown"));
    send(message);
}

void MessageProxy::remoteAgeAccepted(const std::string& operatorId, int ageLevel, int verificationType)
{
    // Flow logic learns of the accepted age before the report is built, whatever the API version.
    if (m_flowLogicControl)
    {
        m_flowLogicControl->ageAccepted(ageLevel);
    }
    XmlMessage message = messageOf("Remote age accepted");
    if (version() >= 3.1f)
    {
        message.setParameter(std::string("operator_id"), operatorId);
    }
    if (version() >= 3.5f)
    {
        message.setParameter(std::string("age_level"), ageLevel);
        static const char* const types[] = {"ID", "KNOWN", "APPEARANCE", "OTHER"};
        std::string text;
        // Values 0 to 3 map to ID, KNOWN, APPEARANCE and OTHER. Anything else is logged and sent
        // as an empty verification_type.
        if (verificationType >= 0 && verificationType <= 3)
        {
            text = types[verificationType];
        }
        else
        {
            PROXY_LOG(ERROR) << "Unknown Age Verification Type: " << verificationType;
        }
        message.setParameter(std::string("verification_type"), text);
    }
    send(message);
}

void MessageProxy::remoteResume(const std::string& operatorId)
{
    XmlMessage message = messageOf("Remote resume");
    message.setParameter(std::string("operator_id"), operatorId);
    send(message);
}

// Forwards the operator's weight decision only while attendant weight verification is active and
// abuse is not. Otherwise it returns false and sends nothing, and when both apply the abuse is the
// logged reason.
bool MessageProxy::remoteAcceptWeight(const std::string& operatorId, const std::string& barcode,
                                      const std::string& weightAccepted)
{
    const char* reason = nullptr;
    if (m_abuseActive)
    {
        reason = "Abuse is active.";
    }
    else if (!m_attendantWeightVerificationActive)
    {
        reason = "Attendant weight verification is not active.";
    }
    if (reason != nullptr)
    {
        PROXY_LOG(INFO) << "Received remote request to accept weight, but we are not at a state where it should be "
                           "done. Reason: "
                        << reason;
        return false;
    }
    XmlMessage message = messageOf("Remote accept weight");
    message.setParameter(std::string("operator_id"), operatorId);
    message.setParameter(std::string("article_barcode"), getBarcodeWithHandledCheckDigit(barcode));
    message.setParameter(std::string("weight_accepted"), weightAccepted);
    send(message);
    return true;
}

void MessageProxy::articleCanceled()
{
    plainReport("Article canceled");
}

// Article path: held while tunnel processing is halted, in a FIFO of its own.
void MessageProxy::sendTunnelArticleRelatedMessage(XmlMessage& message)
{
    // The lock makes the state check and the queueing one step with respect to
    // tunnelProcessingStatusChange, so no message is queued after the held ones were flushed.
    std::lock_guard<std::mutex> lock(m_articleRelatedMessageMutex);
    if (m_tunnelProcessingState != HWControllerObserverInterface::HALTED)
    {
        send(message);
        return;
    }
    // At kMaxHeldMessages the newest message is dropped, and the held ones keep their order.
    if (m_pendingOutgoing.size() >= kMaxHeldMessages)
    {
        PROXY_LOG(WARNING) << "Outgoing article related message dropped, " << kMaxHeldMessages
                           << " already held: " << message.getType();
        return;
    }
    PROXY_LOG(DEBUG) << "Saving pending outgoing article related message: " << message.getType();
    m_pendingOutgoing.push_back(message);
}

// Returns true when the caller should handle the request now. False means it was held (result ACK)
// or refused because the hold queue is full (result NAK).
bool MessageProxy::allowIncomingArticleRelatedMessage(const XmlMessage& message,
                                                      IoControllerServer::Receiver::Result& result)
{
    std::lock_guard<std::mutex> lock(m_articleRelatedMessageMutex);
    if (m_tunnelProcessingState != HWControllerObserverInterface::HALTED)
    {
        return true;
    }
    if (m_pendingIncoming.size() >= kMaxHeldMessages)
    {
        PROXY_LOG(WARNING) << "Incoming article related message refused, " << kMaxHeldMessages
                           << " already held: " << message.getType();
        result = IoControllerServer::Receiver::RESULT_NAK;
        return false;
    }
    PROXY_LOG(DEBUG) << "Saving incoming article related message: " << message.getType();
    m_pendingIncoming.push_back(message);
    // The POS is acknowledged now, before the request runs at replay.
    result = IoControllerServer::Receiver::RESULT_ACK;
    return false;
}

void MessageProxy::tunnelProcessingStatusChange(HWControllerObserverInterface::TunnelProcessingType state)
{
    // No new request is dispatched between the release and the replay: the
    // held ones go first.
    std::lock_guard<std::mutex> dispatchLock(m_dispatchMutex);
    std::deque<XmlMessage> incoming;
    {
        std::lock_guard<std::mutex> lock(m_articleRelatedMessageMutex);
        const int32_t previous = m_tunnelProcessingState;
        // The state changes under the article lock, so senders and receivers see either the old
        // state or the new one together with its queue handling.
        m_tunnelProcessingState = state;
        if (state == HWControllerObserverInterface::PAUSED)
        {
            // Paused only notifies the POS, from API 3.7 on, and holds nothing, since holding
            // applies only in HALTED.
            if (version() >= 3.7f)
            {
                XmlMessage message = messageOf("Tunnel processing paused");
                send(message);
            }
            return;
        }
        if (state == HWControllerObserverInterface::HALTED)
        {
            // The halt is remembered until the next RUNNING, so HALTED, then PAUSED, then RUNNING
            // still flushes.
            m_haltedSinceRunning = true;
            return;
        }
        // Any other state, or RUNNING with no halt before it, leaves the queues alone.
        if (state != HWControllerObserverInterface::RUNNING || !m_haltedSinceRunning)
        {
            (void)previous;
            return;
        }
        m_haltedSinceRunning = false;
        // Outgoing messages are sent in FIFO order while the lock is still held, so a new article
        // report cannot overtake them.
        while (!m_pendingOutgoing.empty())
        {
            PROXY_LOG(DEBUG) << "Send pending outgoing message: " << m_pendingOutgoing.front().getType();
            send(m_pendingOutgoing.front());
            m_pendingOutgoing.pop_front();
        }
        // Incoming messages are taken out so they can be replayed after the article lock is
        // released. Their handlers can then take that lock again without blocking on it.
        incoming.swap(m_pendingIncoming);
    }
    // The POS had its ack at hold time: the result only goes to the log.
    for (const XmlMessage& message : incoming)
    {
        // Replayed in arrival order while m_dispatchMutex is still held.
        const IoControllerServer::Receiver::Result result = m_receiver.replayHeld(message);
        PROXY_LOG(DEBUG) << "Pending incoming message " << message.getType()
                         << (result == IoControllerServer::Receiver::RESULT_ACK ? " handled successfully"
                                                                                 : " NOT handled successfully");
    }
}

} // namespace pos
} // namespace sco
} // namespace zarn
