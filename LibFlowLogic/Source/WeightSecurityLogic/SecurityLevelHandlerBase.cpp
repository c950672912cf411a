/*
 * Holds the shared state and default behaviour of a weight security handler. Scanned articles wait
 * in an unhandled list with their expected weight ranges, and stable scale weights arrive through
 * notifyStableWeight, which records the change and calls the virtual stableWeight of the subclass.
 * Matching a weight to waiting articles goes through getArticlesMatchingWeight: a single article
 * is weighed directly, several go through a budgeted combination search whose answers are cached.
 * A single article scanned before a positive change trains the weight database, and mismatching
 * weights are parked until reset. Timer ticks age waiting articles for reminders and purges, and
 * the mutex guarding the lists is recursive because locked methods call one another.
 */
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/shared_ptr.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityClock.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightCombinationSearch.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/WeightSecurityObserverInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Barcode.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {

namespace {
// Log components: kArticles tags matching traces, kFull tags purge, reminder and nearest-range
// traces, and kNotDefined is the default that marks an absent BAG_EAN key.
const char* const kComponent = "SecurityLevelHandler";
const char* const kArticles = "Articles";
const char* const kFull = "SecurityLevelFull";
const char* const kNotDefined = "Not Defined";

// Inclusive at both ends: inRange(6, 0, 6) is true, inRange(7, 0, 6) is false.
bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

typedef SecurityLevelHandlerBase::ArticleInfo ArticleInfo;

// The guard that ended a combination search, as its WARNING names it.
std::string guardText(const WeightCombinationSearch& search, uint64_t budget,
                      std::chrono::steady_clock::duration timeLimit)
{
    std::ostringstream text;
    // Each guard names the limit it hit; any other guard falls back to the step budget, so a
    // budget of 100000 reads "took more than 100000 steps".
    switch (search.guard())
    {
    case WeightCombinationSearch::Guard::Time:
        text << "took more than " << std::chrono::duration_cast<std::chrono::milliseconds>(timeLimit).count()
             << " ms";
        break;
    case WeightCombinationSearch::Guard::Entries:
        text << "needed more than " << WeightCombinationSearch::kMaxEntries << " table entries";
        break;
    case WeightCombinationSearch::Guard::Sums:
        text << "would sum past " << std::numeric_limits<int32_t>::max() << " g";
        break;
    default:
        text << "took more than " << budget << " steps";
        break;
    }
    return text.str();
}
} // namespace

// Statics shared by every handler instance; a random check percentage of 0 means
// getRandomSecurityLevel never picks the random level, because its draws run from 1 to 100.
int SecurityLevelHandlerBase::m_systemSecurityLevel = 6;
bool SecurityLevelHandlerBase::m_totalWeightCheck = false;
int SecurityLevelHandlerBase::m_randomCheckPercentage = 0;
int SecurityLevelHandlerBase::m_randomCheckLevel = 6;

// Defaults match the fallbacks init uses for absent FLOW keys, so a handler without configuration
// behaves as if every key were missing; the clock can be replaced only through setClock.
SecurityLevelHandlerBase::SecurityLevelHandlerBase(SecurityLevelType level, const std::string& systemType)
    : m_level(level)
    , m_systemType(systemType)
    , m_configuration(nullptr)
    , m_observer(nullptr)
    , m_articlesSum(0)
    , m_articleReminderTimeout(8)
    , m_bagsTimeout(45)
    , m_articleTimeout(15)
    , m_weightArticlePackageDatabaseHandling(false)
    , m_trainWeightArticlePackageDatabaseHandling(false)
    , m_articleMinTolerance(10)
    , m_articleMidTolerance(40)
    , m_articleMaxTolerance(120)
    , m_currentStableWeight(0)
    , m_previousStableWeight(0)
    , m_handledAtLastRemoval(0)
    , m_weightMargin(5)
    , m_doubleScanProtectionTimeout(0)
    , m_ownBagWeight(1000)
    , m_nonBarcodedMode(false)
    , m_totalWeightCheckDone(false)
    , m_randomGenerator(5489u)
    , m_randomDistribution(1, 100)
    , m_clock(new SecurityClock())
    , m_combinationSearchBudget(kCombinationSearchBudget)
{
    SCO_LOG(kComponent, DEBUG) << "SecurityLevelHandleBase created as systemType=" << systemType;
}

SecurityLevelHandlerBase::~SecurityLevelHandlerBase() {}

void SecurityLevelHandlerBase::setClock(boost::shared_ptr<SecurityClock> clock)
{
    // A null clock is ignored, so utcNow, monotonicNow and getRandomSecurityLevel always have the
    // constructor's clock or a later one to call.
    if (clock)
    {
        m_clock = clock;
    }
}

// Wall-clock time stamps addedTime for the logs, while monotonicNow stamps addedStamp for the
// double-scan window, which must not jump with clock changes.
boost::posix_time::ptime SecurityLevelHandlerBase::utcNow()
{
    return m_clock->utcNow();
}

int64_t SecurityLevelHandlerBase::monotonicNow()
{
    return m_clock->monotonicMicros();
}

void SecurityLevelHandlerBase::readBagBarcode(const std::string& value)
{
    SCO_LOG(kComponent, TRACE) << "Adding EAN " << peerLogText(value) << " as bag";
    // Only one leading zero is stripped, so "0073" adds both "0073" and "073", and a scan of
    // either form counts as a bag.
    m_bagBarcodes.push_back(value);
    // "0" alone would add the empty barcode, and an empty scan would count as a bag.
    if (value.size() > 1 && value[0] == '0')
    {
        const std::string stripped = value.substr(1);
        SCO_LOG(kComponent, TRACE) << "Adding EAN " << peerLogText(stripped) << " as bag";
        m_bagBarcodes.push_back(stripped);
    }
}

bool SecurityLevelHandlerBase::init(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic,
                                    ConfigurationInterface* configuration)
{
    SCO_LOG(kComponent, DEBUG) << "SecurityLevelHandlerBase init";
    // Both pointers are stored before the null check, so a null configuration keeps the
    // constructor defaults, reads no bag barcodes and still reports success.
    m_weightDbLogic = weightDbLogic;
    m_configuration = configuration;
    if (configuration == nullptr)
    {
        return true;
    }
    // Every scalar setting is read from the FLOW section with the same fallback the constructor
    // uses.
    const auto flowInt = [configuration](const char* key, int defaultValue) {
        return configuration->getValue(ConfigurationKey("FLOW", key), defaultValue);
    };
    m_articleTimeout = flowInt("ARTICLE_TIMEOUT_SECONDS", 15);
    m_articleReminderTimeout = flowInt("ARTICLE_REMINDER_TIMEOUT_SECONDS", 8);
    m_bagsTimeout = flowInt("BAGS_TIMEOUT_SECONDS", 45);
    m_doubleScanProtectionTimeout = flowInt("DOUBLE_SCAN_PROTECTION_TIMEOUT_MS", 0);
    m_weightArticlePackageDatabaseHandling = flowInt("WEIGHT_ARTICLE_PACKAGE_IN_DB", 0) != 0;
    m_trainWeightArticlePackageDatabaseHandling = flowInt("TRAIN_WEIGHT_ARTICLE_PACKAGE_IN_DB", 0) != 0;
    m_articleMinTolerance = flowInt("ARTICLE_MIN_TOLERANCE_GRAM", 10);
    m_articleMidTolerance = flowInt("ARTICLE_MID_TOLERANCE_GRAM", 40);
    m_articleMaxTolerance = flowInt("ARTICLE_MAX_TOLERANCE_GRAM", 120);
    m_ownBagWeight = flowInt("LOW_WEIGHT_MODE_OWN_BAG_WEIGHT_GRAM", 1000);

    // Reads BAG_EAN_1, BAG_EAN_2 and so on until a key comes back with the "Not Defined" default,
    // so a gap ends the list: if BAG_EAN_3 is missing, BAG_EAN_4 is never read. Empty values are
    // skipped without ending it.
    for (int n = 1;; ++n)
    {
        const std::string value =
            configuration->getValue(ConfigurationKey("FLOW", "BAG_EAN_" + std::to_string(n)), std::string(kNotDefined));
        if (value == kNotDefined)
        {
            break;
        }
        if (value.empty())
        {
            SCO_LOG(kComponent, WARNING) << "Empty BAG_EAN_" << n << " skipped";
            continue;
        }
        readBagBarcode(value);
    }

    // BagsEAN.txt adds to the configured bag barcodes, and the folder gets a trailing slash so
    // "cfg" and "cfg/" both open "cfg/BagsEAN.txt". A missing file is logged, but init still
    // returns true.
    std::string folder = configuration->getConfigDirectory();
    if (folder.empty())
    {
        folder = "../cfg/";
    }
    if (folder.back() != '/')
    {
        folder += '/';
    }
    std::ifstream file(folder + "BagsEAN.txt");
    if (!file.is_open())
    {
        SCO_LOG(kComponent, ERROR) << "Unable to open file: BagsEAN.txt";
        return true;
    }
    std::string line;
    while (std::getline(file, line))
    {
        // Drops the carriage return that CRLF line endings leave after getline, so "123\r" is
        // stored as "123"; the first empty line ends the file's list.
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        if (line.empty())
        {
            break;
        }
        readBagBarcode(line);
    }
    return true;
}

int SecurityLevelHandlerBase::getSecurityLevel()
{
    return m_level;
}

void SecurityLevelHandlerBase::addWeightSecurityObserverInterface(WeightSecurityObserverInterface* observer)
{
    m_observer = observer;
}

int SecurityLevelHandlerBase::accumulatedWeight() const
{
    // Summed in 64 bits so many large diffs cannot overflow int before the total is narrowed
    // through saturate.
    int64_t sum = 0;
    for (int diff : m_weightDiffs)
    {
        sum += diff;
    }
    return WeightDatabaseLogic::saturate(sum);
}

SecurityReportType SecurityLevelHandlerBase::notifyStableWeight(const int& weight, bool countDiffFromZero,
                                                                bool trackRemoval)
{
    m_currentStableWeight = weight;
    // The diff is taken in 64 bits: a previous weight of 1200 and a weight of 1500 give 300. With
    // countDiffFromZero set, the whole weight counts as the change instead.
    int diff = WeightDatabaseLogic::saturate(static_cast<int64_t>(weight) - m_previousStableWeight);
    if (countDiffFromZero)
    {
        SCO_LOG(kComponent, INFO) << "countDiffFromZero is true. Use diff from 0";
        diff = weight;
    }
    m_previousStableWeight = weight;
    // Every stable weight appends its diff, so accumulatedWeight is the net change since reset,
    // unless a full removal below erases some diffs.
    m_weightDiffs.push_back(diff);

    if (trackRemoval)
    {
        // An increase starts a new run of removals; a zero diff neither starts nor extends one.
        if (diff > 0)
        {
            m_removedWeights.clear();
        }
        else if (diff < 0)
        {
            m_removedWeights.push_back(diff);
        }
        // Counts the articles handed over since the last full removal. A full removal needs the
        // scale at 0, at least one removal in the current run and more than one such article.
        const int removedArticles = static_cast<int>(m_handledList.size()) - m_handledAtLastRemoval;
        if (!m_removedWeights.empty() && removedArticles > 1 && weight == 0)
        {
            int64_t removedSum = 0;
            // Each removal value erases every equal entry from m_weightDiffs, so the placements
            // stay. For example, diffs +300, +200, -300, -200 become +300, +200, and
            // accumulatedWeight keeps 500 for the removed articles.
            for (int removed : m_removedWeights)
            {
                removedSum += removed;
                for (auto it = m_weightDiffs.begin(); it != m_weightDiffs.end();)
                {
                    it = *it == removed ? m_weightDiffs.erase(it) : it + 1;
                }
            }
            SCO_LOG(kComponent, INFO) << "Removal of all articles on scale detected, keep track of their accumulated "
                                         "weight: "
                                      << std::llabs(removedSum)
                                      << ". Number of consequently removed weights: " << m_removedWeights.size()
                                      << " number of articles assumed to have been removed: " << removedArticles;
            m_removedWeights.clear();
            m_handledAtLastRemoval = static_cast<int>(m_handledList.size());
            // At level 5 a failed total weight check returns before the database update and
            // stableWeight, so the subclass never sees this weight and m_addedArticles waits for
            // the next stable weight.
            if (m_level == 5 && !performTotalWeightCheck())
            {
                SCO_LOG(kComponent, INFO) << "Total weight check failed when removing all articles from scale, "
                                             "return Abuse Total weight check";
                return SecurityReport::AbuseTwc;
            }
        }
    }

    // The count is read before handleWeightDatabaseUpdate clears m_addedArticles; with no article
    // added since the last stable weight, a count of 1 is passed, and the count is only logged
    // there.
    const unsigned count = m_addedArticles.empty() ? 1u : m_addedArticles.back().count;
    handleWeightDatabaseUpdate(diff, count);
    return stableWeight(weight, diff);
}

bool SecurityLevelHandlerBase::notifyInfeedTimedOut(int& weight, int& diff)
{
    // Only a weight beyond the margin counts as new: with the default margin of 5, a scale at 4 or
    // at -5 reports nothing. The previous stable weight is not moved, so the same diff is reported
    // until the next stable weight.
    if (std::abs(static_cast<int64_t>(m_currentStableWeight)) > m_weightMargin)
    {
        weight = m_currentStableWeight;
        diff = WeightDatabaseLogic::saturate(static_cast<int64_t>(m_currentStableWeight) - m_previousStableWeight);
        SCO_LOG(kComponent, INFO) << "Infeed timeout. New weight on scale. weight=" << weight << " diff=" << diff;
        return true;
    }
    SCO_LOG(kComponent, INFO) << "Infeed timeout. No new weight on scale. weight=" << m_currentStableWeight;
    return false;
}

SecurityReportType SecurityLevelHandlerBase::stableWeight(const int&, const int&)
{
    return SecurityReport::NoReport;
}

SecurityReportType SecurityLevelHandlerBase::timerEvent()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    for (ArticleInfo& article : m_unhandledList)
    {
        // Ticks stop at the uint32 maximum instead of wrapping to 0, which would make an old
        // article look new to purgeArticles and remindArticles.
        if (article.timerTicks < std::numeric_limits<uint32_t>::max())
        {
            ++article.timerTicks;
        }
    }
    return SecurityReport::NoReport;
}

