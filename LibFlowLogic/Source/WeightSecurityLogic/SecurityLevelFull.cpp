/*
 * Runs the full weight-security level. Scanned articles wait in the base class's unhandled list
 * until a settled weight is matched against their stored weight ranges, alone or in combination.
 * findArticles marks matched articles counted, which also extends their timeout so they have time
 * to pass the tunnel. articlesHandled then hands them over: it erases them, adds the weight to the
 * article sum, and moves the accepted, LC enter, LC leave and handled counters. Ages are monotonic
 * microseconds from addedStamp, and purgeArticles and remindArticles sweep the list by age. The
 * recursive mutex lets nested calls such as findArticles → setArticleHasBeenCounted →
 * extendTimeout lock it again.
 */
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelFull.h"

#include <cstdlib>
#include <limits>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "SecurityLevelFull";
const int64_t kMicrosPerSecond = 1000000;

// Positive numbers get a "+" while negative ones already carry "-": 3 gives "+3", -2 gives "-2"
// and 0 gives "0".
std::string signedText(int n)
{
    return (n >= 1 ? "+" : "") + std::to_string(n);
}
} // namespace

// The tunnel timeout starts at 5 s in microseconds, and init may replace it from configuration.
SecurityLevelFull::SecurityLevelFull(std::string& systemType)
    : SecurityLevelHandlerBase(6, systemType)
    , m_articleInTunnelTimeout(5 * kMicrosPerSecond)
    , m_nbrOfAcceptedArticles(0)
    , m_nbrOfLCEnterArticles(0)
    , m_nbrOfLCLeaveArticles(0)
    , m_nbrOfHandledArticles(0)
{
}

SecurityLevelFull::~SecurityLevelFull() {}

bool SecurityLevelFull::init(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic,
                             ConfigurationInterface* configuration)
{
    // The key is in seconds and is scaled to microseconds, so 3 becomes 3,000,000. A null
    // configuration keeps the default and is still passed to the base init.
    if (configuration != nullptr)
    {
        m_articleInTunnelTimeout =
            configuration->getValue(ConfigurationKey("FLOW", "ARTICLE_IN_TUNNEL_TIMEOUT_SECONDS"), 5) *
            kMicrosPerSecond;
    }
    return SecurityLevelHandlerBase::init(weightDbLogic, configuration);
}

// Age in microseconds since the article was added or last had its stamp moved. reloadTimeout and
// extendTimeout both reset or push addedStamp forward, which makes the age shrink.
int64_t SecurityLevelFull::ageMicros(const ArticleInfo& article)
{
    return monotonicNow() - article.addedStamp;
}

// This level raises no timer report, ignores remove events and never asks for payment.
SecurityReportType SecurityLevelFull::timerEvent()
{
    return SecurityReport::NoReport;
}

void SecurityLevelFull::removeArticleEvent(const std::string&) {}

bool SecurityLevelFull::requestPay()
{
    return false;
}

// Only the handled counter is reset here; the accepted and LC counters are cleared only by
// resetNbrOfAcceptedArticles.
void SecurityLevelFull::reset()
{
    m_nbrOfHandledArticles = 0;
    SecurityLevelHandlerBase::reset();
}

int SecurityLevelFull::getNbrOfHandledArticles()
{
    return m_nbrOfHandledArticles;
}

bool SecurityLevelFull::remindArticles(std::list<std::string>& barcodes)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    barcodes.clear();
    // A reminder timeout of 0 turns reminders off. Otherwise each article is reminded at most
    // once, after its age passes the timeout (in seconds) scaled to microseconds.
    if (m_articleReminderTimeout == 0)
    {
        return false;
    }
    for (ArticleInfo& article : m_unhandledList)
    {
        if (!article.reminded && ageMicros(article) > m_articleReminderTimeout * kMicrosPerSecond)
        {
            SCO_LOG(kComponent, TRACE) << "Remind article: " << peerLogText(article.barcode);
            barcodes.push_back(article.barcode);
            article.reminded = true;
        }
    }
    return !barcodes.empty();
}

