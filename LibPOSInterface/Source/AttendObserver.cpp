/*
 * Relays the attendant's remote decisions to the MessageProxy. Age acceptance and resume pass
 * straight through. Weight acceptance is forwarded to the proxy on "VN" systems; on other systems
 * it is decided here, through the flow logic and the attendant control interface.
 */
#include "LibPOSInterface/Source/AttendObserver.h"

#include "LibAttendInterface/Source/AttendControlInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibPOSInterface/Source/MessageProxy.h"

namespace zarn {
namespace sco {
namespace pos {

AttendObserver::~AttendObserver() {}

void AttendObserver::remoteAcceptedAge(const std::string& operatorId, int ageLevel, VerificationType type)
{
    // The verification type enum is passed to the proxy as a plain int.
    m_proxy.remoteAgeAccepted(operatorId, ageLevel, static_cast<int>(type));
}

bool AttendObserver::remoteAcceptWeight(const std::string& operatorId, const std::string& barcode,
                                        const std::string& acceptedText)
{
    if (m_proxy.getSystemType() == "VN")
    {
        return m_proxy.remoteAcceptWeight(operatorId, barcode, acceptedText);
    }
    AttendControlInterface* attend = m_proxy.getHalvekControlInterface();
    if (attend == nullptr)
    {
        return false;
    }
    // Any text other than "OK" counts as a rejection. The attend is aborted, and true reports that
    // the rejection was handled.
    if (acceptedText != "OK")
    {
        attend->abortAttend();
        return true;
    }
    FlowLogicControlInterface* flow = m_proxy.getFlowLogicControlInterface();
    // The attendant is told the weight is accepted only when a flow interface exists and it
    // accepts the barcode. Otherwise the attend is aborted and false is returned.
    if (flow && flow->attendantWeightAccepted(barcode))
    {
        return attend->attendantWeightAccepted();
    }
    attend->abortAttend();
    return false;
}

void AttendObserver::remoteResume(const std::string& operatorId)
{
    m_proxy.remoteResume(operatorId);
}

} // namespace pos
} // namespace sco
} // namespace zarn