void SecurityLevelHandlerBase::notifySessionStateTransition(SessionStateType) {}

void SecurityLevelHandlerBase::setNonBarcodedMode(bool active)
{
    SCO_LOG(kComponent, TRACE) << "Non barcoded mode set to: " << (active ? 1 : 0);
    m_nonBarcodedMode = active;
}

bool SecurityLevelHandlerBase::doubleScanProtectionCheck(const std::string& barcode, const int& weight,
                                                         std::vector<ArticleInfo>& list)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    if (list.empty())
    {
        return true;
    }
    // Only the most recently added article is compared, so the same barcode scanned again after
    // another article is not caught here.
    const ArticleInfo& last = list.back();
    if (last.barcode != barcode)
    {
        return true;
    }
    // A weight-priced article with the same barcode and the same POS weight is refused, however
    // much time has passed.
    if (last.weightPriced && last.posWeight == weight)
    {
        SCO_LOG(kComponent, INFO) << "Last scanned article is a weight priced article with identical barcode and "
                                     "weight. Do not add article.";
        return false;
    }
    // A timeout of 0 turns the time window off, leaving only the weight-priced check above.
    if (m_doubleScanProtectionTimeout == 0)
    {
        return true;
    }
    // Measured on the monotonic clock in milliseconds, and a negative age counts as inside the
    // window. With a 500 ms timeout, a repeat 300 ms after the last scan is refused and one after
    // 600 ms is accepted.
    const int64_t diffMs = (monotonicNow() - last.addedStamp) / 1000;
    if (diffMs < 0 || static_cast<uint64_t>(diffMs) < static_cast<uint32_t>(m_doubleScanProtectionTimeout))
    {
        SCO_LOG(kComponent, INFO) << "The diff from last scan is under double scan protection limit. diffms="
                                  << diffMs;
        return false;
    }
    return true;
}

