#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelParametersType.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelType.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityReportType.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightCombinationSearch.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightToleranceType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SessionStateType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ValidArticleType.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class SecurityClock;
class WeightDatabaseLogic;
class WeightSecurityObserverInterface;

// The weight security handler: judges each stable weight against the scanned
// articles at its level. One is in force at a time, held by the flow logic's
// front; everything runs on the flow state machine's thread. The recursive
// mutex guards the article lists; locked operations call each other through
// virtual calls.
class SecurityLevelHandlerBase
{
public:
    // One scanned article as the handler keeps it. Two records are the same
    // article when barcode and added time are equal.
    struct ArticleInfo
    {
        std::string barcode;
        unsigned count = 1;
        bool weightSuppress = false;
        bool weightPriced = false;
        int posWeight = 0; // grams
        bool age = false;
        int ageLevel = 0;
        bool accept = false;
        bool lowWeight = false;
        std::vector<WeightRangeMinMax> posWeightRanges;
        // Expected weights of the whole count, one per learnt weight or POS range.
        std::vector<WeightToleranceType> weightRanges;
        boost::posix_time::ptime addedTime; // UTC; identity and logs
        int64_t addedStamp = 0;             // monotonic microseconds; ages and intervals
        bool hasBeenCounted = false;
        bool reminded = false;
        uint32_t timerTicks = 0; // one-second ticks while unhandled

        bool operator==(const ArticleInfo& other) const
        {
            return barcode == other.barcode && addedTime == other.addedTime;
        }
        bool operator!=(const ArticleInfo& other) const { return !(*this == other); }
    };

    // Result of a handling by weight; all zero and false when not filled.
    struct ArticlesHandledWeightInfo
    {
        bool valid = false;
        int expectedWeight = 0; // average of the first fitting range
        int tolerance = 0;
        int deviation = 0;      // handled change minus expected weight
        int upperMargin = 0;    // expected + tolerance - handled change
        int lowerMargin = 0;    // tolerance + handled change - expected
        bool skipWeightCheck = false; // a weight-suppressed article was matched
    };

    // More ranged candidates than this get no match (2^n combinations).
    static const std::size_t kMaxRangedCandidates = 16;
    // Steps the combination search may take for one weight: a guard against
    // input built to defeat it; past a tenth of it the search's time limit
    // holds too. What they cost and what reaches them is said beside the
    // search's own guards (WeightCombinationSearch.cpp).
    static const uint64_t kCombinationSearchBudget = 1u << 23;

    // The three answers of the combination search.
    enum class CombinationSearch
    {
        Fit,         // a combination holds the weight
        NothingFits, // every combination was weighed
        Refused      // more candidates than kMaxRangedCandidates, or the search ran out of its
                     // budget: no match, and no guess either
    };

    SecurityLevelHandlerBase(SecurityLevelType level, const std::string& systemType);
    virtual ~SecurityLevelHandlerBase();
    SecurityLevelHandlerBase(const SecurityLevelHandlerBase&) = delete;
    SecurityLevelHandlerBase& operator=(const SecurityLevelHandlerBase&) = delete;

    virtual bool init(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic, ConfigurationInterface* configuration);
    virtual int getSecurityLevel();
    virtual void addWeightSecurityObserverInterface(WeightSecurityObserverInterface* observer);

