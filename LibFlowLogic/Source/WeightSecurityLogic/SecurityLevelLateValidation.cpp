/*
 * Security level 5: each scanned article is moved straight to the handled list and also kept on an
 * unvalidated list, and its validation comes later. Each positive stable weight change is matched
 * against combinations of unvalidated articles, and the matched ones' weight ranges are folded
 * into the validated weight range sums. Articles still unvalidated after the configured time
 * window, or at the total weight check, are judged by lateValidationCheck against the session's
 * accumulated weight. The resume and cashier-end events treat everything as validated until the
 * next article is added, which starts the sums and accumulated weight over. Every operation that
 * touches the lists takes the recursive mutex, so the helpers may lock it again.
 */
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelLateValidation.h"

#include <limits>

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
const char* const kComponent = "SecurityLevelLateValidation";

// The sums a session starts from: one default-built range, so that the first ranges added have
// something to sum onto.
std::vector<WeightToleranceType> startSums()
{
    return std::vector<WeightToleranceType>(1, WeightToleranceType());
}

// Queues a pending extended error record with the barcode as field 1 and the deviation in grams as
// field 2; timerEvent uses code 100 and performTotalWeightCheck code 12.
void addPendingError(int code, const std::string& description, const std::string& barcode, int deviation)
{
    boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(code));
    record->m_description << description;
    record->push_back(1, barcode);
    record->push_back(2, deviation);
    ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(record);
}
} // namespace

// The time window stays 0 until init; the simulated tolerance is 15 g unless configuration sets
// another.
SecurityLevelLateValidation::SecurityLevelLateValidation(std::string& systemType)
    : SecurityLevelHandlerBase(5, systemType)
    , m_timeWindow(0)
    , m_validatedWeightRangeSums(startSums())
    , m_resumeMode(false)
    , m_simulatedTolerance(15)
{
    SCO_LOG(kComponent, DEBUG) << "SecurityLevelLateValidation constructor";
}

SecurityLevelLateValidation::~SecurityLevelLateValidation() {}

bool SecurityLevelLateValidation::init(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic,
                                       ConfigurationInterface* configuration)
{
    SCO_LOG(kComponent, DEBUG) << "SecurityLevelLateValidation init";
    // Without configuration the window is 60 one-second ticks and the simulated tolerance keeps
    // its constructor value.
    m_timeWindow = 60;
    if (configuration != nullptr)
    {
        m_timeWindow = configuration->getValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_LATE_VALIDATION_TIME_WINDOW_S"), 60);
        m_simulatedTolerance = configuration->getValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_SIMULATED_TOLERANCE_G"), 15);
    }
    return SecurityLevelHandlerBase::init(weightDbLogic, configuration);
}

void SecurityLevelLateValidation::logValidatedWeightRangeSumsStr()
{
    std::string text;
    for (const WeightToleranceType& sum : m_validatedWeightRangeSums)
    {
        text += (text.empty() ? "" : ", ") + std::string("(weight: ") + std::to_string(sum.average) +
                ", tolerance: " + std::to_string(sum.tolerance) + ")";
    }
    SCO_LOG(kComponent, TRACE) << "validated weight range sums: " << text;
}

