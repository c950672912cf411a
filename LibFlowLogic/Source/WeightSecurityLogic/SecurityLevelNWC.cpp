/*
 * Hands each accepted article over at scanning, and no stable weight ever produces a security
 * report; weights only start and stop the belts through the observer. addArticle sets
 * m_handledArticles when it moves an article to the handled list, and either runs the belts at
 * once or leaves the flag for stableWeight. stableWeight starts the belts once the scale holds
 * weight and stops the entry belt when the weight is back within m_weightMargin.
 */
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelNWC.h"

#include <cstdlib>

#include "LibFlowLogic/Source/ZelkanQuobel/WeightSecurityObserverInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "Articles";
}

SecurityLevelNWC::SecurityLevelNWC(std::string& systemType)
    : SecurityLevelHandlerBase(0, systemType), m_handledArticles(false), m_running(false)
{
    SCO_LOG(kComponent, DEBUG) << "SecurityLevelNWC constructor";
}

SecurityLevelNWC::~SecurityLevelNWC()
{
    SCO_LOG(kComponent, DEBUG) << "SecurityLevelNWC destructor";
}

bool SecurityLevelNWC::addArticle(ValidArticleType& article)
{
    if (!SecurityLevelHandlerBase::addArticle(article))
    {
        return false;
    }
    {
        boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
        // With an empty unhandled list there is nothing to move, so the flag and the belts stay
        // untouched.
        if (m_unhandledList.empty())
        {
            return true;
        }
        SCO_LOG(kComponent, TRACE) << "Instantly move article: " << peerLogText(m_unhandledList.back().barcode)
                                   << " from unhandledList to handledList";
        m_handledList.push_back(m_unhandledList.back());
        m_unhandledList.pop_back();
    }
    m_handledArticles = true;
    // Weight-priced articles in non-barcoded mode and low-weight articles run both belts at once
    // and clear the flag. Any other article leaves the flag set for stableWeight to act on.
    if (m_observer != nullptr && ((article.weight > 0 && m_nonBarcodedMode) || article.lowWeight))
    {
        m_observer->runEntry();
        m_observer->runExit();
        m_handledArticles = false;
    }
    return true;
}

SecurityReportType SecurityLevelNWC::stableWeight(const int& weight, const int& diff)
{
    SCO_LOG(kComponent, TRACE) << "Stable weight diff: " << diff << ", handledArticles: " << (m_handledArticles ? 1 : 0)
                               << ", running=" << (m_running ? 1 : 0);
    if (m_observer != nullptr)
    {
        // Within the margin the scale counts as empty: the entry belt stops and m_running is
        // cleared, so the next handed-over article can start the belts again.
        if (std::abs(static_cast<long long>(weight)) < m_weightMargin)
        {
            m_observer->stopEntry();
            m_running = false;
        }
        else if (m_handledArticles && !m_running)
        {
            m_running = true;
            m_observer->runEntry();
            m_observer->runExit();
        }
    }
    // A positive diff clears the flag, and getNbrOfUnvalidatedArticles then reports 0.
    if (diff > 0)
    {
        m_handledArticles = false;
    }
    return SecurityReport::Discard;
}

void SecurityLevelNWC::removeArticleEvent(const std::string&) {}

void SecurityLevelNWC::reset()
{
    SecurityLevelHandlerBase::reset();
}

int SecurityLevelNWC::getNbrOfUnvalidatedArticles()
{
    return m_handledArticles ? 1 : 0;
}

bool SecurityLevelNWC::doubleScanProtectionCheck(const std::string& barcode, const int& weight,
                                                 std::vector<ArticleInfo>&)
{
    // The caller's list is ignored; double scans are checked against the handled list, where
    // addArticle moves articles.
    return SecurityLevelHandlerBase::doubleScanProtectionCheck(barcode, weight, m_handledList);
}

void SecurityLevelNWC::notifyArticlePassed() {}

SecurityReportType SecurityLevelNWC::notifyInfeedStopped(int&, bool)
{
    return SecurityReport::NoReport;
}

} // namespace sco
} // namespace zarn