bool SecurityLevelFull::purgeArticles(std::list<std::string>& barcodes)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    barcodes.clear();
    for (const ArticleInfo& article : m_unhandledList)
    {
        const int64_t age = ageMicros(article);
        bool bag = false;
        bool purged = false;
        // An article whose barcode is in the bag list is purged only after the bag timeout and is
        // exempt from the article timeout. With a bag timeout of 60 s and an article timeout of 30
        // s, a bag 45 s old stays, while any other article 45 s old is purged.
        for (const std::string& bagBarcode : m_bagBarcodes)
        {
            if (article.barcode != bagBarcode)
            {
                continue;
            }
            if (age > m_bagsTimeout * kMicrosPerSecond)
            {
                SCO_LOG(kComponent, TRACE) << "Purge article: Plastic bag too old " << peerLogText(article.barcode);
                barcodes.push_back(article.barcode);
                purged = true;
                break;
            }
            bag = true;
        }
        if (!purged && !bag && age > m_articleTimeout * kMicrosPerSecond)
        {
            SCO_LOG(kComponent, TRACE) << "Purge article: article too old " << peerLogText(article.barcode);
            barcodes.push_back(article.barcode);
        }
    }
    if (!barcodes.empty())
    {
        // Only the timed-out articles are erased from the unhandled list. The not-handled articles
        // appended next are reported in the same output list, but for them only m_notHandledList
        // is cleared.
        eraseArticles(barcodes);
    }
    for (const ArticleInfo& article : m_notHandledList)
    {
        SCO_LOG(kComponent, TRACE) << "Article in Not Handled list. Barcode=" << peerLogText(article.barcode);
        barcodes.push_back(article.barcode);
    }
    m_notHandledList.clear();
    return !barcodes.empty();
}

bool SecurityLevelFull::reloadTimeout()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // Restarts every waiting article's age from now, on both the UTC and the monotonic stamp.
    for (ArticleInfo& article : m_unhandledList)
    {
        SCO_LOG(kComponent, TRACE) << "Restarted timeout for article " << peerLogText(article.barcode);
        article.addedTime = utcNow();
        article.addedStamp = monotonicNow();
    }
    return true;
}

bool SecurityLevelFull::extendTimeout(const std::string& barcode)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // Returns false only for an empty list or an empty barcode. It returns true even when no
    // article matches or none needed an extension.
    if (m_unhandledList.empty() || barcode.empty())
    {
        return false;
    }
    for (ArticleInfo& article : m_unhandledList)
    {
        if (article.barcode != barcode)
        {
            continue;
        }
        // If less than the tunnel timeout is left, addedStamp moves forward so exactly the tunnel
        // timeout remains. With an article timeout of 30 s, age 27 s and tunnel 5 s, 3 s remain,
        // the extension is 2 s, and the age drops to 25 s. An overdue article gets a larger
        // extension. Every article with this barcode is extended.
        const int64_t remaining = m_articleTimeout * kMicrosPerSecond - ageMicros(article);
        if (remaining < m_articleInTunnelTimeout)
        {
            const int64_t extension = m_articleInTunnelTimeout - remaining;
            article.addedStamp += extension;
            // A special addedTime such as not_a_date_time is left as it is, and only the monotonic
            // stamp moves.
            if (!article.addedTime.is_special())
            {
                article.addedTime += boost::posix_time::microseconds(extension);
            }
            SCO_LOG(kComponent, TRACE) << "Extended timeout for article " << peerLogText(barcode) << " with "
                                       << extension / 1000 << " ms";
        }
    }
    return true;
}

int SecurityLevelFull::getNbrOfAcceptedArticles()
{
    return m_nbrOfAcceptedArticles;
}