bool SecurityLevelLateValidation::addArticle(ValidArticleType& article)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // A first article after resume or cashier end starts over: the summed weight differences and
    // the validated sums are dropped, so the accumulated weight counts from zero again.
    if (m_resumeMode)
    {
        SCO_LOG(kComponent, DEBUG) << "Add article received in resume mode, clear accumulated weight and validated "
                                      "weight range sums";
        m_weightDiffs.clear();
        m_validatedWeightRangeSums = startSums();
        m_resumeMode = false;
    }
    if (!SecurityLevelHandlerBase::addArticle(article))
    {
        return false;
    }
    // The base may accept the article without appending a record; then there is nothing to move.
    if (m_unhandledList.empty())
    {
        return true;
    }
    // A copy, since the record is popped from the unhandled list below.
    const ArticleInfo record = m_unhandledList.back();
    SCO_LOG(kComponent, DEBUG) << "Adding article: " << peerLogText(record.barcode)
                               << ", added_date: " << boost::posix_time::to_simple_string(record.addedTime)
                               << " to unvalidated article list and handled article list. Also removed the article "
                                  "from unhandled list";
    // A weighed article in non-barcoded Quobel mode takes the current stable weight itself, with
    // the simulated tolerance, as its validated weight and never enters the unvalidated list; the
    // observer is told of one handled article. Whether the sum stayed within kMaxRangeSums is not
    // checked here.
    if (m_systemType == "QB" && m_nonBarcodedMode && article.weight > 0)
    {
        SCO_LOG("WeightSecurity", DEBUG) << "Request start infeed and validate article: " << peerLogText(record.barcode)
                                         << " with simulated wweight: " << m_currentStableWeight
                                         << " and tolerance: " << m_simulatedTolerance
                                         << " since it's weight priced and in quobel";
        if (m_observer != nullptr)
        {
            m_observer->notifyHandleArticle(1, m_currentStableWeight);
        }
        WeightToleranceType simulated;
        simulated.average = m_currentStableWeight;
        simulated.tolerance = m_simulatedTolerance;
        m_weightDbLogic->getWeightRangeSum(simulated, m_validatedWeightRangeSums);
        logValidatedWeightRangeSumsStr();
    }
    else
    {
        m_unvalidatedArticles.push_back(record);
    }
    // Every record goes to the handled list at once, whether or not it is validated yet.
    m_handledList.push_back(record);
    m_unhandledList.pop_back();
    return true;
}

SecurityReportType SecurityLevelLateValidation::stableWeight(const int& weight, const int& diff)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, DEBUG) << "Stable weight event. Weight: " << weight << ", diff: " << diff
                               << ", accumulated weight: " << accumulatedWeight();
    // Only a weight increase can validate articles; a decrease, a zero change, or nothing awaiting
    // validation is discarded.
    if (diff <= 0 || m_unvalidatedArticles.empty())
    {
        return SecurityReport::Discard;
    }
    std::vector<ArticleInfo> matched;
    std::vector<WeightToleranceType> fitting;
    // Refused and NothingFits both leave matched empty and are treated alike below.
    getArticlesMatchingWeight(diff, m_unvalidatedArticles, nullptr, matched, fitting, false);
    // The fitting ranges are summed onto a copy, so the validated sums change only when the whole
    // step succeeds; if the sum would pass kMaxRangeSums the match is dropped.
    std::vector<WeightToleranceType> sums(m_validatedWeightRangeSums);
    if (!matched.empty() && !fitting.empty() && !m_weightDbLogic->getWeightRangeSum(fitting, sums))
    {
        SCO_LOG(kComponent, WARNING) << "Validated weight range sums would pass " << WeightDatabaseLogic::kMaxRangeSums
                                     << " ranges, no validation";
        matched.clear();
    }
    if (matched.empty())
    {
        SCO_LOG(kComponent, WARNING) << "None of the: " << m_unvalidatedArticles.size()
                                     << " unvalidated articles matches stable weight change: " << diff;
        return SecurityReport::Discard;
    }
    std::string combination;
    for (const ArticleInfo& article : matched)
    {
        combination += (combination.empty() ? "" : ", ") + peerLogText(article.barcode);
    }
    // A match without fitting ranges is recorded as the change itself with the simulated
    // tolerance, e.g. a diff of 340 g adds a 340 ± 15 g range.
    if (fitting.empty())
    {
        SCO_LOG(kComponent, TRACE) << "Unvalidated article combination: " << combination
                                   << " successfully validated against stable weight difference: " << diff
                                   << " update validated weights with simulated weight: " << diff
                                   << " and tolerance: " << m_simulatedTolerance
                                   << " since one or more of the unvalidated articles in combination is missing a "
                                      "stored weight or is weight suppressed";
        WeightToleranceType simulated;
        simulated.average = diff;
        simulated.tolerance = m_simulatedTolerance;
        m_weightDbLogic->getWeightRangeSum(simulated, m_validatedWeightRangeSums);
    }
    else
    {
        SCO_LOG(kComponent, TRACE) << "Unvalidated article combination: " << combination
                                   << " successfully validated against stable weight difference: " << diff
                                   << " Update validated weights range sums with all the newly validated articles "
                                      "matching weight ranges";
        m_validatedWeightRangeSums.swap(sums);
    }
    logValidatedWeightRangeSumsStr();
    const std::size_t before = m_unvalidatedArticles.size();
    // Matched records are erased from the unvalidated list by barcode and added time.
    handleValidatedArticles(matched);
    if (m_observer != nullptr)
    {
        m_observer->notifyHandleArticle(static_cast<int>(matched.size()), m_currentStableWeight);
    }
    SCO_LOG(kComponent, DEBUG) << "Number of unvalidated articles went from: " << before
                               << " to: " << m_unvalidatedArticles.size();
    // ErrorScanRemoved is returned once the unvalidated list is empty; a partial validation is
    // discarded.
    return m_unvalidatedArticles.empty() ? SecurityReport::ErrorScanRemoved : SecurityReport::Discard;
}

