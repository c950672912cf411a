/*
 * Runs the weight increase check for levels 1 to 3. Scanned articles wait in m_unhandledList until
 * a stable increase matches them, or a timeout or a pay request hands them over. The chosen
 * articles gather in m_articlesToHandleList, and after an ArticleHandle report articlesHandled
 * moves them to the handled list and sets m_articlesSum. Levels 1 and 2 never reject an increase.
 * Level 3 widens tolerances, reports ErrorScan when nothing fits and, while the session state is
 * ERROR, compares the scale with m_articlesSum to detect that the extra weight is gone. Methods
 * that read or change the lists hold the recursive m_mutex, so match and the list helpers run
 * under their caller's lock.
 */
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelWeightIncrease.h"

#include <algorithm>
#include <cstdlib>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/WeightSecurityObserverInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "WeightSecurity";
}

SecurityLevelWeightIncrease::SecurityLevelWeightIncrease(SecurityLevelType level, std::string& systemType)
    : SecurityLevelHandlerBase(level, systemType)
    , m_increasedToleranceRatio(0.25f)
    , m_increasedToleranceAbs(50)
    , m_sessionState(SessionStateType::INITIATION)
    , m_lowWeightArticleTimeout(3)
{
    SCO_LOG(kComponent, TRACE) << "SecurityLevelWeightIncrease constructor. Run in level=" << level;
}

SecurityLevelWeightIncrease::~SecurityLevelWeightIncrease()
{
    SCO_LOG(kComponent, TRACE) << "SecurityLevelWeightIncrease destructor";
}

bool SecurityLevelWeightIncrease::init(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic,
                                       ConfigurationInterface* configuration)
{
    SCO_LOG("SecurityLevelLateValidation", DEBUG) << "SecurityLevelWeightIncrease init";
    // Without a configuration the constructor defaults stay: ratio 0.25, 50 absolute and 3 for the
    // low-weight timeout.
    if (configuration != nullptr)
    {
        m_increasedToleranceRatio = static_cast<float>(configuration->getValue(
            ConfigurationKey("FLOW", "WEIGHT_SECURITY_INC_HI_INCREASED_TOLERANCE_RATIO"), 0.25));
        m_increasedToleranceAbs =
            configuration->getValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_INC_HI_INCREASED_TOLERANCE_ABS"), 50);
        m_lowWeightArticleTimeout =
            configuration->getValue(ConfigurationKey("FLOW", "LOW_WEIGHT_ARTICLE_TIMEOUT_SECONDS"), 3);
    }
    return SecurityLevelHandlerBase::init(weightDbLogic, configuration);
}

// Appends each record not already queued, compared with ArticleInfo's operator==, so repeated
// matches of the same article queue it only once.
void SecurityLevelWeightIncrease::addArticlesToHandledList(const std::vector<ArticleInfo>& records)
{
    for (const ArticleInfo& record : records)
    {
        if (std::find(m_articlesToHandleList.begin(), m_articlesToHandleList.end(), record) ==
            m_articlesToHandleList.end())
        {
            m_articlesToHandleList.push_back(record);
        }
    }
}

void SecurityLevelWeightIncrease::articleLeft(const ArticleInfo& article)
{
    // A purged or removed article must not be reported handled later.
    m_articlesToHandleList.erase(
        std::remove(m_articlesToHandleList.begin(), m_articlesToHandleList.end(), article),
        m_articlesToHandleList.end());
}

