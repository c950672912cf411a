/*
 * Implements the attendant control calls by logging each one at trace level and passing it, with
 * all its arguments, to the AttendMessageProxy held by reference; the proxy must outlive this
 * object. The bool calls return true in every case, whatever the proxy does. setAddress is the one
 * call that does more than forward: it restarts the proxy's I/O controller with the new address
 * and port range and the proxy's own receiver.
 */
#include "LibAttendInterface/Source/AttendControlImpl.h"

#include "LibAttendInterface/Source/AttendMessageProxy.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace attend {

// Trace-level log under the one component name used for every call here.
#define ATTEND_LOG SCO_LOG("Attend interface", TRACE)

AttendControlImpl::AttendControlImpl(AttendMessageProxy& proxy) : m_proxy(proxy) {}

// Logging can throw; the catch keeps the exception from leaving the destructor.
AttendControlImpl::~AttendControlImpl()
{
    try
    {
        SCO_LOG("AttendIoController", DEBUG) << "AttendControlImpl";
    }
    catch (...)
    {
    }
}

// restart only posts the work to the controller's I/O thread, so the true returned here does not
// mean the new address has been reached.
bool AttendControlImpl::setAddress(const std::string& address, unsigned short port, unsigned int numberOfPorts)
{
    ATTEND_LOG << "setAddress";
    m_proxy.getIoController()->restart(port, numberOfPorts, m_proxy.getReceiver(), address);
    return true;
}

bool AttendControlImpl::signOn()
{
    ATTEND_LOG << "signOn";
    m_proxy.signOn();
    return true;
}

bool AttendControlImpl::signOff()
{
    ATTEND_LOG << "signOff";
    m_proxy.signOff();
    return true;
}

bool AttendControlImpl::help()
{
    ATTEND_LOG << "help";
    m_proxy.help();
    return true;
}

bool AttendControlImpl::helpEnd()
{
    ATTEND_LOG << "helpEnd";
    m_proxy.helpEnd();
    return true;
}

bool AttendControlImpl::ageAccepted()
{
    ATTEND_LOG << "ageAccepted";
    m_proxy.ageAccepted();
    return true;
}

bool AttendControlImpl::removeArticle(const std::string& barcode)
{
    ATTEND_LOG << "removeArticle";
    m_proxy.removeArticle(barcode);
    return true;
}

// Every argument goes on unchanged and in the same order; the weight ranges are passed on by
// reference.
bool AttendControlImpl::validArticle(const std::string& barcode, bool weightSuppression, int weight,
                                     const std::string& articleName, const std::string& weightTolerance, bool age,
                                     bool bypass, unsigned count, bool lowWeight, bool accept, unsigned ageLevel,
                                     bool attention, const std::vector<WeightRangeMinMax>& weightRanges)
{
    ATTEND_LOG << "validArticle";
    m_proxy.validArticle(barcode, weightSuppression, weight, articleName, weightTolerance, age, bypass, count,
                         lowWeight, accept, ageLevel, attention, weightRanges);
    return true;
}

bool AttendControlImpl::resumeAttend()
{
    ATTEND_LOG << "resumeAttend";
    m_proxy.resume();
    return true;
}

// The session calls return nothing; they only log and forward.
void AttendControlImpl::startSession(const std::string& receiptId)
{
    ATTEND_LOG << "New session started";
    m_proxy.startSession(receiptId);
}

void AttendControlImpl::paySession()
{
    ATTEND_LOG << "Pay session";
    m_proxy.paySession();
}

void AttendControlImpl::abortPaySession()
{
    ATTEND_LOG << "Abort Pay session";
    m_proxy.abortPaySession();
}

void AttendControlImpl::endSession(PayMethodType payMethod)
{
    ATTEND_LOG << "Session ended";
    m_proxy.endSession(payMethod);
}

void AttendControlImpl::cashierEnter()
{
    ATTEND_LOG << "Cashier Mode enter";
    m_proxy.cashierEnter();
}

void AttendControlImpl::cashierEnd()
{
    ATTEND_LOG << "Cashier Mode end";
    m_proxy.cashierEnd();
}

bool AttendControlImpl::attendantWeightAccepted()
{
    ATTEND_LOG << "Front end attend Weight Accepted";
    m_proxy.attendWeightAccepted();
    return true;
}

void AttendControlImpl::abortAttend()
{
    ATTEND_LOG << "Front end attend Abort";
    m_proxy.abort();
}

void AttendControlImpl::posStatus(const std::string& statusId, PosStatusType status, const std::string& statusDetails)
{
    ATTEND_LOG << "POS status";
    m_proxy.posStatus(statusId, status, statusDetails);
}

} // namespace attend
} // namespace sco
} // namespace zarn