void SecurityLevelLateValidation::handleValidatedArticle(const ArticleInfo& article)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    for (auto it = m_unvalidatedArticles.begin(); it != m_unvalidatedArticles.end();)
    {
        // Erases every equal record, not just the first, and steps past the others.
        it = *it == article ? m_unvalidatedArticles.erase(it) : it + 1;
    }
}

void SecurityLevelLateValidation::handleValidatedArticles(const std::vector<ArticleInfo>& articles)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    for (const ArticleInfo& article : articles)
    {
        handleValidatedArticle(article);
    }
}

// For forMinimum, writes the lowest lower bound of the sums into minimum; otherwise writes into
// maximum the upper bound of the sum with the highest lower bound. Negative tolerances count as 0,
// ties keep the earlier sum, and an empty list leaves both outputs untouched. Example: sums 100 ±
// 10 and 200 ± 5 give minimum 90 and maximum 205.
void SecurityLevelLateValidation::thresholds(const std::vector<WeightToleranceType>& sums, int64_t& minimum,
                                             int64_t& maximum, bool forMinimum)
{
    bool first = true;
    int64_t bestLower = 0;
    for (const WeightToleranceType& sum : sums)
    {
        const int64_t tolerance = sum.tolerance < 0 ? 0 : sum.tolerance;
        const int64_t lower = static_cast<int64_t>(sum.average) - tolerance;
        const int64_t upper = static_cast<int64_t>(sum.average) + tolerance;
        if (forMinimum ? (first || lower < bestLower) : (first || lower > bestLower))
        {
            bestLower = lower;
            if (forMinimum)
            {
                minimum = lower;
            }
            else
            {
                maximum = upper;
            }
            first = false;
        }
    }
}