void SecurityLevelFull::updateNbrOfAcceptedArticles(int n)
{
    // The sum is formed in 64 bits and saturated to int before the counter is clamped to 0..2.
    // From 2, an update of +3 logs 5 and then stores 2.
    m_nbrOfAcceptedArticles = WeightDatabaseLogic::saturate(static_cast<int64_t>(m_nbrOfAcceptedArticles) + n);
    SCO_LOG(kComponent, TRACE) << "m_nbrOfAcceptedArticles: " << signedText(n) << ", " << m_nbrOfAcceptedArticles;
    if (m_nbrOfAcceptedArticles > 2)
    {
        m_nbrOfAcceptedArticles = 2;
        SCO_LOG(kComponent, TRACE) << "m_nbrOfAcceptedArticles limited to 2";
    }
    if (m_nbrOfAcceptedArticles < 0)
    {
        m_nbrOfAcceptedArticles = 0;
        SCO_LOG(kComponent, TRACE) << "m_nbrOfAcceptedArticles limited to 0";
    }
}

void SecurityLevelFull::resetNbrOfAcceptedArticles()
{
    m_nbrOfAcceptedArticles = 0;
    SCO_LOG(kComponent, TRACE) << "m_nbrOfAcceptedArticles = 0";
    m_nbrOfLCEnterArticles = 0;
    SCO_LOG(kComponent, TRACE) << "m_nbrOfLCEnterArticles = 0";
    m_nbrOfLCLeaveArticles = 0;
    SCO_LOG(kComponent, TRACE) << "m_nbrOfLCLeaveArticles = 0";
}

int SecurityLevelFull::getNbrOfLCEnterArticles()
{
    return m_nbrOfLCEnterArticles;
}

void SecurityLevelFull::updateNbrOfLCEnterArticles(int n)
{
    // Only a lower bound applies here: a negative result is clamped to 0, and there is no upper
    // limit.
    m_nbrOfLCEnterArticles = WeightDatabaseLogic::saturate(static_cast<int64_t>(m_nbrOfLCEnterArticles) + n);
    SCO_LOG(kComponent, TRACE) << "m_nbrOfLCEnterArticles: " << signedText(n) << ", " << m_nbrOfLCEnterArticles;
    if (m_nbrOfLCEnterArticles < 0)
    {
        SCO_LOG(kComponent, TRACE) << "m_nbrOfLCEnterArticles limited to 0";
        m_nbrOfLCEnterArticles = 0;
    }
}

int SecurityLevelFull::getNbrOfLCLeaveArticles()
{
    return m_nbrOfLCLeaveArticles;
}

void SecurityLevelFull::updateNbrOfLCLeaveArticles(int n)
{
    m_nbrOfLCLeaveArticles = WeightDatabaseLogic::saturate(static_cast<int64_t>(m_nbrOfLCLeaveArticles) + n);
    SCO_LOG(kComponent, TRACE) << "m_nbrOfLCLeaveArticles: " << signedText(n) << ", " << m_nbrOfLCLeaveArticles;
    if (m_nbrOfLCLeaveArticles < 0)
    {
        SCO_LOG(kComponent, TRACE) << "m_nbrOfLCLeaveArticles limited to 0";
        m_nbrOfLCLeaveArticles = 0;
    }
}

void SecurityLevelFull::updateNbrOfHandledArticles(int n)
{
    m_nbrOfHandledArticles = WeightDatabaseLogic::saturate(static_cast<int64_t>(m_nbrOfHandledArticles) + n);
    SCO_LOG(kComponent, TRACE) << "m_nbrOfHandledArticles: " << signedText(n) << ", " << m_nbrOfHandledArticles;
}

// Counts the counted articles. index is written only when the list is empty (-1) or exactly one
// article is counted (its position); otherwise the caller's value stays, so callers preset it.
int SecurityLevelFull::getNbrOfHasBeenCountedArticles(int& index)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    if (m_unhandledList.empty())
    {
        index = -1;
        return 0;
    }
    int counted = 0;
    int last = -1;
    for (std::size_t i = 0; i < m_unhandledList.size(); ++i)
    {
        if (m_unhandledList[i].hasBeenCounted)
        {
            ++counted;
            last = static_cast<int>(i);
        }
    }
    if (counted == 1)
    {
        index = last;
    }
    return counted;
}