bool SecurityLevelHandlerBase::addArticle(ValidArticleType& article)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // A refused scan, or a weight-priced article with a count of two or more, leaves only its
    // barcode in m_notHandledList, which the next purgeArticles hands back and clears.
    if (!doubleScanProtectionCheck(article.barcode, article.weight, m_unhandledList) ||
        (article.weightPriced && article.count >= 2))
    {
        SCO_LOG(kComponent, WARNING) << "Not possible to add article. weightPriced=" << (article.weightPriced ? 1 : 0)
                                     << " count=" << article.count;
        ArticleInfo bare;
        bare.barcode = article.barcode;
        m_notHandledList.push_back(bare);
        return false;
    }

    // Ranges come from the first source that applies, in this order: ranges sent with the article,
    // the package database for weight-priced articles, a fixed tolerance around the POS weight, or
    // the weight database for the scanned count.
    std::vector<WeightToleranceType> ranges;
    if (!article.weightRanges.empty())
    {
        SCO_LOG(kComponent, TRACE) << "Use incoming weight ranges to calculate weights instead of our weight database";
        m_weightDbLogic->getCalculatedWeightRangesFromWeightRangeMinMax(article.weightRanges, ranges);
    }
    else if (article.weightPriced && m_weightArticlePackageDatabaseHandling)
    {
        SCO_LOG(kComponent, TRACE) << "Use weight database to calculate weight ranges for this weight priced article "
                                      "since m_weightArticlePackageDatabaseHandling is enabled";
        m_weightDbLogic->getCalculatedWeightRanges(article.barcode, article.weight, 1, false, ranges);
    }
    else if (article.weightPriced)
    {
        // Mid tolerance unless the article asks for MIN or MAX: a 500 g article with the default
        // MIN of 10 gets average 500 and tolerance 10. A negative configured tolerance becomes 0.
        int tolerance = m_articleMidTolerance;
        if (article.weightTolerance == StaticWeightToleranceType::MIN)
        {
            tolerance = m_articleMinTolerance;
        }
        else if (article.weightTolerance == StaticWeightToleranceType::MAX)
        {
            tolerance = m_articleMaxTolerance;
        }
        SCO_LOG(kComponent, TRACE) << "Use incoming article weight(" << article.weight << "), count(" << article.count
                                   << ") and configured tolerance(" << tolerance
                                   << ") to calculate weight range for article since "
                                      "m_weightArticlePackageDatabaseHandling is disabled";
        WeightToleranceType range;
        range.average = article.weight;
        range.tolerance = tolerance < 0 ? 0 : tolerance;
        ranges.push_back(range);
    }
    else
    {
        SCO_LOG(kComponent, TRACE) << "Use weight database to calculate weight ranges for this article";
        m_weightDbLogic->getCalculatedWeightRanges(article.barcode, 0, article.count, article.lowWeight, ranges);
    }

    std::string text = WeightDatabaseLogic::rangesText(ranges);
    // An article without ranges is still added; only its log text changes, and
    // getArticlesMatchingWeight later treats it as unranged.
    if (ranges.empty() && !article.weightSuppression)
    {
        SCO_LOG(kComponent, TRACE) << "Failed to get calculated weight ranges for article: "
                                   << peerLogText(article.barcode);
        text = "(,)";
    }

    ArticleInfo record;
    record.barcode = article.barcode;
    record.weightSuppress = article.weightSuppression;
    record.weightPriced = article.weightPriced;
    record.weightRanges = ranges;
    record.posWeight = article.weight;
    record.count = article.count;
    record.addedTime = utcNow();
    record.addedStamp = monotonicNow();
    record.lowWeight = article.lowWeight;
    record.accept = article.accept;
    record.age = article.age;
    record.ageLevel = static_cast<int>(article.ageLevel);
    record.posWeightRanges = article.weightRanges;
    // The record goes into both lists. m_unhandledList holds it until a weight matches it, and
    // m_addedArticles holds it only until the next stable weight decides whether the weight
    // database learns from it.
    m_unhandledList.push_back(record);
    m_addedArticles.push_back(record);
    SCO_LOG(kComponent, INFO) << "Adding article: " << peerLogText(article.barcode)
                              << " (wgtSuppress: " << (article.weightSuppression ? 1 : 0)
                              << ", wgtPriced: " << (article.weightPriced ? 1 : 0) << ", weightRanges: " << text
                              << ", count: " << article.count << ", lowWeight: " << (article.lowWeight ? 1 : 0)
                              << " , accept: " << (article.accept ? 1 : 0) << ", age: " << (article.age ? 1 : 0)
                              << ", ageLevel: " << article.ageLevel
                              << ", customerOwnedBag: " << (customerOwnedBag(record) ? 1 : 0) << ")";
    return true;
}

bool SecurityLevelHandlerBase::tempWeightCheck(const std::vector<ValidArticleType>& articles, int weight)
{
    SCO_LOG(kComponent, TRACE) << "Use weight database to calculate weight ranges for this article";
    // Builds throwaway records like addArticle does, but always takes ranges from the weight
    // database, never from the POS or the weight-priced paths, and leaves the handler's lists
    // untouched.
    std::vector<ArticleInfo> trial;
    for (const ValidArticleType& article : articles)
    {
        ArticleInfo record;
        record.barcode = article.barcode;
        record.weightSuppress = article.weightSuppression;
        record.weightPriced = article.weightPriced;
        m_weightDbLogic->getCalculatedWeightRanges(article.barcode, 0, article.count, article.lowWeight,
                                                   record.weightRanges);
        record.posWeight = article.weight;
        record.count = article.count;
        record.addedTime = utcNow();
        record.addedStamp = monotonicNow();
        record.lowWeight = article.lowWeight;
        record.accept = article.accept;
        record.age = article.age;
        record.ageLevel = static_cast<int>(article.ageLevel);
        record.posWeightRanges = article.weightRanges;
        trial.push_back(record);
    }
    std::vector<ArticleInfo> matched;
    std::vector<WeightToleranceType> fitting;
    getArticlesMatchingWeight(weight, trial, nullptr, matched, fitting, false);
    // True only when the match takes every trial article; a fit by a subset of them gives false.
    return matched.size() == trial.size();
}

bool SecurityLevelHandlerBase::customerOwnedBag(const ArticleInfo& article)
{
    // An article counts as the customer's own bag only when it is both weight-suppressed and
    // low-weight.
    return article.weightSuppress && article.lowWeight;
}

int SecurityLevelHandlerBase::calculateNbrOfArticlesArticles(std::list<ArticleInfo>& articles)
{
    // Adds the counts, so one record with count 3 and one with count 1 give 4.
    int64_t sum = 0;
    for (const ArticleInfo& article : articles)
    {
        sum += article.count;
    }
    return WeightDatabaseLogic::saturate(sum);
}

int SecurityLevelHandlerBase::calculateWeightPerPc(int weight, unsigned count)
{
    // A zero count is taken as one piece instead of dividing by zero.
    if (count == 0)
    {
        SCO_LOG(kComponent, WARNING) << "Count 0 taken as 1 for the weight per piece";
        count = 1;
    }
    // Rounds to the nearest gram, with halves away from zero: 900 over 3 gives 300, 1001 over 2
    // gives 501, and -5 over 2 gives -3.
    return static_cast<int>(std::round(static_cast<double>(weight) / count));
}

