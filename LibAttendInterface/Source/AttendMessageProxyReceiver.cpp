/*
 * Decodes the attendant server's messages by type, and by version where a type has several
 * layouts. It passes each decision to the registered observers or to the flow logic, and returns 0
 * or 1 as the answer for the connection. handle() reads only the parameters each type needs.
 * operator() wraps it so that any exception, such as the one a null flow logic raises, is answered
 * with 1.
 */
#include "LibAttendInterface/Source/AttendMessageProxy.h"

#include <stdexcept>

#include "LibAttendInterface/Source/AttendObserverInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace attend {

namespace {

const char* const kComponent = "MessageProxy";
// Operator id used when a message has no operator_id parameter.
const std::string kDefaultOperator("0");

// Logs the type and version and returns 1, so an unsupported version is answered like a refused
// message.
int versionError(const pos::XmlMessage& message)
{
    SCO_LOG(kComponent, ERROR) << "Unknown message version, " << peerLogText(message.getVersion())
                               << ", received from Ostrum : " << message.getType();
    return 1;
}

// Matches exact, case-sensitive text. Anything else becomes OTHER, including the "Unknown" default
// used when the parameter is absent: "id" also yields OTHER.
AttendObserverInterface::VerificationType verificationType(const std::string& text)
{
    if (text == "ID")
    {
        return AttendObserverInterface::ID;
    }
    if (text == "KNOWN")
    {
        return AttendObserverInterface::KNOWN;
    }
    if (text == "APPEARANCE")
    {
        return AttendObserverInterface::APPEARANCE;
    }
    return AttendObserverInterface::OTHER;
}

// A null flow logic becomes a std::runtime_error rather than a null dereference. operator()
// catches it and answers 1.
FlowLogicControlInterface& flowLogic(FlowLogicControlInterface* flow)
{
    if (flow == nullptr)
    {
        throw std::runtime_error("no flow logic");
    }
    return *flow;
}

} // namespace

AttendMessageProxy::Receiver::Receiver(AttendMessageProxy& proxy) : m_proxy(proxy)
{
    SCO_LOG("AttendMessageProxy::Receiver", DEBUG) << "Constructor";
}

AttendMessageProxy::Receiver::~Receiver()
{
    try
    {
        SCO_LOG("AttendMessageProxy::Receiver", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

// Every exception from handle() is logged and turned into the refusal answer 1.
int AttendMessageProxy::Receiver::operator()(const pos::XmlMessage& message)
{
    try
    {
        return handle(message);
    }
    catch (...)
    {
        SCO_LOG(kComponent, ERROR) << "Exception handling input";
        return 1;
    }
}

int AttendMessageProxy::Receiver::handle(const pos::XmlMessage& message)
{
    const std::string& type = message.getType();
    const std::string& version = message.getVersion();
    // A reference to the proxy's vector, read here without a lock. Observers are called in the
    // order they were added.
    const std::vector<AttendObserverInterface*>& observers = m_proxy.m_observers;

    if (type == "Remote age accepted")
    {
        // Version 3.0 carries no operator, so each observer gets an empty id, level 0 and OTHER.
        if (version == "3.0")
        {
            for (AttendObserverInterface* observer : observers)
            {
                observer->remoteAcceptedAge("", 0, AttendObserverInterface::OTHER);
            }
            return 0;
        }
        if (version == "3.1")
        {
            for (AttendObserverInterface* observer : observers)
            {
                observer->remoteAcceptedAge(message.getOptionalStringParameter("operator_id", kDefaultOperator), 0,
                                            AttendObserverInterface::OTHER);
            }
            return 0;
        }
        // Version 3.5 adds the verification type and the age level, which is logged and passed as
        // read.
        if (version == "3.5")
        {
            const AttendObserverInterface::VerificationType verification =
                verificationType(message.getOptionalStringParameter("verification_type", "Unknown"));
            const int ageLevel = message.getIntParameter("age_level");
            SCO_LOG(kComponent, DEBUG) << "Remote age acceptance. Level=" << ageLevel
                                       << " Type=" << static_cast<int>(verification);
            for (AttendObserverInterface* observer : observers)
            {
                observer->remoteAcceptedAge(message.getOptionalStringParameter("operator_id", kDefaultOperator),
                                            message.getIntParameter("age_level"), verification);
            }
            return 0;
        }
        return versionError(message);
    }
    // Every observer is asked, even after one refuses, and the answer is 0 only if all return
    // true: true, false, true gives 1. With no observers no parameter is read and the answer is 0.
    if (type == "Remote accept weight")
    {
        bool accepted = true;
        for (AttendObserverInterface* observer : observers)
        {
            const std::string weightAccepted = message.getStringParameter("weight_accepted");
            const std::string barcode = message.getStringParameter("article_barcode");
            const std::string operatorId = message.getOptionalStringParameter("operator_id", kDefaultOperator);
            const bool result = observer->remoteAcceptWeight(operatorId, barcode, weightAccepted);
            accepted = result && accepted;
        }
        return accepted ? 0 : 1;
    }
    // Handled for any version and always answered with 0.
    if (type == "Remote resume")
    {
        for (AttendObserverInterface* observer : observers)
        {
            observer->remoteResume(message.getOptionalStringParameter("operator_id", kDefaultOperator));
        }
        return 0;
    }
    // Only version 4.3 is accepted. The cancellation goes to the flow logic, not to the observers.
    if (type == "Remote article canceled")
    {
        if (version != "4.3")
        {
            return versionError(message);
        }
        const std::string operatorId = message.getOptionalStringParameter("operator_id", kDefaultOperator);
        const int count = message.getIntParameter("count");
        const std::string barcode = message.getStringParameter("article_barcode");
        flowLogic(m_proxy.m_flowLogic).remoteArticleCanceled(barcode, count, operatorId);
        return 0;
    }
    if (type == "Get weight security level")
    {
        if (version != "5.0")
        {
            return versionError(message);
        }
        // These defaults are what gets sent if the flow logic leaves parameters unchanged. The
        // lambda copies parameters after the flow-logic call.
        SecurityLevelParametersType parameters;
        parameters.level = 6;
        parameters.totalWeightCheck = false;
        parameters.randomCheckPercentage = 0;
        parameters.randomCheckLevel = 6;
        flowLogic(m_proxy.m_flowLogic).getWeightSecurityLevel(parameters);
        // Sent after this message's ack, from the worker.
        AttendMessageProxy& proxy = m_proxy;
        // The proxy is captured by reference. Calls posted after the proxy's stop() are dropped.
        proxy.postToWorker([&proxy, parameters] { proxy.weightSecurityLevel(parameters); });
        return 0;
    }
    // Accepted for any version. The answer follows the flow logic's result: true gives 0, false
    // gives 1.
    if (type == "Set weight security level")
    {
        SecurityLevelParametersType parameters;
        parameters.randomCheckLevel = message.getIntParameter("random_check_level");
        parameters.randomCheckPercentage = message.getIntParameter("random_check_percentage");
        parameters.totalWeightCheck = message.getBoolParameter("total_weight_check");
        parameters.level = message.getIntParameter("security_level");
        return flowLogic(m_proxy.m_flowLogic).setWeightSecurityLevel(parameters, false) ? 0 : 1;
    }
    // Unknown types are logged and answered with 1.
    SCO_LOG(kComponent, ERROR) << "Unknown message received from Ostrum : " << type;
    return 1;
}

} // namespace attend
} // namespace sco
} // namespace zarn