// An index out of range, or an article already counted, is ignored, so the timeout of each article
// is extended at most once. For Zelkan the article is only marked counted and its timeout is not
// extended.
void SecurityLevelFull::setArticleHasBeenCounted(int index, bool isZelkan)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_unhandledList.size())
    {
        return;
    }
    ArticleInfo& article = m_unhandledList[index];
    if (article.hasBeenCounted)
    {
        return;
    }
    article.hasBeenCounted = true;
    if (!isZelkan)
    {
        const std::string barcode = article.barcode;
        extendTimeout(barcode);
    }
}

// Outputs are cleared first, and a non-positive weight or an empty list fails at once. Which of
// the three matching cases runs depends on the list size and on how many articles are already
// counted.
bool SecurityLevelFull::findArticles(int weight, std::list<ArticleInfo>& found, bool& wgtSuppressFound,
                                     bool& wgtPricedFound, bool countedOnly, bool isZelkan,
                                     ArticlesHandledWeightInfo& info)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    found.clear();
    wgtSuppressFound = false;
    wgtPricedFound = false;
    if (weight <= 0 || m_unhandledList.empty())
    {
        return false;
    }
    int countedIndex = -1;
    const int counted = getNbrOfHasBeenCountedArticles(countedIndex);
    if (counted != 1)
    {
        countedIndex = -1;
    }
    const std::size_t n = m_unhandledList.size();
    std::vector<ArticleInfo> candidates;
    std::vector<int> toCount;
    bool usedRange = false;
    WeightToleranceType firstFit;

    if (n == 1)
    {
        const ArticleInfo& article = m_unhandledList.front();
        // A lone article with no ranges, or one that is weight-suppressed or low-weight, matches
        // any positive weight without a check.
        if (article.weightRanges.empty() || article.weightSuppress || article.lowWeight)
        {
            SCO_LOG(kComponent, TRACE) << "Found match for article: " << peerLogText(article.barcode)
                                       << " since there is only 1 article in list and article has any of the "
                                          "following properties: no stored weight range?: "
                                       << (article.weightRanges.empty() ? 1 : 0)
                                       << ", weightSuppress?: " << (article.weightSuppress ? 1 : 0)
                                       << ", lowWeight?: " << (article.lowWeight ? 1 : 0);
        }
        else
        {
            std::vector<WeightToleranceType> fitting;
            int deviation = 0;
            const std::string text =
                m_weightDbLogic->getFittingWeightRanges(weight, article.weightRanges, fitting, deviation, false);
            if (fitting.empty())
            {
                SCO_LOG(kComponent, TRACE) << "Failed to find match for article: " << peerLogText(article.barcode)
                                           << ", weight to fit: " << weight << ", valid weight ranges: " << text
                                           << ", deviationFromNearest: " << deviation;
                SCO_LOG(kComponent, TRACE) << "No article found matching weight: " << weight;
                return false;
            }
            SCO_LOG(kComponent, TRACE) << "Weight match for article: " << peerLogText(article.barcode)
                                       << ", weight: " << weight << " fits in weightRange("
                                       << fitting.front().average << ", " << fitting.front().tolerance << ")";
            usedRange = true;
            firstFit = fitting.front();
        }
        candidates.push_back(article);
        if (!article.hasBeenCounted)
        {
            toCount.push_back(0);
        }
    }
    else if (countedIndex >= 0 && m_unhandledList[countedIndex].weightRanges.empty())
    {
        // Several articles wait, but exactly one is counted and it has no weight ranges: it is
        // taken without a weight check. Being counted already, it adds nothing to toCount.
        const ArticleInfo& article = m_unhandledList[countedIndex];
        SCO_LOG(kComponent, TRACE) << "Found match for article: " << peerLogText(article.barcode)
                                   << " since it is the only counted article with no weight ranges among " << n
                                   << " scanned articles";
        candidates.push_back(article);
    }
    else
    {
        // Only qualifying articles take part, so the combinations are those of
        // the qualifying ones, in the same order.
        std::vector<const ArticleInfo*> qualifying;
        std::vector<int> indices;
        for (std::size_t i = 0; i < n; ++i)
        {
            const ArticleInfo& article = m_unhandledList[i];
            // With countedOnly and not Zelkan, the already-counted articles take part whatever
            // their ranges. Otherwise only articles that have ranges and are neither
            // weight-suppressed nor low-weight take part.
            const bool qualifies = countedOnly && !isZelkan
                                       ? article.hasBeenCounted
                                       : !article.weightRanges.empty() && !article.weightSuppress && !article.lowWeight;
            if (qualifies)
            {
                qualifying.push_back(&article);
                indices.push_back(static_cast<int>(i));
            }
        }
        std::vector<std::size_t> members;
        std::vector<WeightToleranceType> fitting;
        bool skipped = false;
        // members holds positions in qualifying, and indices maps each one back to its position in
        // m_unhandledList for counting.
        if (findMatchingCombination(weight, qualifying, nullptr, false, kComponent, members, fitting, skipped) !=
            CombinationSearch::Fit)
        {
            SCO_LOG(kComponent, TRACE) << "No article found matching weight: " << weight;
            return false;
        }
        usedRange = true;
        firstFit = fitting.front();
        for (std::size_t member : members)
        {
            const ArticleInfo& article = *qualifying[member];
            candidates.push_back(article);
            if (!article.hasBeenCounted)
            {
                toCount.push_back(indices[member]);
            }
        }
    }

    // The accepted counter rises only on the checking path. articlesHandled passes countedOnly,
    // and its handOver later lowers the counter by the number handed.
    if (!countedOnly)
    {
        updateNbrOfAcceptedArticles(static_cast<int>(toCount.size()));
    }
    // The accepted counter is updated before marking, and each setArticleHasBeenCounted call locks
    // the recursive mutex again.
    for (int index : toCount)
    {
        setArticleHasBeenCounted(index, isZelkan);
    }
    for (const ArticleInfo& candidate : candidates)
    {
        SCO_LOG(kComponent, TRACE) << (candidates.size() == 1 ? "Found article: " : "Found multiscanned articles: ")
                                   << peerLogText(candidate.barcode);
        found.push_back(candidate);
        if (candidate.weightPriced)
        {
            wgtPricedFound = true;
            SCO_LOG(kComponent, TRACE) << "Found article with weightPrice: " << peerLogText(candidate.barcode);
        }
        if (candidate.weightSuppress)
        {
            wgtSuppressFound = true;
            SCO_LOG(kComponent, TRACE) << "Found article with weight suppression: " << peerLogText(candidate.barcode);
        }
    }
    // Weight info is filled only on the counted Zelkan path. Without a fitted range, average 0 and
    // tolerance INT32_MAX leave wide margins. With a fit of 500±20 and a weight of 510, deviation
    // is 10, upper margin 10 and lower margin 30.
    if (countedOnly && isZelkan)
    {
        const int64_t average = usedRange ? firstFit.average : 0;
        const int64_t tolerance = usedRange ? firstFit.tolerance : std::numeric_limits<int32_t>::max();
        info.valid = true;
        info.expectedWeight = static_cast<int>(average);
        info.tolerance = static_cast<int>(tolerance);
        info.deviation = WeightDatabaseLogic::saturate(weight - average);
        info.upperMargin = WeightDatabaseLogic::saturate(average + tolerance - weight);
        info.lowerMargin = WeightDatabaseLogic::saturate(tolerance + weight - average);
        info.skipWeightCheck = wgtSuppressFound;
    }
    return true;
}