    // trackRemoval: notice when every article was taken off the scale.
    virtual SecurityReportType notifyStableWeight(const int& weight, bool countDiffFromZero, bool trackRemoval);
    virtual bool notifyInfeedTimedOut(int& weight, int& diff);
    virtual SecurityReportType stableWeight(const int& weight, const int& diff);
    virtual SecurityReportType timerEvent();
    virtual void notifySessionStateTransition(SessionStateType state);
    virtual void setNonBarcodedMode(bool active);
    virtual bool addArticle(ValidArticleType& article);
    virtual bool articlesHandled(int weight, int diff, std::list<ArticleInfo>& handled, bool isZelkan,
                                 ArticlesHandledWeightInfo& info);
    virtual bool articleHandleAllLowWeight(std::list<ArticleInfo>& handled);
    virtual bool articlesHandledZeroDiff(std::list<ArticleInfo>& handled);
    virtual bool forcedArticlesHandledZeroDiff(int weight, std::list<ArticleInfo>& handled);
    virtual void articlesHandledSimple();
    virtual bool remindArticles(std::list<std::string>& barcodes);
    virtual bool purgeArticles(std::list<std::string>& barcodes);
    virtual bool purgeAllArticles(std::list<std::string>& barcodes);
    virtual bool purgeSelectedArticle(const std::string& barcode);
    virtual bool removeArticle(const std::string& barcode, ArticleInfo& removed);
    virtual void removeArticleEvent(const std::string& barcode);
    virtual int getNbrOfUnhandledArticles();
    virtual int getNbrOfHandledArticles();
    virtual int getArticlesSum();
    virtual void setArticlesSum(int weight);
    virtual int checkArticlesSum(int weight);
    virtual bool checkArticles(int weight, bool isZelkan);
    virtual bool checkWeightOfScannedArticles(int weight);
    virtual bool checkEqualWeightArticles();
    virtual std::list<ArticleInfo> getUnhandledArticles();
    virtual void forceAcceptFlagToAllUnhandledArticles();
    virtual void forceAcceptFlagToArticle(const std::string& barcode);
    virtual void getNearestArticleAndWeightRangeDifference(int weight, std::string& barcode, int& difference);
    virtual void getNearestArticleAndWeightRangeDifference(int weight, const std::vector<ArticleInfo>& articles,
                                                           std::string& barcode, int& difference);
    virtual bool reloadTimeout();
    virtual bool extendTimeout(const std::string& barcode);
    virtual int getNbrOfAcceptedArticles();
    virtual void updateNbrOfAcceptedArticles(int n);
    virtual void resetNbrOfAcceptedArticles();
    virtual int getNbrOfLCEnterArticles();
    virtual void updateNbrOfLCEnterArticles(int n);
    virtual int getNbrOfLCLeaveArticles();
    virtual void updateNbrOfLCLeaveArticles(int n);
    virtual void updateNbrOfHandledArticles(int n);
    virtual bool isAcceptable(bool force);
    virtual bool tempWeightCheck(const std::vector<ValidArticleType>& articles, int weight);
    virtual void cashierEndEvent();
    virtual void resumeEvent();
    virtual int getNbrOfUnvalidatedArticles();
    virtual void updateWeigthInDataBase(int weight, ArticleInfo& article);
    // True refuses the pay request.
    virtual bool requestPay();
    virtual bool performTotalWeightCheck();
    virtual void reset();
    virtual bool doubleScanProtectionCheck(const std::string& barcode, const int& weight,
                                           std::vector<ArticleInfo>& list);
    // The level of the next session: the configured one, or the random-check level.
    virtual int getRandomSecurityLevel();

    // Accepts level and random level 0..6 and percentage 0..100; 4 becomes 5.
    // Out of range: pending extended error 200 and false.
    static bool checkWeightSecurityLevel(SecurityLevelParametersType& parameters);

    static bool customerOwnedBag(const ArticleInfo& article);
    static int calculateNbrOfArticlesArticles(std::list<ArticleInfo>& articles);
    // Rounded to the nearest gram, halves away from zero; count 0 counts as 1.
    static int calculateWeightPerPc(int weight, unsigned count);
    void handleWeightDatabaseUpdate(int diff, unsigned count);
    // The first combination (in counter order) of the candidates whose range
    // sum holds the weight; mustMatch, when given, must be in it. Refused: no
    // match, and nothing may be concluded from it.
    CombinationSearch getArticlesMatchingWeight(int weight, const std::vector<ArticleInfo>& candidates,
                                                const ArticleInfo* mustMatch, std::vector<ArticleInfo>& matched,
                                                std::vector<WeightToleranceType>& fitting, bool upperLimitOnly);
    bool passCustomerOwnedBagCheck(int weight, const ArticleInfo& bag, const std::vector<WeightToleranceType>& ranges);
    void eraseArticles(const std::list<std::string>& barcodes);

    // The clocks; the station's own unless a test sets one.
    void setClock(boost::shared_ptr<SecurityClock> clock);
    // The combination search's budget; kCombinationSearchBudget unless a test sets one.
    void setCombinationSearchBudget(uint64_t steps) { m_combinationSearchBudget = steps; }
    // Its time limit past a tenth of the budget; WeightCombinationSearch::kTimeLimit unless a test sets one.
    void setCombinationSearchTimeLimit(std::chrono::steady_clock::duration limit) { m_combinationSearchTimeLimit = limit; }
    // Combination searches run so far (an answer taken again is not one).
    uint64_t combinationSearches() const { return m_combinationSearches; }