// Checks each record against the accumulated weight, taken once before the loop. A passing record
// has its ranges, or a simulated range, folded into the validated sums and leaves the unvalidated
// list, so later records see the updated sums. A failing record stays unvalidated and the loop
// goes on; failingBarcode and deviation end up holding the last failure. Returns false if any
// record failed.
bool SecurityLevelLateValidation::lateValidationCheck(const std::vector<ArticleInfo>& records,
                                                      std::string& failingBarcode, int& deviation)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, DEBUG) << "Perform late validation on: " << records.size() << " articles";
    const int64_t accumulated = accumulatedWeight();
    bool result = true;
    for (const ArticleInfo& record : records)
    {
        const bool bag = customerOwnedBag(record);
        const bool noRanges = record.weightRanges.empty();
        // Copy taken per record so that each record's additions land on the sums left by the
        // previous ones and are kept only if it passes.
        std::vector<WeightToleranceType> validated(m_validatedWeightRangeSums);
        bool bounded = true;
        // A non-bag record without stored weights, or a weight-suppressed one that is the sole
        // unvalidated article, skips the range check but is still folded into the sums below.
        if (noRanges && !bag)
        {
            SCO_LOG(kComponent, DEBUG) << "Article: " << peerLogText(record.barcode)
                                       << " passed late validation range check since it doesn't have any stored "
                                          "weight in database";
        }
        else if (m_unvalidatedArticles.size() == 1 && record.weightSuppress && !bag)
        {
            SCO_LOG(kComponent, DEBUG) << "Article: " << peerLogText(record.barcode)
                                       << " passed late validation range check since it is the only unvalidated in "
                                          "article in list and is flagged as weightSuppress";
        }
        else
        {
            // The lower threshold: the validated sums with this record's ranges added, or the
            // validated sums alone when the record is weight suppressed or has no ranges.
            std::vector<WeightToleranceType> candidates;
            if (record.weightSuppress || noRanges)
            {
                candidates = m_validatedWeightRangeSums;
            }
            else
            {
                candidates = record.weightRanges;
                bounded = m_weightDbLogic->getWeightRangeSum(m_validatedWeightRangeSums, candidates);
            }
            int64_t minimum = 0;
            thresholds(candidates, minimum, minimum, true);
            // The upper threshold allows for every unvalidated article, this one included, being
            // on the scale; a customer-owned bag counts as one range of the own-bag weight.
            // bounded turns false once any sum would pass kMaxRangeSums.
            std::vector<WeightToleranceType> all(m_validatedWeightRangeSums);
            for (const ArticleInfo& unvalidated : m_unvalidatedArticles)
            {
                if (customerOwnedBag(unvalidated))
                {
                    SCO_LOG(kComponent, TRACE) << "Create max weight value: " << m_ownBagWeight
                                               << " for late validation range check for customer owned bag: "
                                               << peerLogText(unvalidated.barcode);
                    WeightToleranceType own;
                    own.average = m_ownBagWeight;
                    bounded = bounded && m_weightDbLogic->getWeightRangeSum(std::vector<WeightToleranceType>(1, own), all);
                }
                else
                {
                    bounded = bounded && m_weightDbLogic->getWeightRangeSum(unvalidated.weightRanges, all);
                }
            }
            // Starts at the int32 maximum, which stays if the sums list is empty.
            int64_t maximum = std::numeric_limits<int32_t>::max();
            thresholds(all, maximum, maximum, false);
            if (bounded && minimum <= accumulated && accumulated <= maximum)
            {
                SCO_LOG(kComponent, DEBUG) << "Article: " << peerLogText(record.barcode)
                                           << " passed late validation range check. Accumulated scale weight: "
                                           << accumulated << ", min weight threshold: " << minimum
                                           << ", max weight threshold: " << maximum;
            }
            else
            {
                if (!bounded)
                {
                    SCO_LOG(kComponent, WARNING) << "Weight range sums would pass "
                                                 << WeightDatabaseLogic::kMaxRangeSums << " ranges";
                }
                SCO_LOG(kComponent, WARNING) << "Article: " << peerLogText(record.barcode)
                                             << " failed late validation range check. Accumulated scale weight: "
                                             << accumulated << ", min weight threshold: " << minimum
                                             << ", max weight threshold: " << maximum;
                failingBarcode = record.barcode;
                // Negative below the window, positive above: accumulated 480 g against minimum 500
                // g gives -20, and accumulated 620 g against maximum 600 g gives +20. An unbounded
                // sum gives 0.
                deviation = WeightDatabaseLogic::saturate(accumulated < minimum ? accumulated - minimum
                                                                                : accumulated - maximum);
                if (!bounded)
                {
                    deviation = 0;
                }
                result = false;
                continue;
            }
        }

        // Validation of a passing record.
        if (noRanges || record.weightSuppress)
        {
            // Without stored weights, the record is credited with what the scale holds beyond the
            // mean of the validated sums, floored at 0: sums averaging 100 and 200 give mean 150,
            // so an accumulated 400 g adds a range of 250 g ± the simulated tolerance.
            int64_t total = 0;
            for (const WeightToleranceType& sum : m_validatedWeightRangeSums)
            {
                total += sum.average;
            }
            const int64_t mean =
                m_validatedWeightRangeSums.empty() ? 0 : total / static_cast<int64_t>(m_validatedWeightRangeSums.size());
            WeightToleranceType simulated;
            simulated.average = WeightDatabaseLogic::saturate(accumulated - mean < 0 ? 0 : accumulated - mean);
            simulated.tolerance = m_simulatedTolerance;
            m_weightDbLogic->getWeightRangeSum(simulated, validated);
            SCO_LOG(kComponent, TRACE) << "Update validated weight range sum with simulated weight range (weight: "
                                       << simulated.average << ", tolerance: " << m_simulatedTolerance
                                       << ") since article: " << peerLogText(record.barcode)
                                       << " doesn't have any stored weight in database? " << (noRanges ? 1 : 0)
                                       << " or is weight suppressed? " << (record.weightSuppress ? 1 : 0);
        }
        else
        {
            // Folding the record's own ranges in can still pass kMaxRangeSums; then the record
            // fails with deviation 0 and stays unvalidated.
            if (!m_weightDbLogic->getWeightRangeSum(record.weightRanges, validated))
            {
                SCO_LOG(kComponent, WARNING) << "Validated weight range sums would pass "
                                             << WeightDatabaseLogic::kMaxRangeSums << " ranges, article "
                                             << peerLogText(record.barcode) << " fails";
                failingBarcode = record.barcode;
                deviation = 0;
                result = false;
                continue;
            }
            SCO_LOG(kComponent, TRACE) << "Update validated weight range sums with all weight ranges for newly "
                                          "validated article: "
                                       << peerLogText(record.barcode);
        }
        const std::size_t before = m_unvalidatedArticles.size();
        // Removal by barcode and added time, then the copy holding this record's ranges replaces
        // the validated sums.
        handleValidatedArticle(record);
        m_validatedWeightRangeSums.swap(validated);
        logValidatedWeightRangeSumsStr();
        SCO_LOG(kComponent, TRACE) << "Number of unvalidated articles went from: " << before
                                   << " to: " << m_unvalidatedArticles.size();
    }
    return result;
}