// Discards the matched articles and the weight info, but the side effects remain: articles are
// marked counted and the accepted counter rises.
bool SecurityLevelFull::checkArticles(int weight, bool isZelkan)
{
    std::list<ArticleInfo> found;
    bool wgtSuppressFound = false;
    bool wgtPricedFound = false;
    ArticlesHandledWeightInfo info;
    return findArticles(weight, found, wgtSuppressFound, wgtPricedFound, false, isZelkan, info);
}

// Fails on an empty list. Without markCounted, it is true only if every article is accepted and
// already counted. With markCounted, each accepted article is marked counted and raises the
// accepted counter by one, and the result says whether all are accepted.
bool SecurityLevelFull::isAcceptable(bool markCounted)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    if (m_unhandledList.empty())
    {
        return false;
    }
    if (m_unhandledList.size() == 1)
    {
        ArticleInfo& article = m_unhandledList.front();
        if (!article.accept)
        {
            return false;
        }
        if (!markCounted)
        {
            return article.hasBeenCounted;
        }
        SCO_LOG(kComponent, TRACE) << "Accept article forced hasBeenCounted";
        article.hasBeenCounted = true;
        updateNbrOfAcceptedArticles(1);
        return true;
    }
    bool all = true;
    for (ArticleInfo& article : m_unhandledList)
    {
        if (markCounted)
        {
            if (article.accept)
            {
                SCO_LOG(kComponent, TRACE) << "Accept article forced hasBeenCounted";
                article.hasBeenCounted = true;
                updateNbrOfAcceptedArticles(1);
            }
            all = all && article.accept;
        }
        else
        {
            all = all && article.accept && article.hasBeenCounted;
        }
    }
    return all;
}

