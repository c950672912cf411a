/*
 * Routes each incoming XML request to a handler chosen by its message type and returns the reply
 * result to the IO controller. MessageProxy::Receiver::operator() holds the proxy's dispatch
 * mutex, clears stale nak records and calls dispatch. dispatch first lets the proxy hold back
 * article-related messages. It then tries the session table, the device table, the
 * set-highest-API-version message and the list of types relayed to the Tormel pay control, and
 * otherwise naks with CLOSE. Handlers read message parameters, call the proxy, flow logic, attend
 * and pay interfaces, and return ACK, NAK, RELAYED or a coded nak. replayHeld runs a message
 * through the same dispatch but drops any nak records that run adds.
 */
#include <functional>
#include <set>
#include <sstream>
#include <unordered_map>

#include <boost/shared_ptr.hpp>

#include "LibAttendInterface/Source/AttendControlInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibInterfaces/Source/POSInterfaceObserverInterface.h"
#include "LibInterfaces/Source/ScoStatisticsInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibPOSInterface/Source/IoController.h"
#include "LibPOSInterface/Source/MessageProxy.h"
#include "LibPOSInterface/Source/ReceiverSupport.h"
#include "LibPayInterface/Source/PayControlInterface.h"
#include "LibUtilities/Source/ControlCharacter.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

// Every log line from this file is tagged "MessageProxy", including those from the handlers in the
// anonymous namespace that are not members of MessageProxy.
#define RECEIVER_LOG(level) SCO_LOG("MessageProxy", level)