SecurityReportType SecurityLevelLateValidation::timerEvent()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    std::vector<ArticleInfo> timedOut;
    // Each tick adds one to every unvalidated article's count, stopping at the uint32 maximum, and
    // collects those at or past the window; while the window is still 0, every article is due at
    // once.
    for (ArticleInfo& article : m_unvalidatedArticles)
    {
        if (article.timerTicks < std::numeric_limits<uint32_t>::max())
        {
            ++article.timerTicks;
        }
        if (article.timerTicks >= static_cast<uint32_t>(m_timeWindow))
        {
            timedOut.push_back(article);
        }
    }
    if (timedOut.empty())
    {
        return SecurityReport::NoReport;
    }
    std::string failingBarcode;
    int deviation = 0;
    // Passing records leave the unvalidated list; failing ones stay, keep their count past the
    // window and are checked again on every later tick.
    if (lateValidationCheck(timedOut, failingBarcode, deviation))
    {
        SCO_LOG(kComponent, TRACE) << "Successfully performed late validation on: " << timedOut.size()
                                   << " unvalidated articles that have timed out";
        return SecurityReport::NoReport;
    }
    // Only one error is queued per tick, with the last failing barcode and its deviation.
    addPendingError(100, "Weight difference does not match any scanned article", failingBarcode, deviation);
    SCO_LOG(kComponent, WARNING) << "Failed late validation on one or more of the: " << timedOut.size()
                                 << " unvalidated articles that have timed out";
    return SecurityReport::ErrorScan;
}

bool SecurityLevelLateValidation::performTotalWeightCheck()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    // A copy, since lateValidationCheck erases from the member list while walking the records.
    const std::vector<ArticleInfo> records(m_unvalidatedArticles);
    std::string failingBarcode;
    int deviation = 0;
    if (records.empty())
    {
        // In resume mode, with nothing to validate, the check passes without weighing.
        if (m_resumeMode)
        {
            SCO_LOG(kComponent, TRACE) << "performTotalWeightCheck(): while in resume mode and there are no articles "
                                          "to be validated, allow it";
            return true;
        }
        const int64_t accumulated = accumulatedWeight();
        int64_t minimum = 0;
        int64_t maximum = std::numeric_limits<int32_t>::max();
        // Both thresholds come from the validated sums alone; failing here queues error 12 with an
        // empty barcode.
        thresholds(m_validatedWeightRangeSums, minimum, maximum, true);
        thresholds(m_validatedWeightRangeSums, minimum, maximum, false);
        if (accumulated < minimum)
        {
            deviation = WeightDatabaseLogic::saturate(accumulated - minimum);
        }
        else if (accumulated <= maximum)
        {
            SCO_LOG(kComponent, DEBUG) << "performTotalWeightCheck(): Accumulated scale weight: " << accumulated
                                       << " fits in range: min weight threshold: " << minimum
                                       << ", max weight threshold: " << maximum;
            return true;
        }
        else
        {
            deviation = WeightDatabaseLogic::saturate(accumulated - maximum);
        }
        SCO_LOG(kComponent, WARNING) << "performTotalWeightCheck(): Accumulated scale weight: " << accumulated
                                     << " doesn't fit in valid range. Min weight threshold: " << minimum
                                     << ", max weight threshold: " << maximum
                                     << ", deviationFromWeightRange: " << deviation;
    }
    else if (lateValidationCheck(records, failingBarcode, deviation))
    {
        SCO_LOG(kComponent, DEBUG) << "performTotalWeightCheck(): Successfully performed late validation on: "
                                   << records.size() << " unvalidated articles";
        return true;
    }
    else
    {
        SCO_LOG(kComponent, DEBUG) << "performTotalWeightCheck(): Failed late validation on: " << records.size()
                                   << " unvalidated articles. FailingBarcode: " << peerLogText(failingBarcode)
                                   << ", deviationFromWeightRange: " << deviation;
    }
    // Reached only on failure; the description carries the deviation too.
    addPendingError(12, "Total weight check failed, deviation from weight range: " + std::to_string(deviation),
                    failingBarcode, deviation);
    return false;
}