bool SecurityLevelFull::checkWeightOfScannedArticles(int weight)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    std::vector<WeightToleranceType> sum;
    bool bounded = true;
    for (const ArticleInfo& article : m_unhandledList)
    {
        // && stops calling getWeightRangeSum once one article overflows it, so later articles are
        // not added to sum. The fit is still computed so its text can be logged.
        bounded = bounded && m_weightDbLogic->getWeightRangeSum(article.weightRanges, sum);
    }
    std::vector<WeightToleranceType> fitting;
    int deviation = 0;
    const std::string text = m_weightDbLogic->getFittingWeightRanges(weight, sum, fitting, deviation, false);
    if (!bounded)
    {
        SCO_LOG(kComponent, WARNING) << "Weight range sum of the scanned articles passes "
                                     << WeightDatabaseLogic::kMaxRangeSums << " ranges, no match";
        fitting.clear();
    }
    if (!fitting.empty())
    {
        SCO_LOG(kComponent, TRACE) << "weight: " << weight
                                   << " matches at least one of the valid weight range intervals: " << text;
        return true;
    }
    SCO_LOG(kComponent, TRACE) << "weight: " << weight << " doesn't match any of the valid weight range intervals: "
                               << text << ", deviationFromNearest: " << deviation;
    return false;
}

SecurityReportType SecurityLevelFull::stableWeight(const int&, const int& diff)
{
    // Only the VN and PZ system types are checked here; any other type returns NoReport without
    // touching the lists.
    if (m_systemType != "VN" && m_systemType != "PZ")
    {
        return SecurityReport::NoReport;
    }
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    std::vector<ArticleInfo> matched;
    std::vector<WeightToleranceType> fitting;
    // Every waiting article moves to the handled list whether or not it matched. ErrorScan is
    // returned when no article matched the weight difference.
    getArticlesMatchingWeight(diff, m_unhandledList, nullptr, matched, fitting, false);
    m_handledList.insert(m_handledList.end(), m_unhandledList.begin(), m_unhandledList.end());
    m_unhandledList.clear();
    return matched.empty() ? SecurityReport::ErrorScan : SecurityReport::NoReport;
}

// Erases the articles by barcode and moves all four counters by their number. The accepted and LC
// counters are clamped at 0, so they never go negative.
void SecurityLevelFull::handOver(const std::list<ArticleInfo>& handed)
{
    std::list<std::string> barcodes;
    for (const ArticleInfo& article : handed)
    {
        barcodes.push_back(article.barcode);
    }
    eraseArticles(barcodes);
    const int k = static_cast<int>(handed.size());
    updateNbrOfHandledArticles(k);
    updateNbrOfAcceptedArticles(-k);
    updateNbrOfLCEnterArticles(-k);
    updateNbrOfLCLeaveArticles(-k);
}

void SecurityLevelFull::addToArticlesSum(int sumIncrease)
{
    m_articlesSum = WeightDatabaseLogic::saturate(static_cast<int64_t>(m_articlesSum) + sumIncrease);
    SCO_LOG(kComponent, TRACE) << "Updated articles sum: " << m_articlesSum;
}