bool SecurityLevelHandlerBase::passCustomerOwnedBagCheck(int weight, const ArticleInfo& bag,
                                                         const std::vector<WeightToleranceType>& ranges)
{
    // Copies the given ranges and adds a range whose average is the configured own-bag weight
    // (default 1000 g), then fits the weight with the upper-limit-only flag set. Every caller here
    // passes no ranges, so only the own-bag range is asked.
    std::vector<WeightToleranceType> sum(ranges);
    WeightToleranceType own;
    own.average = m_ownBagWeight;
    m_weightDbLogic->getWeightRangeSum(own, sum);
    std::vector<WeightToleranceType> fitting;
    int deviation = 0;
    const std::string text = m_weightDbLogic->getFittingWeightRanges(weight, sum, fitting, deviation, true);
    if (fitting.empty())
    {
        SCO_LOG(kArticles, DEBUG) << "Customer owned bag: " << peerLogText(bag.barcode)
                                  << " failed to match, weight to fit: " << weight
                                  << ", valid weight ranges max values: " << text
                                  << ", deviationFromNearest: " << deviation;
        return false;
    }
    SCO_LOG(kArticles, DEBUG) << "Customer owned bag: " << peerLogText(bag.barcode)
                              << " successfully matched, weight to fit: " << weight
                              << ", valid weight ranges max values: " << text;
    return true;
}

SecurityLevelHandlerBase::CombinationSearch SecurityLevelHandlerBase::getArticlesMatchingWeight(
    int weight, const std::vector<ArticleInfo>& candidates, const ArticleInfo* mustMatch,
    std::vector<ArticleInfo>& matched, std::vector<WeightToleranceType>& fitting, bool upperLimitOnly)
{
    // One candidate is weighed directly, without the combination search, and mustMatch is not
    // consulted on this path.
    if (candidates.size() == 1)
    {
        const ArticleInfo article = candidates.front();
        if (customerOwnedBag(article))
        {
            SCO_LOG(kArticles, TRACE) << "Check if customer owned bag: " << peerLogText(article.barcode)
                                      << " passes customer owned bag check";
            if (passCustomerOwnedBagCheck(weight, article, std::vector<WeightToleranceType>()))
            {
                matched.push_back(article);
                return CombinationSearch::Fit;
            }
            SCO_LOG(kArticles, DEBUG) << "No weight range match found for incoming weight: " << weight;
            return CombinationSearch::NothingFits;
        }
        // An unranged or weight-suppressed single article is taken as matching without weighing,
        // and fitting stays untouched.
        if (article.weightRanges.empty() || article.weightSuppress)
        {
            SCO_LOG(kArticles, TRACE) << "Found match for article: " << peerLogText(article.barcode)
                                      << " since there is only 1 article in list and it doesn't have any stored "
                                         "weight ranges? "
                                      << (article.weightRanges.empty() ? 1 : 0)
                                      << " or is weight suppress? " << (article.weightSuppress ? 1 : 0);
            matched.push_back(article);
            return CombinationSearch::Fit;
        }
        // The range sum of one article is its own ranges.
        std::vector<WeightToleranceType> fits;
        int deviation = 0;
        const std::string text =
            m_weightDbLogic->getFittingWeightRanges(weight, article.weightRanges, fits, deviation, upperLimitOnly);
        if (!fits.empty())
        {
            SCO_LOG(kArticles, TRACE) << "Weight match for article: " << peerLogText(article.barcode)
                                      << ", weight: " << weight << " fits in weightRange(" << fits.front().average
                                      << ", " << fits.front().tolerance << ")";
            matched.push_back(article);
            // As for several candidates: the caller sees the match was weighed.
            fitting.insert(fitting.end(), fits.begin(), fits.end());
            return CombinationSearch::Fit;
        }
        SCO_LOG(kArticles, TRACE) << "Failed to find match for article: " << peerLogText(article.barcode)
                                  << ", weight to fit: " << weight << ", valid weight ranges: " << text
                                  << ", deviationFromNearest: " << deviation;
        return CombinationSearch::NothingFits;
    }

    // Customer bags and unranged articles can only be concluded on, never weighed.
    // Weight-suppressed articles with ranges go into both lists, so they can be weighed and can
    // also be the one left over.
    std::vector<const ArticleInfo*> ranged;
    std::vector<const ArticleInfo*> unranged;
    for (const ArticleInfo& article : candidates)
    {
        if (article.weightRanges.empty() || customerOwnedBag(article))
        {
            unranged.push_back(&article);
            continue;
        }
        ranged.push_back(&article);
        if (article.weightSuppress)
        {
            unranged.push_back(&article);
        }
    }

    std::vector<std::size_t> members;
    bool skipped = false;
    const CombinationSearch search =
        findMatchingCombination(weight, ranged, mustMatch, upperLimitOnly, kArticles, members, fitting, skipped);
    if (search == CombinationSearch::Fit)
    {
        // members index into ranged, not into candidates.
        for (std::size_t i : members)
        {
            matched.push_back(*ranged[i]);
        }
        return search;
    }

    // Only when every combination was weighed may the one unweighed article
    // take the weight: a refused search left some unweighed.
    if (search == CombinationSearch::NothingFits && !skipped && unranged.size() == 1)
    {
        // Example: candidate A has the range 100±10 and candidate B has none, and the weight is
        // 350. A alone does not fit, so B is taken as the 350 g. If mustMatch names an article
        // other than B, or B is a customer bag that fails its own check, the result stays
        // NothingFits.
        const ArticleInfo& only = *unranged.front();
        if (mustMatch != nullptr && !(only == *mustMatch))
        {
            SCO_LOG(kArticles, DEBUG) << "There exists exactly one article that doesn't have any stored weight or "
                                         "with weight suppress ("
                                      << peerLogText(only.barcode) << ") but it doesn't match with mustMatch barcode ("
                                      << peerLogText(mustMatch->barcode) << ")";
        }
        else if (customerOwnedBag(only))
        {
            SCO_LOG(kArticles, TRACE) << "Check if customer owned bag: " << peerLogText(only.barcode)
                                      << " passes customer owned bag check";
            if (passCustomerOwnedBagCheck(weight, only, std::vector<WeightToleranceType>()))
            {
                matched.push_back(only);
                return CombinationSearch::Fit;
            }
        }
        else
        {
            SCO_LOG(kArticles, DEBUG) << "None of the " << ranged.size()
                                      << " articles with stored weight ranges matched weight: " << weight
                                      << ". There exists exactly one article with no stored weight or with weight "
                                         "suppress in the list ("
                                      << peerLogText(only.barcode) << "), draw conclusion that it matches with weight";
            matched.push_back(only);
            return CombinationSearch::Fit;
        }
    }
    SCO_LOG(kArticles, DEBUG) << "No weight range match found for incoming weight: " << weight;
    return search;
}