void SecurityLevelLateValidation::enterResumeMode(const char* event)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, TRACE) << event
                               << " received. Activate resume mode and handle all unvalidated articles as validated";
    // Until the next addArticle, the unvalidated articles count as validated and an empty total
    // check passes.
    m_resumeMode = true;
    m_unvalidatedArticles.clear();
}

void SecurityLevelLateValidation::resumeEvent()
{
    enterResumeMode("resumeEvent");
}

void SecurityLevelLateValidation::cashierEndEvent()
{
    enterResumeMode("cashierEndEvent");
}

void SecurityLevelLateValidation::reset()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    SCO_LOG(kComponent, TRACE) << "Reset: Clear validated weight range sum, accumulated weights and unvalidated "
                                  "articles";
    // Drops this level's own state before the base resets its part.
    m_resumeMode = false;
    m_validatedWeightRangeSums = startSums();
    m_unvalidatedArticles.clear();
    SecurityLevelHandlerBase::reset();
}

// Leaves all state unchanged: matches the weight against a copy of the unvalidated list and
// searches outside the lock. The Zelkan flag is ignored, and Refused and NothingFits both give
// false.
bool SecurityLevelLateValidation::checkArticles(int weight, bool)
{
    std::vector<ArticleInfo> matched;
    std::vector<WeightToleranceType> fitting;
    std::vector<ArticleInfo> candidates;
    {
        boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
        candidates = m_unvalidatedArticles;
    }
    getArticlesMatchingWeight(weight, candidates, nullptr, matched, fitting, false);
    if (matched.empty())
    {
        SCO_LOG(kComponent, WARNING) << "Found no unvalidated article matching weight: " << weight;
        return false;
    }
    SCO_LOG(kComponent, TRACE) << "Some articles were successfully matched against weight: " << weight;
    return true;
}

int SecurityLevelLateValidation::getNbrOfUnvalidatedArticles()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    return static_cast<int>(m_unvalidatedArticles.size());
}

// Erases only the first unvalidated record with the barcode, whatever its added time, and copies
// it into removed; the base removal then gets the same removed and gives the result.
bool SecurityLevelLateValidation::removeArticle(const std::string& barcode, ArticleInfo& removed)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_mutex);
    auto it = m_unvalidatedArticles.begin();
    for (; it != m_unvalidatedArticles.end() && it->barcode != barcode; ++it)
    {
    }
    if (it != m_unvalidatedArticles.end())
    {
        removed = *it;
        SCO_LOG(kComponent, TRACE) << "Erase unvalidated article with barcode: " << peerLogText(barcode)
                                   << ", added: " << boost::posix_time::to_simple_string(it->addedTime);
        m_unvalidatedArticles.erase(it);
    }
    else
    {
        SCO_LOG(kComponent, TRACE) << "m_unvalidatedArticles has no article with barcode: " << peerLogText(barcode);
    }
    return SecurityLevelHandlerBase::removeArticle(barcode, removed);
}

bool SecurityLevelLateValidation::doubleScanProtectionCheck(const std::string& barcode, const int& weight,
                                                            std::vector<ArticleInfo>&)
{
    // Double scans are looked for among the unvalidated articles; the list passed in is ignored.
    return SecurityLevelHandlerBase::doubleScanProtectionCheck(barcode, weight, m_unvalidatedArticles);
}

// A remove event changes nothing at this level.
void SecurityLevelLateValidation::removeArticleEvent(const std::string&) {}

} // namespace sco
} // namespace zarn