bool SecurityLevelFull::articlesHandled(int weight, int sumIncrease, std::list<ArticleInfo>& handled, bool isZelkan,
                                        ArticlesHandledWeightInfo& info)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, TRACE) << "articlesHandled called: articleWeight=" << weight;
    // Accepted and counted articles are handled together without matching the weight. The database
    // learns the weight only when a single article waits.
    if (isAcceptable(false))
    {
        if (m_unhandledList.size() == 1)
        {
            updateWeigthInDataBase(weight, m_unhandledList.front());
        }
        const std::size_t n = m_unhandledList.size();
        for (const ArticleInfo& article : m_unhandledList)
        {
            SCO_LOG(kComponent, TRACE) << "articlesHandled (" << n << "):  barcode=" << peerLogText(article.barcode)
                                       << ", m_hasBeenCounted=" << (article.hasBeenCounted ? 1 : 0)
                                       << ", m_accept=" << (article.accept ? 1 : 0);
            handled.push_back(article);
        }
        const std::size_t k = handled.size();
        updateNbrOfHandledArticles(static_cast<int>(k));
        updateNbrOfAcceptedArticles(-static_cast<int>(k));
        updateNbrOfLCEnterArticles(-static_cast<int>(k));
        updateNbrOfLCLeaveArticles(-static_cast<int>(k));
        std::list<std::string> barcodes;
        for (const ArticleInfo& article : handled)
        {
            barcodes.push_back(article.barcode);
        }
        eraseArticles(barcodes);
        SCO_LOG(kComponent, TRACE) << "articlesHandled: " << k << " Accept article(s) found";
        // The accepted weight lies on the scale as a matched one does: a sum
        // left behind would judge the next settle as an increase.
        addToArticlesSum(sumIncrease);
        return true;
    }

    bool wgtSuppressFound = false;
    bool wgtPricedFound = false;
    std::list<ArticleInfo> found;
    // countedOnly is set, so only counted articles, or with Zelkan the qualifying ones, take part,
    // and the accepted counter is not raised here.
    if (!findArticles(weight, found, wgtSuppressFound, wgtPricedFound, true, isZelkan, info))
    {
        return false;
    }
    // findArticles returned true, so the list is not empty. The reference is read only for
    // logging, before handOver erases articles.
    const ArticleInfo& first = m_unhandledList.front();
    SCO_LOG(kComponent, TRACE) << "articlesHandled: " << m_unhandledList.size() << ", "
                               << (first.hasBeenCounted ? 1 : 0) << ", " << (first.accept ? 1 : 0);
    SCO_LOG(kComponent, TRACE) << "articlesHandled: " << calculateNbrOfArticlesArticles(found) << " Article(s) found";
    // The database learns the weight only when exactly one article waits, it matched, it is not
    // weight-suppressed, and either it is not weight-priced or one of the package-handling flags
    // is set.
    if (m_unhandledList.size() == 1 && found.size() == 1 && !wgtSuppressFound &&
        (m_weightArticlePackageDatabaseHandling || !wgtPricedFound || m_trainWeightArticlePackageDatabaseHandling))
    {
        updateWeigthInDataBase(weight, found.front());
    }
    addToArticlesSum(sumIncrease);
    handOver(found);
    handled.insert(handled.end(), found.begin(), found.end());
    return true;
}

bool SecurityLevelFull::findEqualWeightArticles(unsigned int& weight, std::list<ArticleInfo>& found)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    if (m_unhandledList.empty())
    {
        return false;
    }
    for (std::size_t i = 0; i < m_unhandledList.size(); ++i)
    {
        for (std::size_t j = i + 1; j < m_unhandledList.size(); ++j)
        {
            const ArticleInfo& a = m_unhandledList[i];
            const ArticleInfo& b = m_unhandledList[j];
            // A pair is tested only if at least one of its two articles is counted.
            if (!a.hasBeenCounted && !b.hasBeenCounted)
            {
                continue;
            }
            for (const WeightToleranceType& r : a.weightRanges)
            {
                for (const WeightToleranceType& s : b.weightRanges)
                {
                    // The pair matches when two averages differ by at most the first range's
                    // tolerance. With 250±10 against 255 they match and weight becomes 250; only
                    // the first article of the pair is returned.
                    if (std::llabs(static_cast<int64_t>(r.average) - s.average) <= r.tolerance)
                    {
                        SCO_LOG(kComponent, TRACE)
                            << "Equal weigth match for article " << peerLogText(a.barcode) << " (" << r.average << ") "
                            << peerLogText(b.barcode) << " (" << s.average << ")";
                        found.push_back(a);
                        weight = static_cast<unsigned int>(r.average);
                        return true;
                    }
                }
            }
        }
    }
    // weight is reset to 0 when no pair matches.
    weight = 0;
    return false;
}