bool SecurityLevelWeightIncrease::addArticle(ValidArticleType& article)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    const bool ok = SecurityLevelHandlerBase::addArticle(article);
    // In level 1 a new scan hands over every earlier unhandled article. With A, B and C unhandled
    // after adding C, A and B are queued and C waits for its weight.
    if (ok && m_level == 1 && m_unhandledList.size() >= 2)
    {
        SCO_LOG(kComponent, DEBUG) << "Handle all articles that were previously unhandled";
        addArticlesToHandledList(std::vector<ArticleInfo>(m_unhandledList.begin(), m_unhandledList.end() - 1));
    }
    // On a QB system in non-barcoded mode, a weight-priced article is queued at once instead of
    // waiting for a matching increase.
    if (m_systemType == "QB" && m_nonBarcodedMode && article.weight > 0 && ok && !m_unhandledList.empty())
    {
        const ArticleInfo& last = m_unhandledList.back();
        addArticlesToHandledList(std::vector<ArticleInfo>(1, last));
        SCO_LOG(kComponent, DEBUG) << "Added article: " << peerLogText(last.barcode)
                                   << ", added_date: " << boost::posix_time::to_simple_string(last.addedTime)
                                   << " to m_articlesToHandleList since it's flagged as weightpriced";
    }
    return ok;
}

// Decides a positive weight change. The first search uses the stored tolerances. When nothing
// fits, levels 1 and 2 queue every unhandled article, while level 3 widens the tolerances,
// searches again and otherwise reports ErrorScan with an extended error record.
SecurityReportType SecurityLevelWeightIncrease::match(int diff)
{
    std::vector<ArticleInfo> matched;
    std::vector<WeightToleranceType> fitting;
    const CombinationSearch first = getArticlesMatchingWeight(diff, m_unhandledList, nullptr, matched, fitting, false);
    if (!matched.empty())
    {
        SCO_LOG(kComponent, TRACE) << "There were matching articles. Num of matching=" << matched.size();
        addArticlesToHandledList(matched);
        return SecurityReport::ArticleHandle;
    }
    if (m_level != 3)
    {
        SCO_LOG(kComponent, TRACE) << "No articles matches the weight. Register all unhandled";
        addArticlesToHandledList(m_unhandledList);
        return SecurityReport::ArticleHandle;
    }
    // The widened copy leaves the tolerances in m_unhandledList unchanged for later searches.
    std::vector<ArticleInfo> widened(m_unhandledList);
    if (first == CombinationSearch::Refused)
    {
        // A refused search concluded nothing: a looser one would only guess.
        // The scan error still names the nearest article by the widened ranges.
        SCO_LOG(kComponent, TRACE) << "The weight search was refused, no search with increased tolerance. "
                                      "Unhandled size="
                                   << widened.size();
    }
    else
    {
        SCO_LOG(kComponent, TRACE) << "No articles matched incoming weight. Increase tolerance and check upper "
                                      "limit. Unhandled size="
                                   << widened.size();
    }
    for (ArticleInfo& record : widened)
    {
        SCO_LOG(kComponent, TRACE) << "Size of weight ranges " << record.weightRanges.size()
                                   << " barcode=" << peerLogText(record.barcode);
        for (WeightToleranceType& range : record.weightRanges)
        {
            SCO_LOG(kComponent, TRACE) << "Old tolerance " << range.tolerance;
            // Each range gains a share of its average: average 400, tolerance 30 and ratio 0.25
            // give 30 + 100 = 130. A negative tolerance counts as 0, and the sum is capped at
            // 4.0e9 before saturate.
            const double widenedTolerance =
                static_cast<double>(range.tolerance < 0 ? 0 : range.tolerance) +
                static_cast<double>(range.average) * m_increasedToleranceRatio;
            range.tolerance = widenedTolerance <= 0 ? 0 : WeightDatabaseLogic::saturate(static_cast<int64_t>(
                                                              std::min(widenedTolerance, 4.0e9)));
            SCO_LOG(kComponent, TRACE) << "New tolerance " << range.tolerance;
        }
    }
    if (first != CombinationSearch::Refused)
    {
        getArticlesMatchingWeight(diff, widened, nullptr, matched, fitting, true);
        if (!matched.empty())
        {
            SCO_LOG(kComponent, TRACE) << "There were matching articles. Num of matching=" << matched.size();
            addArticlesToHandledList(matched);
            return SecurityReport::ArticleHandle;
        }
        SCO_LOG(kComponent, TRACE) << "No articles matched the increased tolerance. Signal Error Scan";
    }
    std::string barcode;
    int difference = 0;
    // The nearest barcode and its difference go into the pending extended error record as items 1
    // and 2.
    getNearestArticleAndWeightRangeDifference(diff, widened, barcode, difference);
    boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(100));
    record->m_description << "Weight difference does not match any scanned article";
    record->push_back(1, barcode);
    record->push_back(2, difference);
    ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(record);
    return SecurityReport::ErrorScan;
}

