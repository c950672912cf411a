/*
 * Adapts the flow logic's callbacks to the message proxy. Most are forwarded as they are, and
 * article identification is only logged. The handled and not-handled reports are repeated once per
 * counted article, using the proxy's article records. Each of those two methods reads the count,
 * sends the reports, then erases the record, in that order.
 */
#include "LibAttendInterface/Source/FlowLogicObserverImpl.h"

#include "LibAttendInterface/Source/AttendMessageProxy.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace attend {

namespace {

const char* const kComponent = "Attend interface";

} // namespace

FlowLogicObserverImpl::FlowLogicObserverImpl(AttendMessageProxy& proxy) : m_proxy(proxy) {}

FlowLogicObserverImpl::~FlowLogicObserverImpl()
{
    try
    {
        SCO_LOG("FlowLogicObserverImpl", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

// Only traced; nothing is sent to the server.
void FlowLogicObserverImpl::articleIdentified(const std::string& barcode, unsigned count)
{
    SCO_LOG(kComponent, TRACE) << "articleIdentified barcode(" << peerLogText(barcode) << "), count(" << count << ")";
}

// One report per counted article of the first record, then that record goes.
void FlowLogicObserverImpl::articleHandled(const std::string& barcode, const std::string& modifierBarcode,
                                           const int& weight)
{
    // A count of 3 gives three identical reports. A count of 0 means no record for the barcode, so
    // only an error is logged.
    const unsigned count = m_proxy.getArticleCount(barcode);
    if (count > 0)
    {
        SCO_LOG(kComponent, TRACE) << "articleHandled with count " << count;
        for (unsigned i = 0; i < count; ++i)
        {
            m_proxy.articleHandled(barcode, modifierBarcode, weight);
        }
    }
    else
    {
        SCO_LOG(kComponent, ERROR) << "articleHandled called with unknown barcode:  " << peerLogText(barcode);
    }
    // Runs on both branches, whether or not any report was sent.
    m_proxy.eraseArticle(barcode);
}

// Same count, report and erase sequence as articleHandled, with the timeout report instead.
void FlowLogicObserverImpl::articleNotHandledTimeout(const std::string& barcode)
{
    const unsigned count = m_proxy.getArticleCount(barcode);
    if (count > 0)
    {
        SCO_LOG(kComponent, TRACE) << "articleNotHandledTimeout with count " << count;
        for (unsigned i = 0; i < count; ++i)
        {
            m_proxy.articleNotHandledTimeout(barcode);
        }
    }
    else
    {
        SCO_LOG(kComponent, ERROR) << "articleNotHandledTimeout called with unknown barcode:  " << peerLogText(barcode);
    }
    m_proxy.eraseArticle(barcode);
}

// The text argument is ignored.
void FlowLogicObserverImpl::abuse(AbuseType type, const std::string&)
{
    SCO_LOG(kComponent, TRACE) << "abuse";
    m_proxy.abuse(type);
}

void FlowLogicObserverImpl::error(ErrorType type)
{
    SCO_LOG(kComponent, TRACE) << "error";
    m_proxy.error(type);
}

void FlowLogicObserverImpl::autoResume()
{
    SCO_LOG(kComponent, TRACE) << "autoResume";
    m_proxy.autoResume();
}

void FlowLogicObserverImpl::reportMode(ModeType mode)
{
    m_proxy.reportMode(mode);
}

void FlowLogicObserverImpl::manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>& options,
                                                  bool attendant, const std::string& url, URLType urlType,
                                                  const std::string& videoStreamUrl)
{
    m_proxy.manualSelectionNeeded(options, attendant, url, urlType, videoStreamUrl);
}

void FlowLogicObserverImpl::attendantWeightVerification(const std::string& barcode, int weight, int storedWeight)
{
    m_proxy.attendantWeightVerification(barcode, weight, storedWeight);
}

void FlowLogicObserverImpl::notifyArticleCanceled()
{
    SCO_LOG(kComponent, TRACE) << "articleCanceled";
    m_proxy.articleCanceled();
}

// Sent straight to the proxy on the caller's thread, unlike the reply to "Get weight security
// level", which the receiver posts to the worker.
void FlowLogicObserverImpl::notifySecurityLevelChanged(const SecurityLevelParametersType& parameters)
{
    m_proxy.weightSecurityLevel(parameters);
}

} // namespace attend
} // namespace sco
} // namespace zarn