// Runs the same search only for its result, discarding the weight and the article found.
bool SecurityLevelFull::checkEqualWeightArticles()
{
    unsigned int weight = 0;
    std::list<ArticleInfo> found;
    return findEqualWeightArticles(weight, found);
}

bool SecurityLevelFull::articlesHandledZeroDiff(std::list<ArticleInfo>& handled)
{
    SCO_LOG(kComponent, TRACE) << "articlesHandledZeroDiff called";
    unsigned int weight = 0;
    std::list<ArticleInfo> found;
    if (!findEqualWeightArticles(weight, found))
    {
        return false;
    }
    SCO_LOG(kComponent, TRACE) << "articlesHandledZeroDiff: Article(s) found";
    // The article sum rises by the matched range's average, because the scale itself showed no
    // difference.
    addToArticlesSum(static_cast<int32_t>(weight));
    handOver(found);
    handled.insert(handled.end(), found.begin(), found.end());
    return true;
}

// Takes the first waiting article regardless of weight and adds the given weight to the sum. The
// lock is released before handOver.
bool SecurityLevelFull::forcedArticlesHandledZeroDiff(int weight, std::list<ArticleInfo>& handled)
{
    SCO_LOG(kComponent, TRACE) << "forcedArticlesHandledZeroDiff called";
    std::list<ArticleInfo> found;
    {
        boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
        if (m_unhandledList.empty())
        {
            return false;
        }
        found.push_back(m_unhandledList.front());
    }
    SCO_LOG(kComponent, TRACE) << "forceArticlesHandledZeroDiff: Article(s) found";
    addToArticlesSum(weight);
    handOver(found);
    handled.insert(handled.end(), found.begin(), found.end());
    return true;
}

// Hands over every low-weight article, moving only the handled counter. It returns true even when
// none is found.
bool SecurityLevelFull::articleHandleAllLowWeight(std::list<ArticleInfo>& handled)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, TRACE) << "articleHandleAllLowWeight called";
    std::list<ArticleInfo> found;
    std::list<std::string> barcodes;
    for (const ArticleInfo& article : m_unhandledList)
    {
        if (article.lowWeight)
        {
            SCO_LOG(kComponent, TRACE) << "articleHandleAllLowWeight: Article found " << peerLogText(article.barcode);
            found.push_back(article);
            barcodes.push_back(article.barcode);
        }
    }
    eraseArticles(barcodes);
    updateNbrOfHandledArticles(static_cast<int>(found.size()));
    handled.insert(handled.end(), found.begin(), found.end());
    return true;
}

// Changes only the handled counter and leaves the lists alone.
void SecurityLevelFull::articlesHandledSimple()
{
    SCO_LOG(kComponent, TRACE) << "articlesHandledSimple called";
    updateNbrOfHandledArticles(1);
}

void SecurityLevelFull::forceAcceptFlagToArticle(const std::string& barcode)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    bool any = false;
    // Every article with this barcode gets the accept flag, and a warning is logged when none
    // matches.
    for (ArticleInfo& article : m_unhandledList)
    {
        if (article.barcode == barcode)
        {
            article.accept = true;
            any = true;
            SCO_LOG(kComponent, TRACE) << "Accept flag forced for article " << peerLogText(barcode);
        }
    }
    if (!any)
    {
        SCO_LOG(kComponent, WARNING) << "No scanned article with barcode " << peerLogText(barcode)
                                     << " found to force Accept flag on";
    }
}

} // namespace sco
} // namespace zarn