SecurityReportType SecurityLevelWeightIncrease::stableWeight(const int& weight, const int& diff)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, TRACE) << "SecurityLevelWeightIncrease. STABLE_WEIGHT diff=" << diff;
    // Levels 1 and 2 only look at increases above the margin while articles wait; decreases and
    // small changes are discarded.
    if (m_level != 3)
    {
        if (m_unhandledList.empty() || diff <= m_weightMargin)
        {
            return SecurityReport::Discard;
        }
        return match(diff);
    }
    if (m_unhandledList.empty())
    {
        if (m_systemType == "QB")
        {
            return SecurityReport::Discard;
        }
        // With no unhandled articles, an increase above m_increasedToleranceAbs is reported as
        // ErrorInc. A smaller change or a decrease becomes the new m_articlesSum baseline.
        if (diff > m_increasedToleranceAbs)
        {
            return SecurityReport::ErrorInc;
        }
        setArticlesSum(weight);
        return SecurityReport::Discard;
    }
    if (diff > m_weightMargin)
    {
        // In the ERROR state increases are discarded; only a change at or below the margin
        // re-evaluates the weight against m_articlesSum.
        if (m_sessionState == SessionStateType::ERROR)
        {
            SCO_LOG(kComponent, TRACE) << "Received positive weight increase in error state. Discard.";
            return SecurityReport::Discard;
        }
        return match(diff);
    }
    if (m_sessionState != SessionStateType::ERROR)
    {
        return SecurityReport::Discard;
    }
    // The diff is recomputed from the baseline. With m_articlesSum 1000 and margin 10, a weight of
    // 1005 gives 5 and ErrorScanRemoved, 1250 gives 250, which is matched, and 900 gives -100 and
    // NoReport.
    const int recomputed = WeightDatabaseLogic::saturate(static_cast<int64_t>(weight) - m_articlesSum);
    SCO_LOG(kComponent, TRACE) << "The system is in error mode. Diff is re-calculated " << recomputed;
    if (std::llabs(recomputed) < m_weightMargin)
    {
        SCO_LOG(kComponent, TRACE) << "The increased weight causing error scan was completely removed. Weight="
                                   << weight;
        return SecurityReport::ErrorScanRemoved;
    }
    return recomputed >= 0 ? match(recomputed) : SecurityReport::NoReport;
}

// Hands over articles that waited too long: in level 1 every article past m_articleTimeout, and in
// any level a low-weight article past m_lowWeightArticleTimeout. Otherwise it keeps reporting
// ArticleHandle while the queue from earlier matches is still unclaimed.
SecurityReportType SecurityLevelWeightIncrease::timerEvent()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SecurityLevelHandlerBase::timerEvent();
    std::vector<ArticleInfo> timedOut;
    for (const ArticleInfo& record : m_unhandledList)
    {
        // Only logged: outside level 1 only low-weight articles can time out, so it stays 1.
        int lowWeightLogged = 1;
        bool out = false;
        if (m_level == 1)
        {
            out = record.timerTicks > static_cast<uint32_t>(m_articleTimeout);
            lowWeightLogged = record.lowWeight ? 1 : 0;
        }
        if (!out && record.lowWeight && record.timerTicks > static_cast<uint32_t>(m_lowWeightArticleTimeout))
        {
            out = true;
            lowWeightLogged = 1;
        }
        if (out)
        {
            SCO_LOG(kComponent, TRACE) << "Article: " << peerLogText(record.barcode)
                                       << ", added: " << boost::posix_time::to_simple_string(record.addedTime)
                                       << ", lowWeight: " << lowWeightLogged << " has timed out";
            timedOut.push_back(record);
        }
    }
    if (!timedOut.empty())
    {
        SCO_LOG(kComponent, TRACE) << "There are articles that have timed out and that should be handled";
        addArticlesToHandledList(timedOut);
        return SecurityReport::ArticleHandle;
    }
    if (m_articlesToHandleList.empty())
    {
        return SecurityReport::NoReport;
    }
    SCO_LOG(kComponent, TRACE) << "There are articles to handle in the list";
    return SecurityReport::ArticleHandle;
}