    // The settings in force, shared by the handlers of every session. Written
    // only through the flow logic's front.
    static int m_systemSecurityLevel;
    static bool m_totalWeightCheck;
    static int m_randomCheckPercentage;
    static int m_randomCheckLevel;

protected:
    // Sum of the session's weight differences, saturated.
    int accumulatedWeight() const;
    boost::posix_time::ptime utcNow();
    int64_t monotonicNow();
    void readBagBarcode(const std::string& value);
    // The combination search: the first combination, in counter order, of the
    // articles whose range sum holds the weight and, when mustMatch is given,
    // holds mustMatch too (skipped tells that a fit lacked it). members: indices
    // into articles in their order; fitting gets the sum's ranges that hold the
    // weight, in the sum's order (past kMaxRangeSums of them, the first
    // kMaxRangeSums + 1, more than a range sum may take).
    CombinationSearch findMatchingCombination(int weight, const std::vector<const ArticleInfo*>& articles,
                                              const ArticleInfo* mustMatch, bool upperLimitOnly,
                                              const char* component, std::vector<std::size_t>& members,
                                              std::vector<WeightToleranceType>& fitting, bool& skipped);
    // A record left the unhandled list by purge or removal.
    virtual void articleLeft(const ArticleInfo& article);

    const SecurityLevelType m_level;
    const std::string m_systemType;
    boost::shared_ptr<WeightDatabaseLogic> m_weightDbLogic;
    ConfigurationInterface* m_configuration;
    WeightSecurityObserverInterface* m_observer;
    int m_articlesSum;

    std::vector<ArticleInfo> m_handledList;
    std::vector<ArticleInfo> m_unhandledList;
    int m_articleReminderTimeout;
    int m_bagsTimeout;
    std::vector<std::string> m_bagBarcodes;
    int m_articleTimeout;
    bool m_weightArticlePackageDatabaseHandling;
    bool m_trainWeightArticlePackageDatabaseHandling;
    int m_articleMinTolerance;
    int m_articleMidTolerance;
    int m_articleMaxTolerance;
    mutable boost::recursive_mutex m_mutex;
    int m_currentStableWeight;
    int m_previousStableWeight;
    std::vector<int> m_weightDiffs;
    std::vector<int> m_removedWeights;
    int m_handledAtLastRemoval;
    const int m_weightMargin;
    int m_doubleScanProtectionTimeout;
    std::vector<ArticleInfo> m_notHandledList;
    int m_ownBagWeight;
    // Written on the link thread (abort of non-barcoded mode), read on the scheduler.
    std::atomic<bool> m_nonBarcodedMode;
    std::vector<ArticleInfo> m_addedArticles;
    std::map<std::string, std::pair<ArticleInfo, int>> m_pendingWeightUpdates;
    bool m_totalWeightCheckDone;
    boost::random::mt19937 m_randomGenerator;
    boost::random::uniform_int_distribution<int> m_randomDistribution;
    boost::shared_ptr<SecurityClock> m_clock;
    uint64_t m_combinationSearchBudget;
    std::chrono::steady_clock::duration m_combinationSearchTimeLimit = WeightCombinationSearch::kTimeLimit;
    // The last combination searches' questions and answers, the latest first.
    static const std::size_t kKeptSearches = 4;
    struct LastSearch
    {
        int weight = 0;
        bool upperLimitOnly = false;
        uint64_t budget = 0;
        std::chrono::steady_clock::duration timeLimit{};
        const WeightDatabaseLogic* logic = nullptr;
        unsigned factor = 0;
        std::vector<bool> required;
        std::vector<std::vector<WeightToleranceType>> ranges;
        WeightCombinationSearch::Outcome outcome = WeightCombinationSearch::Outcome::NothingFits;
        std::vector<std::size_t> members;
        std::vector<WeightToleranceType> fitting;
        std::vector<std::size_t> other;
    };
    std::vector<LastSearch> m_lastSearches;
    std::atomic<uint64_t> m_combinationSearches{0};
};

} // namespace sco
} // namespace zarn