SecurityLevelHandlerBase::CombinationSearch SecurityLevelHandlerBase::findMatchingCombination(
    int weight, const std::vector<const ArticleInfo*>& articles, const ArticleInfo* mustMatch, bool upperLimitOnly,
    const char* component, std::vector<std::size_t>& members, std::vector<WeightToleranceType>& fitting,
    bool& skipped)
{
    members.clear();
    skipped = false;
    // Refused is distinct from NothingFits: the caller's fallback to a lone unranged article does
    // not run after it.
    if (articles.size() > kMaxRangedCandidates)
    {
        // 2^n combinations would stall the state machine: the safe answer is no match.
        SCO_LOG(component, WARNING) << articles.size() << " articles with weight ranges are more than "
                                    << kMaxRangedCandidates << ", no match for weight: " << weight;
        return CombinationSearch::Refused;
    }
    const auto combinationText = [&articles](const std::vector<std::size_t>& indices) {
        std::string text;
        for (std::size_t i : indices)
        {
            text += (text.empty() ? "" : ", ") + peerLogText(articles[i]->barcode);
        }
        return text;
    };
    // required holds one flag per article, true where the article equals mustMatch; without
    // mustMatch it stays empty and constrains nothing.
    std::vector<const std::vector<WeightToleranceType>*> ranges;
    std::vector<bool> required;
    for (const ArticleInfo* article : articles)
    {
        ranges.push_back(&article->weightRanges);
        if (mustMatch != nullptr)
        {
            required.push_back(*article == *mustMatch);
        }
    }
    if (mustMatch != nullptr && required.empty())
    {
        required.push_back(false); // a requirement no combination holds
    }
    // The lock guards m_lastSearches and the search counter. The ranges above point into the
    // caller's articles and are copied by value into the cache entry below.
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // The states ask the same of one stable weight more than once (a handling
    // try with the change, one with the whole weight above the sum, error
    // SCAN's own check): the answer for the same weight and the same ranges is
    // the one found before.
    const auto sameQuestion = [&](const LastSearch& last) {
        // Every input that can change the answer is compared, including the budget, the time
        // limit, the database object and its tolerance factor. The ranges are compared by value,
        // so an edited article range misses the cache.
        bool same = last.weight == weight && last.upperLimitOnly == upperLimitOnly &&
                    last.budget == m_combinationSearchBudget && last.timeLimit == m_combinationSearchTimeLimit &&
                    last.logic == m_weightDbLogic.get() &&
                    last.factor == m_weightDbLogic->toleranceFactor() && last.required == required &&
                    last.ranges.size() == ranges.size();
        for (std::size_t i = 0; same && i < ranges.size(); ++i)
        {
            const std::vector<WeightToleranceType>& asked = last.ranges[i];
            same = asked.size() == ranges[i]->size() &&
                   std::equal(asked.begin(), asked.end(), ranges[i]->begin(),
                              [](const WeightToleranceType& a, const WeightToleranceType& b) {
                                  return a.average == b.average && a.tolerance == b.tolerance;
                              });
        }
        return same;
    };
    const auto kept = std::find_if(m_lastSearches.begin(), m_lastSearches.end(), sameQuestion);
    LastSearch asked;
    const LastSearch* answer = &asked;
    if (kept != m_lastSearches.end())
    {
        SCO_LOG(component, TRACE) << "Weight " << weight << " and the weight ranges of the " << articles.size()
                                  << " articles were searched before, that answer holds";
        // Moves the hit to the front without reordering the rest, so the least recently asked
        // question stays at the back for eviction.
        std::rotate(m_lastSearches.begin(), kept, kept + 1);
        answer = &m_lastSearches.front();
    }
    else
    {
        WeightCombinationSearch search(*m_weightDbLogic, ranges, weight, upperLimitOnly, m_combinationSearchBudget,
                                       WeightCombinationSearch::kFirstTryBudget, m_combinationSearchTimeLimit);
        // The per-combination trace is attached only at TRACE level, so combination text is built
        // only when it will be written.
        if (Logger::getReportLevel() <= Logger::TRACE)
        {
            search.onWeighed = [&](const std::vector<std::size_t>& indices) {
                SCO_LOG(component, TRACE) << "article combination: " << combinationText(indices)
                                          << ", weight to fit: " << weight;
            };
        }
        asked.outcome = search.find(required, asked.members, asked.fitting, asked.other);
        // Counts the searches actually run; a cache hit does not add one.
        ++m_combinationSearches;
        if (asked.outcome == WeightCombinationSearch::Outcome::OverBudget)
        {
            // Said once per search: a reuse of the answer repeats nothing new.
            SCO_LOG(component, WARNING) << "Weighing the combinations of " << articles.size() << " articles "
                                        << guardText(search, m_combinationSearchBudget, m_combinationSearchTimeLimit)
                                        << ", no match for weight: " << weight;
        }
        asked.weight = weight;
        asked.upperLimitOnly = upperLimitOnly;
        asked.budget = m_combinationSearchBudget;
        asked.timeLimit = m_combinationSearchTimeLimit;
        asked.logic = m_weightDbLogic.get();
        asked.factor = m_weightDbLogic->toleranceFactor();
        asked.required = required;
        for (const std::vector<WeightToleranceType>* given : ranges)
        {
            asked.ranges.push_back(*given);
        }
        // The clock's refusal tells how busy the thread was, not what the
        // question holds: it is not kept, the same question is searched again.
        if (!search.overTime())
        {
            // Holds at most kKeptSearches answers; the oldest, at the back, makes room for the new
            // one at the front.
            if (m_lastSearches.size() >= kKeptSearches)
            {
                m_lastSearches.pop_back();
            }
            m_lastSearches.insert(m_lastSearches.begin(), std::move(asked));
            answer = &m_lastSearches.front();
        }
    }
    // answer points either at the cache front or at the local asked when an over-time result was
    // not kept; both live until the function returns.
    const LastSearch& last = *answer;
    const WeightCombinationSearch::Outcome outcome = last.outcome;
    members = last.members;
    // fitting is appended to, not replaced, so ranges the caller already holds stay ahead of
    // these.
    fitting.insert(fitting.end(), last.fitting.begin(), last.fitting.end());
    const std::vector<std::size_t>& other = last.other;
    if (outcome == WeightCombinationSearch::Outcome::OverBudget)
    {
        // Left unanswered, no combination may be concluded on: no match, and no guess.
        members.clear();
        return CombinationSearch::Refused;
    }
    if (outcome == WeightCombinationSearch::Outcome::Fit)
    {
        SCO_LOG(component, TRACE) << "Weight match for articles: " << combinationText(members) << ", weight: " << weight
                                  << " fits in weightRange(" << fitting.front().average << ", "
                                  << fitting.front().tolerance << ")";
        return CombinationSearch::Fit;
    }
    // NothingFits with a non-empty other means a combination fit the weight but lacked mustMatch.
    // skipped then tells getArticlesMatchingWeight not to hand the weight to a lone unranged
    // article.
    if (!other.empty())
    {
        SCO_LOG(component, TRACE) << "combination: " << combinationText(other) << " matches with weight: " << weight
                                  << " but mustMatch barcode: " << peerLogText(mustMatch->barcode)
                                  << " must exist within combination to be valid, skipping match";
        skipped = true;
    }
    return CombinationSearch::NothingFits;
}

void SecurityLevelHandlerBase::getNearestArticleAndWeightRangeDifference(int weight, std::string& barcode,
                                                                         int& difference)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // Works on a copy so the search below runs on a stable snapshot of the unhandled list.
    const std::vector<ArticleInfo> articles(m_unhandledList);
    getNearestArticleAndWeightRangeDifference(weight, articles, barcode, difference);
}

