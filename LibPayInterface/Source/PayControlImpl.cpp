/*
 * Hands the POS link's requests to PayController, choosing its test-link or normal relay entry by
 * a flag fixed at construction. The controller is held by reference and must outlive this object.
 */
#include "LibPayInterface/Source/PayControlImpl.h"

#include "LibLogger/Source/Logger.h"
#include "LibPayInterface/Source/PayController.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace pay {

PayControlImpl::PayControlImpl(PayController& payController, bool forTestLink)
    : m_payController(payController), m_forTestLink(forTestLink)
{
}

PayControlImpl::~PayControlImpl()
{
    // The log call is wrapped so that nothing it throws can leave the destructor, which would
    // otherwise end the program.
    try
    {
        SCO_LOG("PayControlImpl", DEBUG) << "PayControlImpl";
    }
    catch (...)
    {
    }
}

bool PayControlImpl::relayMessage(pos::XmlMessage message)
{
    SCO_LOG("PayControlImpl", TRACE) << "relayMessage";
    return m_forTestLink ? m_payController.handleTestMessageToPAY(message) : m_payController.handleMessageToPAY(message);
}

void PayControlImpl::sendNewStatisticsSessionId(std::string id)
{
    m_payController.sendNewStatisticsSessionId(id);
}

} // namespace pay
} // namespace sco
} // namespace zarn