// Claims the queue built by match, timerEvent, addArticle or requestPay. Each record goes to the
// caller's list and the handled list and leaves the unhandled list. The queue is then cleared, so
// the next ArticleHandle report needs new entries.
bool SecurityLevelWeightIncrease::articlesHandled(int weight, int, std::list<ArticleInfo>& handled, bool,
                                                  ArticlesHandledWeightInfo& info)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, TRACE) << "Calling articles handled with weight=" << weight;
    if (m_articlesToHandleList.empty())
    {
        return false;
    }
    const std::size_t before = handled.size();
    for (const ArticleInfo& record : m_articlesToHandleList)
    {
        SCO_LOG(kComponent, TRACE) << "Add article to handle list:" << peerLogText(record.barcode);
        handled.push_back(record);
        // Only the first equal entry is erased; a record that both timed out and matched is queued
        // just once by addArticlesToHandledList.
        auto it = std::find(m_unhandledList.begin(), m_unhandledList.end(), record);
        if (it != m_unhandledList.end())
        {
            m_unhandledList.erase(it);
        }
    }
    m_handledList.insert(m_handledList.end(), m_articlesToHandleList.begin(), m_articlesToHandleList.end());
    // The baseline moves to the previous stable weight, so the diff recomputed in stableWeight's
    // error branch starts from this weight.
    setArticlesSum(m_previousStableWeight);
    m_articlesToHandleList.clear();
    info.valid = false;
    if (m_observer != nullptr)
    {
        // The count is only the records added in this call, since the caller's list may already
        // hold entries.
        m_observer->notifyHandleArticle(static_cast<int>(handled.size() - before), m_currentStableWeight);
    }
    return true;
}

// Level 1 only: every unhandled article, whatever its lowWeight flag, moves straight to the
// handled list. articleLeft drops it from the queue, so articlesHandled cannot add it a second
// time.
bool SecurityLevelWeightIncrease::articleHandleAllLowWeight(std::list<ArticleInfo>& handled)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, TRACE) << "articleHandleAllLowWeight called";
    if (m_level != 1)
    {
        return false;
    }
    for (const ArticleInfo& record : m_unhandledList)
    {
        handled.push_back(record);
        m_handledList.push_back(record);
        articleLeft(record);
    }
    m_unhandledList.clear();
    return true;
}

// The stored state is read by stableWeight in level 3 to ignore increases and recompute diffs
// while in ERROR.
void SecurityLevelWeightIncrease::notifySessionStateTransition(SessionStateType state)
{
    m_sessionState = state;
}

// Returns true when articles are still unhandled at pay. Level 1 queues them all for handling,
// while levels 2 and 3 leave them waiting.
bool SecurityLevelWeightIncrease::requestPay()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SecurityLevelHandlerBase::requestPay();
    if (m_unhandledList.empty())
    {
        return false;
    }
    if (m_level == 1)
    {
        addArticlesToHandledList(m_unhandledList);
    }
    SCO_LOG("StateMachineImplementation", WARNING) << "There are unhandled articles when requesting Pay.";
    return true;
}

void SecurityLevelWeightIncrease::reset()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // The queue is cleared before the base reset under the same lock, so no earlier match can be
    // claimed afterwards.
    m_articlesToHandleList.clear();
    SecurityLevelHandlerBase::reset();
}

void SecurityLevelWeightIncrease::removeArticleEvent(const std::string&) {}

} // namespace sco
} // namespace zarn