void SecurityLevelHandlerBase::getNearestArticleAndWeightRangeDifference(int weight,
                                                                         const std::vector<ArticleInfo>& articles,
                                                                         std::string& barcode, int& difference)
{
    // Starts at the int32 maximum so any real deviation replaces it; if no article has ranges,
    // barcode stays empty and nearest keeps this starting value.
    int64_t nearest = std::numeric_limits<int32_t>::max();
    barcode.clear();
    SCO_LOG(kFull, TRACE) << "Get deviation from nearest weight range and barcode for weight: " << weight;
    // Replaces the best only on a strictly smaller magnitude, so on a tie the earlier candidate
    // and the earlier article win.
    const auto take = [&](int64_t candidate, const std::string& code) {
        if (std::llabs(candidate) < std::llabs(nearest))
        {
            nearest = candidate;
            barcode = code;
        }
    };
    for (const ArticleInfo& article : articles)
    {
        bool havePrevious = false;
        int64_t previousUpper = 0;
        bool gap = false;
        for (const WeightToleranceType& range : article.weightRanges)
        {
            const int64_t tolerance = range.tolerance < 0 ? 0 : range.tolerance;
            const int64_t lower = static_cast<int64_t>(range.average) - tolerance;
            const int64_t upper = static_cast<int64_t>(range.average) + tolerance;
            SCO_LOG(kFull, TRACE) << "Check weight range: (" << lower << " - " << upper << ")";
            // The weight lies in a gap when it is below this range and above the previous one, or
            // below the first range. Example: ranges 100±10 and 200±10 with weight 150 give the
            // gap 110..190, with deviations +40 and -40, and +40 is kept by the tie rule. Weight
            // 50 gives -40 against the first range.
            if ((!havePrevious || previousUpper < weight) && weight < lower)
            {
                SCO_LOG(kFull, TRACE) << "Found matching gap between ranges: " << previousUpper << " < " << weight
                                      << " < " << lower;
                SCO_LOG(kFull, TRACE) << "Diff against lower gap limit: " << (weight - previousUpper)
                                      << ", upper gap limit: " << (weight - lower)
                                      << ", current deviation: " << nearest;
                if (havePrevious)
                {
                    take(weight - previousUpper, article.barcode);
                }
                take(weight - lower, article.barcode);
                SCO_LOG(kFull, TRACE) << "New barcode: " << peerLogText(barcode) << " and deviation: " << nearest;
                gap = true;
                break;
            }
            previousUpper = upper;
            havePrevious = true;
        }
        // Above every range, or inside one, the deviation is taken from the last range's upper
        // limit. With the ranges above, weight 300 gives +90 and weight 105 gives -105.
        if (!gap && havePrevious)
        {
            const int64_t candidate = weight - previousUpper;
            if (std::llabs(candidate) < std::llabs(nearest))
            {
                SCO_LOG(kFull, TRACE) << "No matching gap found. Diff against last lower limit: " << candidate
                                      << ", current deviation: " << nearest;
                take(candidate, article.barcode);
                SCO_LOG(kFull, TRACE) << "New barcode: " << peerLogText(barcode) << " and deviation: " << nearest;
            }
        }
    }
    difference = WeightDatabaseLogic::saturate(nearest);
}

void SecurityLevelHandlerBase::handleWeightDatabaseUpdate(int diff, unsigned count)
{
    // Learns only from a positive change that follows exactly one added article since the last
    // stable weight. Two scans before one placement teach nothing, and the list is cleared either
    // way.
    if (m_addedArticles.size() == 1 && diff > 0)
    {
        ArticleInfo article = m_addedArticles.front();
        const std::string code = peerLogText(article.barcode);
        if (customerOwnedBag(article))
        {
            SCO_LOG(kComponent, TRACE) << "Check if customer owned bag: " << code << " passes customer owned bag check";
            if (passCustomerOwnedBagCheck(diff, article, std::vector<WeightToleranceType>()))
            {
                SCO_LOG(kComponent, TRACE) << "Update weight database for single customer owned bag article awaiting "
                                              "weight increase: "
                                           << code << " with weight: " << diff;
                updateWeigthInDataBase(diff, article);
            }
        }
        else if (article.weightSuppress)
        {
            // A weight-suppressed article trains the database only at level 5, or when the total
            // weight check is on and the level is not 6.
            if (m_level == 5 || (m_totalWeightCheck && m_level != 6))
            {
                SCO_LOG(kComponent, TRACE) << "Update weight database for weight suppress article, count: " << count
                                           << ", awaiting weight increase: " << code << " with weight: " << diff;
                updateWeigthInDataBase(diff, article);
            }
            else
            {
                SCO_LOG(kComponent, WARNING) << "Ignored update of weight database for weight suppress article, "
                                                "count: "
                                             << count << ", awaiting weight increase: " << code
                                             << " with weight: " << diff << " since TotalWeightCheck NOT needed";
            }
        }
        else
        {
            std::vector<WeightToleranceType> fitting;
            int deviation = 0;
            const std::string text =
                m_weightDbLogic->getFittingWeightRanges(diff, article.weightRanges, fitting, deviation, false);
            // A trained article whose diff fits none of its ranges is parked in
            // m_pendingWeightUpdates, one entry per barcode with the latest diff winning, and
            // written as out-of-range only at reset.
            if (!article.weightRanges.empty() && fitting.empty())
            {
                SCO_LOG(kComponent, TRACE) << "Save single article awaiting weight increase: " << code
                                           << " in out of range list since weight: " << diff << ", count: " << count
                                           << " doesn't match any of the stored weight ranges: " << text;
                m_pendingWeightUpdates[article.barcode] = std::make_pair(article, diff);
            }
            else if (m_level != 6 || m_systemType == "VN" || m_systemType == "PZ" || article.lowWeight)
            {
                SCO_LOG(kComponent, TRACE) << "Update weight database for single article awaiting weight increase: "
                                           << code << " with weight: " << diff << ", count: " << count
                                           << " since it matches one or more of the stored weight ranges: " << text
                                           << " or there are no stored weight ranges. Article low weight flagged?: "
                                           << (article.lowWeight ? 1 : 0);
                updateWeigthInDataBase(diff, article);
            }
        }
    }
    SCO_LOG(kComponent, TRACE) << "Clear list of articles awaiting weight increase";
    m_addedArticles.clear();
}

void SecurityLevelHandlerBase::updateWeigthInDataBase(int weight, ArticleInfo& article)
{
    // In package mode a weight-priced article trains its package weight: a scale weight of 520
    // with a POS weight of 500 and count 1 stores 20.
    if ((m_weightArticlePackageDatabaseHandling || m_trainWeightArticlePackageDatabaseHandling) &&
        article.weightPriced)
    {
        const int package = WeightDatabaseLogic::saturate(static_cast<int64_t>(weight) - article.posWeight);
        m_weightDbLogic->updateArticleWeight(article.barcode, calculateWeightPerPc(package, article.count));
    }
    else
    {
        // Otherwise the per-piece weight is stored, so 900 g for count 3 stores 300; a negative
        // change is skipped.
        const int perPiece = calculateWeightPerPc(weight, article.count);
        if (weight < 0)
        {
            SCO_LOG(kComponent, WARNING) << "Article weight negative " << perPiece
                                         << ", skip update of weight database";
        }
        else
        {
            m_weightDbLogic->updateArticleWeight(article.barcode, perPiece);
        }
    }
    // Only an article that had ranges writes the POS ranges it was scanned with back to the
    // database.
    if (!article.weightRanges.empty())
    {
        m_weightDbLogic->updatePOSWeightRanges(article.barcode, article.posWeightRanges);
    }
}

// Hook for subclasses, called with a copy of each record that leaves the unhandled list through
// eraseArticles or removeArticle.
void SecurityLevelHandlerBase::articleLeft(const ArticleInfo&) {}

void SecurityLevelHandlerBase::eraseArticles(const std::list<std::string>& barcodes)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    for (const std::string& barcode : barcodes)
    {
        bool found = false;
        // Erases only the first record with each barcode, so two records of the same code need the
        // barcode listed twice.
        for (auto it = m_unhandledList.begin(); it != m_unhandledList.end(); ++it)
        {
            if (it->barcode == barcode)
            {
                SCO_LOG(kArticles, TRACE) << "Erase article with barcode: " << peerLogText(barcode)
                                          << ", added: " << boost::posix_time::to_simple_string(it->addedTime);
                // Copied before erase so articleLeft gets a record that outlives the list entry.
                const ArticleInfo erased = *it;
                m_unhandledList.erase(it);
                articleLeft(erased);
                found = true;
                break;
            }
        }
        if (!found)
        {
            SCO_LOG(kArticles, TRACE) << "m_unhandledList has no article with barcode: " << peerLogText(barcode);
        }
    }
}

bool SecurityLevelHandlerBase::purgeSelectedArticle(const std::string& barcode)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // Erases one record with the barcode if any waits; returns false when none does.
    for (const ArticleInfo& article : m_unhandledList)
    {
        if (article.barcode == barcode)
        {
            SCO_LOG(kFull, TRACE) << "Forced purge of article: " << peerLogText(barcode);
            eraseArticles(std::list<std::string>(1, barcode));
            return true;
        }
    }
    return false;
}