namespace zarn {
namespace sco {
namespace pos {

namespace {

using namespace receiver;

// Applies the version in api_version, which defaults to 1.8 when the parameter is absent. On
// success the IO controller is marked as having received the message and flow logic gets the
// version. When Tormel is active, the same message is also forwarded to pay; a missing pay
// interface skips only the forward, not the ACK. On refusal, a 200 nak carries the parameter name,
// its raw text or "N/A", and the message type.
Result setHighestApiVersion(Context& c, PayControlInterface* pay)
{
    const float version = c.message.getOptionalFloatParameter("api_version", 1.8f);
    Result result = NAK;
    if (XmlMessage::setHighestAPIVersion(version))
    {
        RECEIVER_LOG(INFO) << "API version set to " << version;
        c.proxy.getIoController().setHighestAPIVersionMessageReceived(true);
        c.flow->setHighestAPIVersion(version);
        if (c.proxy.isTormelActive())
        {
            RECEIVER_LOG(INFO) << "Send API version " << version << " to GANTREL";
            if (pay)
            {
                pay->relayMessage(c.message);
            }
        }
        result = ACK;
    }
    else
    {
        nakWith(200, "Nak due to non supported interface version parameter",
                {{1, "api_version"}, {2, c.message.getOptionalStringParameter("api_version", "N/A")},
                 {3, c.message.getType()}});
        RECEIVER_LOG(ERROR) << "Requested API version (" << version << ") doesn't exists";
    }
    // System status is reported whether the version was accepted or refused, so the peer gets a
    // fresh status after this message either way.
    c.proxy.reportAllSystemStatus();
    return result;
}

// Forwards a pay-side message unchanged to the Tormel pay control. Tormel being inactive in
// configuration gives a 204 nak. A null pay interface gives a plain NAK without a code. Otherwise
// a true return from relayMessage gives RELAYED and a false one gives NAK.
Result relay(Context& c, PayControlInterface* pay)
{
    if (!c.proxy.isTormelActive())
    {
        RECEIVER_LOG(WARNING) << "GANTREL message received and Tormel is not active";
        return nakWith(204, "Nak due to tormel functionality not activated in configuration file");
    }
    RECEIVER_LOG(TRACE) << "GANTREL message received";
    if (pay == nullptr)
    {
        return NAK;
    }
    return pay->relayMessage(c.message) ? RELAYED : NAK;
}

Result validArticle(Context& c)
{
    const XmlMessage& m = c.message;
    const std::string barcode = m.getStringParameter("article_barcode");
    const bool weightSuppression = m.getBoolParameter("weight_suppression");
    const bool weightPriced = m.getBoolParameter("weight_priced");
    // weight is read only for weight-priced articles; otherwise 0 is passed and no weight
    // parameter is read.
    const int weight = weightPriced ? m.getIntParameter("weight") : 0;
    const float version = m.getVersionFloat();
    // Stored weight requests are cleared before any version check, so even a message that is then
    // nakked for its version drops them.
    c.proxy.clearStoredWeightRequests();
    // Version 1.8 carries only the barcode and weight fields. The rest are fixed: no name,
    // tolerance "Not specified", count 1, age level 0 and no weight ranges.
    if (version == 1.8f)
    {
        return ackIf(c.proxy.validArticle(barcode, weightSuppression, weightPriced, weight, "", "Not specified", false,
                                          false, 1, false, false, 0, false, {}));
    }
    // Any other version below 3.0, such as 2.0, is refused with a 200 nak naming
    // interface_version, the version text and the message type.
    if (version < 3.0f)
    {
        return nakWith(200, "Nak due to non supported message version",
                       {{1, "interface_version"}, {2, m.getVersion()}, {3, m.getType()}});
    }
    const std::string name = m.getStringParameter("article_name");
    const bool age = m.getBoolParameter("age");
    const bool bypass = m.getBoolParameter("bypass");
    // A tolerance is read only when the article is weight priced.
    const std::string tolerance = weightPriced ? m.getStringParameter("weight_tolerance") : "Not Specified";
    // count defaults to 1 when absent.
    const int count = m.getOptionalIntParameter("count", 1);
    bool lowWeight = false;
    bool accept = false;
    if (version >= 3.1f)
    {
        lowWeight = m.getOptionalBoolParameter("low_weight", "false");
        accept = m.getOptionalBoolParameter("accept", "false");
    }
    int ageLevel = 0;
    bool attention = false;
    if (version >= 3.3f)
    {
        // From 3.3 on, age_level is read as a required parameter while attention stays optional.
        ageLevel = m.getIntParameter("age_level");
        attention = m.getOptionalBoolParameter("attention", "false");
    }
    std::vector<WeightRangeMinMax> ranges;
    std::ostringstream rangeText;
    if (version >= 5.0f)
    {
        // Reads weight_range nodes by index until getNodeValid reports no node at that index; with
        // none present the vector stays empty. rangeText only gathers the values for the trace log
        // below.
        for (int i = 0; m.getNodeValid(i, "weight_range"); ++i)
        {
            WeightRangeMinMax range;
            range.min = m.getIntParameterAtNode(i, "weight_range", "min");
            range.max = m.getIntParameterAtNode(i, "weight_range", "max");
            ranges.push_back(range);
            rangeText << " min: " << range.min << " max: " << range.max;
        }
    }
    RECEIVER_LOG(TRACE) << "Ready for valid article call version(" << version << "): " << peerLogText(barcode) << " "
                        << weightSuppression << " " << weightPriced << " " << weight << " " << peerLogText(name) << " "
                        << tolerance << " " << age << " " << bypass << " " << count << " " << lowWeight << " "
                        << accept << " " << ageLevel << " " << attention << rangeText.str();
    return ackIf(c.proxy.validArticle(barcode, weightSuppression, weightPriced, weight, name, tolerance, age, bypass,
                                      static_cast<unsigned>(count), lowWeight, accept,
                                      static_cast<unsigned>(ageLevel), attention, ranges));
}

// Handles both Sign on and Sign off; the only difference is the flag passed on. The request is
// accepted only when stateIn reports the session CLOSED. Observers, the statistics interface, flow
// logic and attend are then told in that order, each optional interface being skipped when absent,
// and the result is ACK even if none were present.
Result signOnOff(Context& c, bool on)
{
    if (!stateIn(c.flow, {SessionStateType::CLOSED}))
    {
        return NAK;
    }
    for (POSInterfaceObserverInterface* observer : c.proxy.getPOSInterfaceObservers())
    {
        observer->notifySignedOn(on);
    }
    if (ScoStatisticsInterface* statistics = c.proxy.getScoStatisticsInterface())
    {
        statistics->notifySignedOn(on);
    }
    if (c.flow)
    {
        c.flow->signedOn(on);
    }
    if (c.attend)
    {
        on ? c.attend->signOn() : c.attend->signOff();
    }
    return ACK;
}

// Flow logic decides here. A missing flow or a refusal from help(on) gives NAK and attend is not
// told. Attend hears help or help end only after flow logic accepted.
Result helpOnOff(Context& c, bool on)
{
    if (c.flow == nullptr || !c.flow->help(on))
    {
        return NAK;
    }
    if (c.attend)
    {
        on ? c.attend->help() : c.attend->helpEnd();
    }
    return ACK;
}

// Maps message type names to their handlers. The table is a function-local static, built once on
// first use. It is consulted before the device table, so a type listed here wins over the same
// name there.
const std::unordered_map<std::string, Handler>& sessionHandlers()
{
    static const std::unordered_map<std::string, Handler> handlers = {
        {"Cashier enter", [](Context& c) { return ackIf(c.proxy.cashierEnter()); }},
        {"Cashier end", [](Context& c) { return ackIf(c.proxy.cashierEnd()); }},
        {"Start session",
         [](Context& c) {
             // The version text is compared exactly. "1.8" starts without a receipt id, "3.0"
             // reads receipt_id, and every other version, for instance "3.1", is nakked.
             const std::string& version = c.message.getVersion();
             if (version == "1.8")
             {
                 return ackIf(c.proxy.startSession(""));
             }
             if (version == "3.0")
             {
                 const std::string receipt = c.message.getStringParameter("receipt_id");
                 // The receipt id must be valid UTF-8 without control characters; otherwise a 200
                 // nak names receipt_id and the message type.
                 if (!isValidUtf8(receipt) || hasControlCharacterInUtf8(receipt))
                 {
                     return nakWith(200, "Nak due to non supported receipt id parameter",
                                    {{1, "receipt_id"}, {3, c.message.getType()}});
                 }
                 return ackIf(c.proxy.startSession(receipt));
             }
             return nakWith(200, "Nak due to non supported message version",
                            {{1, "interface_version"}, {2, version}, {3, c.message.getType()}});
         }},
        {"Start session with pack direction", [](Context&) { return NAK; }},
        {"Valid article", validArticle},
        {"Cancel valid article",
         [](Context& c) {
             // Refused with code 203 on system type "VN". Elsewhere it is ACKed even when no flow
             // logic is attached to act on it.
             if (c.proxy.getSystemType() == "VN")
             {
                 return nakWith(203, "Nak due to message not valid for Varnet");
             }
             const std::string barcode = c.message.getStringParameter("article_barcode");
             if (c.flow)
             {
                 c.flow->cancelValidArticle(barcode);
             }
             return ACK;
         }},
        {"Non barcoded", [](Context& c) { return ackIf(c.proxy.nonBarcoded()); }},
        {"Abort non barcoded", [](Context& c) { return ackIf(c.proxy.abortNonBarcoded()); }},
        {"Pay session", [](Context& c) { return ackIf(c.proxy.paySession()); }},
        {"Abort pay session", [](Context& c) { return ackIf(c.proxy.abortPaySession()); }},
        {"End session",
         [](Context& c) {
             // Version 1.8 ends the session with no pay method. Version 3.0 needs pay_method to be
             // exactly CARD, CASH, STORE or CANCEL; any other value, including a lowercase
             // spelling, gets a 200 nak.
             const std::string& version = c.message.getVersion();
             if (version == "1.8")
             {
                 return ackIf(c.proxy.endSession(AttendControlInterface::NONE));
             }
             if (version != "3.0")
             {
                 return nakWith(200, "Nak due to non supported message version",
                                {{1, "interface_version"}, {2, version}, {3, c.message.getType()}});
             }
             const std::string method = c.message.getStringParameter("pay_method");
             static const std::unordered_map<std::string, int> methods = {
                 {"CARD", AttendControlInterface::CARD},
                 {"CASH", AttendControlInterface::CASH},
                 {"STORE", AttendControlInterface::STORE},
                 {"CANCEL", AttendControlInterface::CANCEL}};
             const auto found = methods.find(method);
             if (found == methods.end())
             {
                 return nakWith(200, "Nak due to non supported pay method",
                                {{1, "pay_method"}, {2, method}, {3, c.message.getType()}});
             }
             return ackIf(c.proxy.endSession(found->second));
         }},
        {"Get session state",
         [](Context& c) {
             // The session state reply is produced by the proxy, with the request id wrapped in
             // RefIdElement; this handler ACKs regardless.
             c.proxy.sessionState(RefIdElement(c.message.getId()));
             return ACK;
         }},
        {"Resume", [](Context& c) { return ackIf(c.proxy.resume()); }},
        {"Get extended error information",
         [](Context& c) {
             // The proxy answers with the extended error information for the given message_id
             // itself; this handler ACKs regardless.
             c.proxy.getExtendedErrorInformation(c.message.getIntParameter("message_id"));
             return ACK;
         }},
        {"Set weight security level",
         [](Context& c) {
             // All four parameters are read from the message before flow logic sees them.
             SecurityLevelParametersType parameters;
             parameters.randomCheckLevel = c.message.getIntParameter("random_check_level");
             parameters.randomCheckPercentage = c.message.getIntParameter("random_check_percentage");
             parameters.totalWeightCheck = c.message.getBoolParameter("total_weight_check");
             parameters.level = c.message.getIntParameter("security_level");
             return ackIf(c.flow->setWeightSecurityLevel(parameters, true));
         }},
        {"Get weight security level",
         [](Context& c) {
             // Defaults are filled in first. Any field that flow logic leaves untouched is
             // reported as level 6, random check level 6, 0 percent and no total weight check.
             SecurityLevelParametersType parameters;
             parameters.level = 6;
             parameters.totalWeightCheck = false;
             parameters.randomCheckPercentage = 0;
             parameters.randomCheckLevel = 6;
             c.flow->getWeightSecurityLevel(parameters);
             MessageProxy* proxy = &c.proxy;
             // The reply is posted to the io service with a copy of the parameters, so it is not
             // sent from inside this dispatch call.
             c.proxy.getIO_service()->post([proxy, parameters] { proxy->weightSecurityLevel(parameters); });
             return ACK;
         }},
        {"Sign on", [](Context& c) { return signOnOff(c, true); }},
        {"Sign off", [](Context& c) { return signOnOff(c, false); }},
        {"Help", [](Context& c) { return helpOnOff(c, true); }},
        {"Help end", [](Context& c) { return helpOnOff(c, false); }},
        {"Age accepted",
         [](Context& c) {
             // Age acceptance is taken only in the OPEN or PAY state, and only if flow logic
             // accepts it. Attend is told afterwards.
             if (!stateIn(c.flow, {SessionStateType::OPEN, SessionStateType::PAY}))
             {
                 return NAK;
             }
             if (c.flow == nullptr || !c.flow->ageAccepted(-1))
             {
                 return NAK;
             }
             if (c.attend)
             {
                 c.attend->ageAccepted();
             }
             return ACK;
         }},
        {"Remove article",
         [](Context& c) {
             // Removal is accepted only in the OPEN state. Attend, flow logic, observers and
             // statistics are then told in that order, and the result is ACK whichever of them are
             // present.
             if (!stateIn(c.flow, {SessionStateType::OPEN}))
             {
                 return NAK;
             }
             const std::string barcode = c.message.getStringParameter("article_barcode");
             if (c.attend)
             {
                 c.attend->removeArticle(barcode);
             }
             if (c.flow)
             {
                 c.flow->removeArticle(barcode);
             }
             for (POSInterfaceObserverInterface* observer : c.proxy.getPOSInterfaceObservers())
             {
                 observer->notifyRemoveArticle(barcode);
             }
             if (ScoStatisticsInterface* statistics = c.proxy.getScoStatisticsInterface())
             {
                 statistics->notifyRemoveArticle(barcode);
             }
             return ACK;
         }},
        {"Invalid article",
         [](Context& c) { return ackIf(c.proxy.invalidArticle(c.message.getStringParameter("article_barcode"))); }},
        {"Article selected",
         [](Context& c) {
             // count is required here, unlike in Learning enter, where it defaults to 1.
             const int count = c.message.getIntParameter("count");
             return ackIf(c.proxy.articleSelected(c.message.getStringParameter("article_barcode"),
                                                  static_cast<unsigned>(count)));
         }},
        {"Weight priced article confirmed",
         [](Context& c) {
             const int count = c.message.getIntParameter("count");
             return ackIf(c.proxy.weightPricedArticleConfirmed(c.message.getStringParameter("article_barcode"),
                                                               static_cast<unsigned>(count)));
         }},
        {"Attendant weight accepted", [](Context& c) { return ackIf(c.proxy.attendantWeightAccepted()); }},
        {"Abort", [](Context& c) { return ackIf(c.proxy.abort()); }},
        {"Learning enter",
         [](Context& c) {
             // count defaults to 1 and learning_type to "-" when absent; the barcode is read as
             // required.
             const int count = c.message.getOptionalIntParameter("count", 1);
             const std::string type = c.message.getOptionalStringParameter("learning_type", "-");
             return ackIf(c.proxy.learningEnter(c.message.getStringParameter("article_barcode"), type, count));
         }},
        {"Learning end", [](Context& c) { return ackIf(c.proxy.learningEnd()); }},
        {"Manual calibration enter", [](Context& c) { return ackIf(c.proxy.manualCalibrationEnter()); }},
        {"Reset manual calibration", [](Context& c) { return ackIf(c.proxy.resetManualCalibration()); }},
        {"Manual calibration end", [](Context& c) { return ackIf(c.proxy.manualCalibrationEnd()); }},
        {"System restart",
         [](Context& c) {
             // The restart is posted to the io service, so systemRestart does not run inside this
             // dispatch call and the handler can return ACK.
             MessageProxy* proxy = &c.proxy;
             c.proxy.getIO_service()->post([proxy] { proxy->systemRestart(); });
             return ACK;
         }},
        {"Pause tunnel processing",
         [](Context& c) {
             // clear_tunnel is honoured only for version "4.0", where it defaults to true; every
             // other version always clears.
             const bool clear = c.message.getVersion() == "4.0"
                                    ? c.message.getOptionalBoolParameter("clear_tunnel", "true")
                                    : true;
             return ackIf(c.proxy.pauseTunnelProcessing(clear));
         }},
        {"Start tunnel processing", [](Context& c) { return ackIf(c.proxy.startTunnelProcessing()); }},
        {"Infeed belt pause", [](Context& c) { return ackIf(c.proxy.infeedBeltPause()); }},
        {"Infeed belt continue", [](Context& c) { return ackIf(c.proxy.infeedBeltContinue()); }},
        {"POS status",
         [](Context& c) {
             // status must be exactly OK, WARN or CRITICAL; anything else is logged and nakked.
             // status_details and status_id are read only when attend is present.
             const std::string status = c.message.getStringParameter("status");
             static const std::unordered_map<std::string, AttendControlInterface::PosStatusType> types = {
                 {"OK", AttendControlInterface::OK},
                 {"WARN", AttendControlInterface::WARN},
                 {"CRITICAL", AttendControlInterface::CRITICAL}};
             const auto found = types.find(status);
             if (found == types.end())
             {
                 RECEIVER_LOG(ERROR) << "Incorrect status parameter: " << peerLogText(status);
                 return nakWith(200, "Nak due to non supported status parameter",
                                {{1, "status"}, {2, status}, {3, c.message.getType()}});
             }
             if (c.attend)
             {
                 const std::string details = c.message.getStringParameter("status_details");
                 const std::string id = c.message.getStringParameter("status_id");
                 c.attend->posStatus(id, found->second, details);
             }
             return ACK;
         }},
    };
    return handlers;
}

// Pay-side message types that this receiver does not handle itself but forwards through relay.
// They are matched by a linear scan after both handler tables and the set-version message, so a
// name also present in a table is never relayed.
const std::vector<std::string>& relayedTypes()
{
    static const std::vector<std::string> types = {
        "Start cash payment", "Start cash dispense", "Set transaction amount total", "Get transaction amounts",
        "Get transaction details", "Get cash inventory", "Get cash handler status", "Get currencies",
        "Start cash load", "Manual load", "Start cash unload", "Manual unload", "Drop box unloaded",
        "Cancel cash operation", "Stop cash operation", "Cash failure resume", "Get event log",
        "Get pay system info", "Get pay state", "Administrator control", "Configure"};
    return types;
}

} // namespace

// Entry point for each received message. Holding m_dispatchMutex for the whole call keeps calls of
// this operator from overlapping. Any exception from parsing or handling becomes a 200 nak naming
// the message type, and the result then stays CLOSE.
IoControllerServer::Receiver::Result MessageProxy::Receiver::operator()(const XmlMessage& message)
{
    std::lock_guard<std::mutex> lock(m_proxy.m_dispatchMutex);
    ExtendedErrorInfoLogger* store = ExtendedErrorInfoLoggerSingleton();
    // A record left by a module that refused nothing must not explain this nak.
    const std::size_t stale = store->discardPendingExtendedErrorInfo(kNakCategory);
    if (stale > 0)
    {
        RECEIVER_LOG(DEBUG) << "Discarded " << stale << " stale nak record(s)";
    }
    Result result = CLOSE;
    try
    {
        result = dispatch(message);
    }
    catch (...)
    {
        const std::string& type = message.getType();
        nakWith(200, "Nak due to undefined parameter parsing error", {{3, type}});
        RECEIVER_LOG(ERROR) << "Exception handling input for message: " << type;
    }
    if (result == CLOSE)
    {
        // No reply goes out: the record answers for the request's own id.
        store->addMessageIdToPendingExtendedErrorInfo(kNakCategory, message.getId());
    }
    return result;
}

// Runs a message through dispatch without taking the dispatch mutex and without the stale-record
// cleanup of operator(). Nak records added during this run are counted and removed afterwards. For
// example, with 2 pending before and 3 after, the newest 1 is discarded. A CLOSE result here gets
// no message id attached.
IoControllerServer::Receiver::Result MessageProxy::Receiver::replayHeld(const XmlMessage& message)
{
    ExtendedErrorInfoLogger* store = ExtendedErrorInfoLoggerSingleton();
    const std::size_t before = store->pendingAddedCount(kNakCategory);
    Result result = CLOSE;
    try
    {
        result = dispatch(message);
    }
    catch (...)
    {
        nakWith(200, "Nak due to undefined parameter parsing error", {{3, message.getType()}});
        RECEIVER_LOG(ERROR) << "Exception handling held input for message: " << message.getType();
    }
    store->discardNewestPendingExtendedErrorInfo(kNakCategory, store->pendingAddedCount(kNakCategory) - before);
    return result;
}

// Selects the handler by message type. Article-related types first pass the proxy's gate. When the
// gate refuses, the value left in held is returned (ACK unless the proxy changed it) and no
// handler runs. Otherwise the session table, the device table, the set-highest-API-version message
// and the relayed types are tried in that order.
IoControllerServer::Receiver::Result MessageProxy::Receiver::dispatch(const XmlMessage& message)
{
    const std::string& type = message.getType();
    static const std::set<std::string> articleTypes = {"Valid article",
                                                       "Invalid article",
                                                       "Article selected",
                                                       "Weight priced article confirmed",
                                                       "Attendant weight accepted",
                                                       "Abort"};
    if (articleTypes.count(type) != 0)
    {
        Result held = ACK;
        if (!m_proxy.allowIncomingArticleRelatedMessage(message, held))
        {
            return held;
        }
    }
    // Handlers receive the proxy, the message, and the proxy's flow logic and Halvek control
    // pointers through this context.
    Context context{m_proxy, message, m_proxy.m_flowLogicControl, m_proxy.m_halvekControl};
    const auto& handlers = sessionHandlers();
    const auto found = handlers.find(type);
    if (found != handlers.end())
    {
        return found->second(context);
    }
    const auto& devices = deviceHandlers();
    const auto device = devices.find(type);
    if (device != devices.end())
    {
        return device->second(context);
    }
    if (type == message.getSetHighestAPIVersionMessage())
    {
        // The Tormel control is passed as the pay interface, both here and for relayed types.
        return setHighestApiVersion(context, m_proxy.m_tormelControl);
    }
    for (const std::string& relayed : relayedTypes())
    {
        if (type == relayed)
        {
            return relay(context, m_proxy.m_tormelControl);
        }
    }
    // An unknown type gets a 200 nak and CLOSE, which makes operator() attach the request id to
    // the pending nak record.
    nakWith(200, "Nak due to non supported message type", {{3, type}});
    RECEIVER_LOG(ERROR) << "No support for incoming message: " << type;
    return CLOSE;
}

// On disconnect the highest-API-version-received flag is cleared, so a new connection starts
// without it until setHighestApiVersion succeeds again. A connect changes nothing.
void MessageProxy::Receiver::notifyConnection(bool connected)
{
    RECEIVER_LOG(TRACE) << "Notify socket connection. isConnected=" << (connected ? 1 : 0);
    if (!connected)
    {
        m_proxy.m_ioController.setHighestAPIVersionMessageReceived(false);
    }
}

} // namespace pos
} // namespace sco
} // namespace zarn