bool SecurityLevelHandlerBase::purgeAllArticles(std::list<std::string>& barcodes)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    barcodes.clear();
    if (m_unhandledList.empty())
    {
        SCO_LOG(kFull, TRACE) << "No article to purge";
        return false;
    }
    // Each waiting record lists its barcode, so a duplicate is listed as often as it waits and
    // eraseArticles removes every record.
    for (const ArticleInfo& article : m_unhandledList)
    {
        SCO_LOG(kFull, TRACE) << "Forced purge of article: " << peerLogText(article.barcode);
        barcodes.push_back(article.barcode);
    }
    eraseArticles(barcodes);
    return true;
}

bool SecurityLevelHandlerBase::purgeArticles(std::list<std::string>& barcodes)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    barcodes.clear();
    for (const ArticleInfo& article : m_unhandledList)
    {
        bool bag = false;
        bool purged = false;
        // A bag barcode is purged after m_bagsTimeout ticks (default 45) and otherwise kept, even
        // past the article timeout. A bag at 30 ticks stays, while any other article goes after
        // 15.
        for (const std::string& bagBarcode : m_bagBarcodes)
        {
            if (article.barcode != bagBarcode)
            {
                continue;
            }
            if (article.timerTicks > static_cast<uint32_t>(m_bagsTimeout))
            {
                SCO_LOG(kFull, TRACE) << "Purge article: Plastic bag too old " << peerLogText(article.barcode);
                barcodes.push_back(article.barcode);
                purged = true;
                break;
            }
            bag = true;
        }
        if (!purged && !bag && article.timerTicks > static_cast<uint32_t>(m_articleTimeout))
        {
            SCO_LOG(kFull, TRACE) << "Purge article: article too old " << peerLogText(article.barcode);
            barcodes.push_back(article.barcode);
        }
    }
    // Erasing runs before the not-handled barcodes are appended, so those refused scans cannot
    // erase waiting records with the same barcode, yet the caller still receives them.
    if (!barcodes.empty())
    {
        eraseArticles(barcodes);
    }
    for (const ArticleInfo& article : m_notHandledList)
    {
        SCO_LOG(kFull, TRACE) << "Article in Not Handled list. Barcode=" << peerLogText(article.barcode);
        barcodes.push_back(article.barcode);
    }
    m_notHandledList.clear();
    return !barcodes.empty();
}

bool SecurityLevelHandlerBase::remindArticles(std::list<std::string>& barcodes)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    barcodes.clear();
    // A reminder timeout of 0 disables reminders.
    if (m_articleReminderTimeout == 0)
    {
        return false;
    }
    for (ArticleInfo& article : m_unhandledList)
    {
        // Each article is reminded once, when its ticks first pass the timeout; the reminded flag
        // keeps later calls from listing it again.
        if (!article.reminded && article.timerTicks > static_cast<uint32_t>(m_articleReminderTimeout))
        {
            SCO_LOG(kFull, TRACE) << "Remind article: " << peerLogText(article.barcode);
            barcodes.push_back(article.barcode);
            article.reminded = true;
        }
    }
    return !barcodes.empty();
}

bool SecurityLevelHandlerBase::removeArticle(const std::string& barcode, ArticleInfo& removed)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    bool result = false;
    auto it = m_unhandledList.begin();
    for (; it != m_unhandledList.end() && it->barcode != barcode; ++it)
    {
    }
    if (it != m_unhandledList.end())
    {
        SCO_LOG(kArticles, TRACE) << "Erase article with barcode: " << peerLogText(barcode)
                                  << ", added: " << boost::posix_time::to_simple_string(it->addedTime)
                                  << " from unhandled list";
        // Removed from both lists if found in both, in which case removed ends up holding the
        // handled copy. articleLeft fires only for an unhandled record.
        removed = *it;
        m_unhandledList.erase(it);
        articleLeft(removed);
        result = true;
    }
    else
    {
        SCO_LOG(kArticles, TRACE) << "m_unhandledList has no article with barcode: " << peerLogText(barcode);
    }
    auto handled = m_handledList.begin();
    for (; handled != m_handledList.end() && handled->barcode != barcode; ++handled)
    {
    }
    if (handled != m_handledList.end())
    {
        SCO_LOG(kArticles, TRACE) << "Erase article with barcode: " << peerLogText(barcode)
                                  << ", added: " << boost::posix_time::to_simple_string(handled->addedTime)
                                  << " from handled list";
        removed = *handled;
        m_handledList.erase(handled);
        result = true;
    }
    else
    {
        SCO_LOG(kArticles, TRACE) << "m_handledList has no article with barcode: " << peerLogText(barcode);
    }
    return result;
}

void SecurityLevelHandlerBase::removeArticleEvent(const std::string&) {}

int SecurityLevelHandlerBase::getNbrOfUnhandledArticles()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    return static_cast<int>(m_unhandledList.size());
}

int SecurityLevelHandlerBase::getNbrOfHandledArticles()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    return static_cast<int>(m_handledList.size());
}

int SecurityLevelHandlerBase::getArticlesSum()
{
    return m_articlesSum;
}

void SecurityLevelHandlerBase::setArticlesSum(int weight)
{
    SCO_LOG(kComponent, TRACE) << "Set article sum: old sum was " << m_articlesSum << ", new is " << weight;
    m_articlesSum = weight;
}

int SecurityLevelHandlerBase::checkArticlesSum(int weight)
{
    SCO_LOG(kComponent, TRACE) << "Check articles sum: weight=" << weight << " - m_articlesSum=" << m_articlesSum;
    const int64_t difference = static_cast<int64_t>(weight) - m_articlesSum;
    // Differences within the margin count as 0: with a sum of 1000 and a margin of 5, weight 1004
    // gives 0, 1010 gives 10 and 990 gives -10.
    const int result = std::llabs(difference) <= m_weightMargin ? 0 : WeightDatabaseLogic::saturate(difference);
    SCO_LOG(kComponent, TRACE) << "Check articles sum: Returning " << result;
    return result;
}

bool SecurityLevelHandlerBase::performTotalWeightCheck()
{
    // Runs at most once per session, since the done flag is set before the outcome is known and
    // only reset clears it; at level 6 it never runs.
    if (m_totalWeightCheckDone || m_level == 6)
    {
        return true;
    }
    m_totalWeightCheckDone = true;
    const int sum = accumulatedWeight();
    SCO_LOG(kComponent, TRACE) << "Accumulated scale weight: " << sum;
    // A zero net weight with nothing handled passes without consulting the database; a zero weight
    // with handled articles is still checked.
    if (sum == 0 && m_handledList.empty())
    {
        SCO_LOG(kComponent, TRACE) << "Total weight check succeeded due to weight being zero and no handled articles";
        return true;
    }
    std::vector<WeightToleranceType> rangeSum;
    std::string untrained;
    bool bounded = true;
    for (ArticleInfo& article : m_handledList)
    {
        // Untrained or suppressed handled articles fetch database ranges into their own record,
        // which later checks reuse. An article still without ranges adds nothing to the sum and is
        // only listed.
        if (article.weightRanges.empty() || article.weightSuppress)
        {
            m_weightDbLogic->getCalculatedWeightRanges(article.barcode, article.posWeight, article.count,
                                                       article.lowWeight, article.weightRanges);
            if (article.weightRanges.empty())
            {
                SCO_LOG(kComponent, TRACE) << "No weight ranges available for: " << peerLogText(article.barcode);
                untrained += (untrained.empty() ? "" : ", ") + peerLogText(article.barcode);
                continue;
            }
        }
        // Once a sum passes the range limit, the && stops further summing, and the check fails
        // below.
        bounded = bounded && m_weightDbLogic->getWeightRangeSum(article.weightRanges, rangeSum);
    }
    std::vector<WeightToleranceType> fitting;
    int deviation = 0;
    std::string text = m_weightDbLogic->getFittingWeightRanges(sum, rangeSum, fitting, deviation, false);
    if (!bounded)
    {
        SCO_LOG(kComponent, WARNING) << "Weight range sum of the handled articles passes "
                                     << WeightDatabaseLogic::kMaxRangeSums << " ranges, the check fails";
        fitting.clear();
    }
    if (!fitting.empty())
    {
        SCO_LOG(kComponent, TRACE) << "Total weight check succeeded. Accumulated weight: " << sum
                                   << " fits in weight range: (average: " << fitting.front().average
                                   << ", tolerance: " << fitting.front().tolerance << ")";
        return true;
    }
    SCO_LOG(kComponent, WARNING) << "Total weight check failed. Accumulated weight: " << sum
                                 << " doesn't fit in any of the weight range(s): " << text
                                 << ", deviationFromNearest: " << deviation << ", error scan";
    if (!untrained.empty())
    {
        SCO_LOG(kComponent, TRACE) << "Untrained articles: " << untrained;
    }
    // A failure is recorded as extended error 12, carrying the deviation from the nearest range.
    boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(12));
    record->m_description << "Total weight check failed, deviation from weight range: " << deviation;
    record->push_back(1, std::string());
    record->push_back(2, deviation);
    ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(record);
    return false;
}

void SecurityLevelHandlerBase::reset()
{
    SCO_LOG(kComponent, TRACE) << "Reset: Clear unhandled list and handled list";
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // Parked out-of-range weights are written before the lists are cleared. Package-mode
    // weight-priced articles store scale weight minus POS weight; other articles skip a negative
    // weight.
    for (auto& entry : m_pendingWeightUpdates)
    {
        const ArticleInfo& article = entry.second.first;
        const int weight = entry.second.second;
        if ((m_weightArticlePackageDatabaseHandling || m_trainWeightArticlePackageDatabaseHandling) &&
            article.weightPriced)
        {
            m_weightDbLogic->updateOutOfRangeArticleWeight(
                article.barcode, WeightDatabaseLogic::saturate(static_cast<int64_t>(weight) - article.posWeight));
        }
        else if (weight < 0)
        {
            SCO_LOG(kComponent, WARNING) << "Article weight negative " << weight << ", skip update of weight database";
        }
        else
        {
            m_weightDbLogic->updateOutOfRangeArticleWeight(article.barcode, weight);
        }
    }
    // Clears all per-session weight state; the bag barcodes read at init are kept.
    m_unhandledList.clear();
    m_handledList.clear();
    m_weightDiffs.clear();
    m_addedArticles.clear();
    m_pendingWeightUpdates.clear();
    m_currentStableWeight = 0;
    m_previousStableWeight = 0;
    m_handledAtLastRemoval = 0;
    m_totalWeightCheckDone = false;
    setArticlesSum(0);
}

// Default hooks: no handling and no checks, so a subclass overrides the ones its level uses.
bool SecurityLevelHandlerBase::articlesHandled(int, int, std::list<ArticleInfo>&, bool, ArticlesHandledWeightInfo&)
{
    return false;
}

bool SecurityLevelHandlerBase::articleHandleAllLowWeight(std::list<ArticleInfo>&)
{
    return false;
}

bool SecurityLevelHandlerBase::articlesHandledZeroDiff(std::list<ArticleInfo>&)
{
    return false;
}

bool SecurityLevelHandlerBase::forcedArticlesHandledZeroDiff(int, std::list<ArticleInfo>&)
{
    return false;
}

void SecurityLevelHandlerBase::articlesHandledSimple() {}

bool SecurityLevelHandlerBase::checkArticles(int, bool)
{
    return false;
}

bool SecurityLevelHandlerBase::checkWeightOfScannedArticles(int)
{
    return false;
}

bool SecurityLevelHandlerBase::checkEqualWeightArticles()
{
    return false;
}

std::list<SecurityLevelHandlerBase::ArticleInfo> SecurityLevelHandlerBase::getUnhandledArticles()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    return std::list<ArticleInfo>(m_unhandledList.begin(), m_unhandledList.end());
}

void SecurityLevelHandlerBase::forceAcceptFlagToAllUnhandledArticles()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // Barcodes are copied first so that an override of forceAcceptFlagToArticle that changes
    // m_unhandledList cannot invalidate the loop.
    std::vector<std::string> barcodes;
    for (const ArticleInfo& article : m_unhandledList)
    {
        barcodes.push_back(article.barcode);
    }
    for (const std::string& barcode : barcodes)
    {
        forceAcceptFlagToArticle(barcode);
    }
}

void SecurityLevelHandlerBase::forceAcceptFlagToArticle(const std::string&) {}

bool SecurityLevelHandlerBase::reloadTimeout()
{
    return true;
}

bool SecurityLevelHandlerBase::extendTimeout(const std::string&)
{
    return false;
}

int SecurityLevelHandlerBase::getNbrOfAcceptedArticles()
{
    return 0;
}

void SecurityLevelHandlerBase::updateNbrOfAcceptedArticles(int) {}

void SecurityLevelHandlerBase::resetNbrOfAcceptedArticles() {}

int SecurityLevelHandlerBase::getNbrOfLCEnterArticles()
{
    return 0;
}

void SecurityLevelHandlerBase::updateNbrOfLCEnterArticles(int) {}

int SecurityLevelHandlerBase::getNbrOfLCLeaveArticles()
{
    return 0;
}

void SecurityLevelHandlerBase::updateNbrOfLCLeaveArticles(int) {}

void SecurityLevelHandlerBase::updateNbrOfHandledArticles(int) {}

bool SecurityLevelHandlerBase::isAcceptable(bool)
{
    return false;
}

void SecurityLevelHandlerBase::cashierEndEvent() {}

void SecurityLevelHandlerBase::resumeEvent() {}

int SecurityLevelHandlerBase::getNbrOfUnvalidatedArticles()
{
    return getNbrOfUnhandledArticles();
}

bool SecurityLevelHandlerBase::requestPay()
{
    // The last stable weight becomes the articles sum that checkArticlesSum compares against.
    setArticlesSum(m_previousStableWeight);
    return false;
}

int SecurityLevelHandlerBase::getRandomSecurityLevel()
{
    // Reseeded from the local time of day in milliseconds on every call, so the draw depends on
    // when it is made. With a percentage of 25, draws 1 to 25 pick the random check level and 26
    // to 100 the system level; 100 always picks it.
    const int64_t ms = m_clock->localTimeOfDay().total_milliseconds();
    m_randomGenerator.seed(static_cast<uint32_t>(ms));
    const int value = m_randomDistribution(m_randomGenerator);
    if (value <= m_randomCheckPercentage)
    {
        SCO_LOG(kComponent, INFO) << "Time for random check for next session. RandomValue: " << value
                                  << " <= randomCheckPercentage: " << m_randomCheckPercentage;
        return m_randomCheckLevel;
    }
    SCO_LOG(kComponent, TRACE) << "Skip random check for next session. RandomValue: " << value
                               << " > randomCheckPercentage: " << m_randomCheckPercentage;
    return m_systemSecurityLevel;
}

bool SecurityLevelHandlerBase::checkWeightSecurityLevel(SecurityLevelParametersType& parameters)
{
    // Levels must lie in 0 to 6 and the percentage in 0 to 100. Any other value is refused with
    // extended error 200, and the parameters are left unchanged.
    if (!inRange(parameters.level, 0, 6) || !inRange(parameters.randomCheckLevel, 0, 6) ||
        !inRange(parameters.randomCheckPercentage, 0, 100))
    {
        boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(200));
        record->m_description << "Nak due to non supported parameter value";
        ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(record);
        return false;
    }
    // Level 4 is rewritten to 5 in the caller's parameters, both for the session level and for the
    // random check level.
    if (parameters.level == 4)
    {
        SCO_LOG(kComponent, INFO) << "Setting level: " << 5 << " since chosen security level: " << 4
                                  << " is not implemented yet";
        parameters.level = 5;
    }
    if (parameters.randomCheckLevel == 4)
    {
        SCO_LOG(kComponent, INFO) << "Setting level: " << 5 << " since chosen random level: " << 4
                                  << " is not implemented yet";
        parameters.randomCheckLevel = 5;
    }
    return true;
}

} // namespace sco
} // namespace zarn
