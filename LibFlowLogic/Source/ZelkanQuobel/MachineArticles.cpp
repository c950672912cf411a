/*
 * Routes the station's article bookkeeping to the current security-level handler and keeps a
 * little shared state of its own in m_front: the last added barcode, the handled flag, the
 * post-weight-accept info and the list of age-restricted articles. The handler decides which
 * articles count as handled and fills a list. reportHandled then logs each one, notifies observers
 * and statistics, and passes it to the age logic. The age list and levels change only under
 * m_ageMutex, and updateLightTower is called after that lock is released. For reminder and purge
 * timeouts the handler returns barcodes, and tellObservers forwards each of them to every
 * observer.
 */
#include <algorithm>

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibInterfaces/Source/ScoStatisticsInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

#define SM_LOG(level) SCO_LOG("StateMachineImplementation", level)

typedef StateMachineImplementation::Machine Machine;
typedef SecurityLevelHandlerBase::ArticleInfo ArticleInfo;

// Asked anew each time: a handler replaced by a level change is used from the
// next call on.
boost::shared_ptr<SecurityLevelHandlerBase> Machine::handler()
{
    return m_front->getArticleInterface();
}

bool Machine::addArticle(ValidArticleType& article)
{
    // The barcode is recorded only when the handler accepts the article, so a rejected scan leaves
    // m_lastAddedArticle at the previous barcode.
    const bool added = handler()->addArticle(article);
    if (added)
    {
        m_front->m_lastAddedArticle = article.barcode;
    }
    return added;
}

// isZelkan() is passed on so the handler can apply the check that belongs to the current mode.
bool Machine::checkArticles(int weight) { return handler()->checkArticles(weight, isZelkan()); }
int Machine::checkArticlesSum(int weight) { return handler()->checkArticlesSum(weight); }
bool Machine::checkEqualWeightArticles() { return handler()->checkEqualWeightArticles(); }
bool Machine::checkWeightOfScannedArticles(int weight) { return handler()->checkWeightOfScannedArticles(weight); }
int Machine::getArticlesSum() { return handler()->getArticlesSum(); }

bool Machine::setArticlesSum(int weight)
{
    // Returns true whatever the handler does with the weight.
    handler()->setArticlesSum(weight);
    return true;
}

void Machine::resumeAtWeight(int weight)
{
    // Setting the sum to the current weight makes that weight count as already accounted for.
    // Later differences are then measured from here.
    setArticlesSum(weight);
    if (getLowWeightMode())
    {
        // Judged from the old start, the next stable weight would raise the
        // resumed error again with its difference to that start.
        SM_LOG(TRACE) << "Low Weight Mode restarted at " << weight;
        setLowWeightModeStartWeight(weight);
    }
}

int Machine::getNbrOfUnhandledArticles() { return handler()->getNbrOfUnhandledArticles(); }
int Machine::getNbrOfUnvalidatedArticles() { return handler()->getNbrOfUnvalidatedArticles(); }
std::list<ArticleInfo> Machine::getUnhandledArticles() { return handler()->getUnhandledArticles(); }
void Machine::forceAcceptFlagToAllUnhandledArticles() { handler()->forceAcceptFlagToAllUnhandledArticles(); }
void Machine::forceAcceptFlagToArticle(std::string barcode) { handler()->forceAcceptFlagToArticle(barcode); }
int Machine::getNbrOfAcceptedArticles() { return handler()->getNbrOfAcceptedArticles(); }
void Machine::updateNbrOfAcceptedArticles(int n) { handler()->updateNbrOfAcceptedArticles(n); }
void Machine::resetNbrOfAcceptedArticles() { handler()->resetNbrOfAcceptedArticles(); }
int Machine::getNbrOfLCEnterArticles() { return handler()->getNbrOfLCEnterArticles(); }
void Machine::updateNbrOfLCEnterArticles(int n) { handler()->updateNbrOfLCEnterArticles(n); }
int Machine::getNbrOfLCLeaveArticles() { return handler()->getNbrOfLCLeaveArticles(); }
void Machine::updateNbrOfLCLeaveArticles(int n) { handler()->updateNbrOfLCLeaveArticles(n); }
bool Machine::isAcceptable(bool force) { return handler()->isAcceptable(force); }

void Machine::getNearestArticleAndWeightRangeDifference(int weight, std::string& barcode, int& difference)
{
    handler()->getNearestArticleAndWeightRangeDifference(weight, barcode, difference);
}

bool Machine::reloadArticlesTimeout()
{
    boost::shared_ptr<SecurityLevelHandlerBase> securityHandler = handler();
    // Returns false when no handler is set, rather than dereferencing it.
    return securityHandler ? securityHandler->reloadTimeout() : false;
}

void Machine::updateWeigthInDataBase(std::string barcode, int weight, unsigned count, bool weightPriced,
                                     int posWeight, const std::vector<WeightRangeMinMax>& posWeightRanges)
{
    // An article count of 0 returns before any ArticleInfo is built, so the handler never receives
    // it.
    if (count == 0)
    {
        // No piece to share the weight by.
        SM_LOG(WARNING) << "Article count 0 for " << peerLogText(barcode) << ", skip update of weight database";
        return;
    }
    // Only these fields are filled; every other ArticleInfo field keeps its default value.
    ArticleInfo article;
    article.barcode = barcode;
    article.count = count;
    article.weightPriced = weightPriced;
    article.posWeight = posWeight;
    article.posWeightRanges = posWeightRanges;
    handler()->updateWeigthInDataBase(weight, article);
}

bool Machine::isLowWeightArticle(std::string barcode, int additional)
{
    return m_front->m_weightDbLogic->isLowWeightArticle(barcode, additional);
}

void Machine::getStoredWeight(std::string barcode, std::vector<WeightDeviationType>& weights)
{
    m_front->m_weightDbLogic->getStoredWeight(barcode, weights);
}

bool Machine::hasStoredWeight(std::string barcode) { return m_front->m_weightDbLogic->hasStoredWeight(barcode); }

std::string Machine::getLastAddedArticle() { return m_front->m_lastAddedArticle; }

void Machine::setDelayedHandledArticle(bool flag, int number)
{
    SM_LOG(DEBUG) << "Set DelayedHandledArticle(" << flag << ", " << number << ")";
    m_front->m_delayedHandledArticle = flag;
    m_front->m_delayedHandledArticleNumber = number;
}

void Machine::reportHandled(const std::list<ArticleInfo>& handled, int reportedWeight, HandledReport style,
                            bool ageLogic)
{
    for (const ArticleInfo& article : handled)
    {
        // The flag is set only inside the loop, so an empty list leaves m_articleHandled
        // unchanged.
        m_front->m_articleHandled = true;
        if (style == REPORT_PIECES)
        {
            SM_LOG(INFO) << "Article Handled: " << peerLogText(article.barcode) << " " << article.count << " pcs.";
        }
        else
        {
            SM_LOG(INFO) << "Article Handled: " << peerLogText(article.barcode) << " with count " << article.count;
        }
        for (FlowLogicObserverInterface* observer : m_front->m_observers)
        {
            observer->articleHandled(article.barcode, "", reportedWeight);
        }
        // articleHandleAllLowWeight passes false, so articles handled in bulk as low weight never
        // enter the age list.
        if (ageLogic)
        {
            ageLogicAdd(article);
        }
        // Statistics are optional; a null interface only skips this report.
        if (m_front->m_statistics != nullptr)
        {
            m_front->m_statistics->articleHandled(article.barcode, "", reportedWeight);
        }
    }
}

bool Machine::articlesHandled(int weight, int diff)
{
    boost::shared_ptr<SecurityLevelHandlerBase> securityHandler = handler();
    // The weight goes to observers only when exactly one article was unhandled before this call.
    // With two or more it cannot be tied to a single article, so -1 is reported. It must be read
    // before articlesHandled changes the count.
    const int reportedWeight = securityHandler->getNbrOfUnhandledArticles() == 1 ? weight : -1;
    std::list<ArticleInfo> handled;
    SecurityLevelHandlerBase::ArticlesHandledWeightInfo info;
    const bool result = securityHandler->articlesHandled(weight, diff, handled, isZelkan(), info);
    // When nothing was handled, m_postWeightAcceptInfo keeps its previous value. Only a call that
    // handles at least one article replaces the info that postWeightAcceptFunction reads.
    if (handled.empty())
    {
        return result;
    }
    m_front->m_postWeightAcceptInfo = info;
    reportHandled(handled, reportedWeight, REPORT_PIECES, true);
    return result;
}

bool Machine::forcedArticleHandledZeroDiff(const int& weight)
{
    boost::shared_ptr<SecurityLevelHandlerBase> securityHandler = handler();
    const int reportedWeight = securityHandler->getNbrOfUnhandledArticles() == 1 ? weight : -1;
    std::list<ArticleInfo> handled;
    const bool result = securityHandler->forcedArticlesHandledZeroDiff(weight, handled);
    // Unlike articlesHandled, this path never updates m_postWeightAcceptInfo.
    reportHandled(handled, reportedWeight, REPORT_WITH_COUNT, true);
    return result;
}

bool Machine::articlesHandledZeroDiff(const int& weight)
{
    boost::shared_ptr<SecurityLevelHandlerBase> securityHandler = handler();
    const int reportedWeight = securityHandler->getNbrOfUnhandledArticles() == 1 ? weight : -1;
    std::list<ArticleInfo> handled;
    const bool result = securityHandler->articlesHandledZeroDiff(handled);
    reportHandled(handled, reportedWeight, REPORT_WITH_COUNT, true);
    return result;
}

bool Machine::articleHandleAllLowWeight()
{
    std::list<ArticleInfo> handled;
    const bool result = handler()->articleHandleAllLowWeight(handled);
    // The weight is always -1 here and age logic is off.
    reportHandled(handled, -1, REPORT_WITH_COUNT, false);
    return result;
}

void Machine::articleHandledSimple(std::string barcode, unsigned count, bool age, int ageLevel, const int& weight)
{
    // The handler only learns that a simple handling happened; the barcode and count are used here
    // for logging and reports alone.
    m_front->m_articleHandled = true;
    handler()->articlesHandledSimple();
    SM_LOG(INFO) << "Article Handled: " << peerLogText(barcode) << " " << count << " pcs.";
    for (FlowLogicObserverInterface* observer : m_front->m_observers)
    {
        observer->articleHandled(barcode, "", weight);
    }
    if (m_front->m_statistics != nullptr)
    {
        m_front->m_statistics->articleHandled(barcode, "", weight);
    }
    ArticleInfo article;
    article.barcode = barcode;
    article.count = count;
    article.age = age;
    article.ageLevel = ageLevel;
    // Always called, but ageLogicAdd returns at once unless age is set.
    ageLogicAdd(article);
}

void Machine::ageLogicAdd(const ArticleInfo& article)
{
    // Articles without the age flag never enter m_ageArticles.
    if (!article.age)
    {
        return;
    }
    bool raised = false;
    {
        // One decision with the link thread's age acceptance.
        boost::lock_guard<boost::mutex> lock(m_front->m_ageMutex);
        // The article is stored even when its level is already accepted, so ageLogicRemove still
        // counts it when it looks for the highest level.
        m_front->m_ageArticles.push_back(article);
        // Example: with accepted level 16, an article at 18 sets the current level to 18 and
        // raises m_age. An article at 16 or lower changes neither.
        if (article.ageLevel > m_front->m_acceptedAgeLevel)
        {
            m_front->m_currentAgeLevel = article.ageLevel;
            m_front->m_age = true;
            raised = true;
        }
    }
    // The light tower is updated outside the lock, so m_ageMutex is not held during that call.
    if (raised)
    {
        updateLightTower();
    }
}

void Machine::ageLogicRemove(const std::string& barcode)
{
    bool cleared = false;
    {
        boost::lock_guard<boost::mutex> lock(m_front->m_ageMutex);
        std::list<ArticleInfo>& ages = m_front->m_ageArticles;
        // Only the first matching age article is removed; duplicates of the same barcode stay in
        // the list.
        auto found = std::find_if(ages.begin(), ages.end(),
                                  [&barcode](const ArticleInfo& a) { return a.age && a.barcode == barcode; });
        if (found != ages.end())
        {
            ages.erase(found);
        }
        // The search starts at 0, so an empty list gives 0 and any accepted level of 0 or more
        // clears the age state.
        int highest = 0;
        for (const ArticleInfo& article : ages)
        {
            highest = std::max(highest, article.ageLevel);
        }
        const int accepted = m_front->m_acceptedAgeLevel;
        SM_LOG(TRACE) << "Highest age level among articles: " << highest << ", highest accepted: " << accepted;
        // The check runs even when the barcode was not found, so m_age can be cleared and the
        // tower updated although nothing was removed.
        if (accepted >= highest)
        {
            m_front->m_age = false;
            cleared = true;
        }
    }
    if (cleared)
    {
        updateLightTower();
    }
}

namespace {

// Pointer to an observer member taking one barcode; tellObservers calls it through
// observer->*report.
typedef void (FlowLogicObserverInterface::*BarcodeReport)(const std::string&);

// Observer by observer, each with every barcode in order.
void tellObservers(StateMachineImplementation::FlowLogicObservers& observers, const std::list<std::string>& barcodes,
                   BarcodeReport report)
{
    for (FlowLogicObserverInterface* observer : observers)
    {
        for (const std::string& barcode : barcodes)
        {
            (observer->*report)(barcode);
        }
    }
}

} // namespace

bool Machine::remindArticles()
{
    std::list<std::string> barcodes;
    const bool result = handler()->remindArticles(barcodes);
    // Barcodes the handler returns are passed on whatever the result is.
    tellObservers(m_front->m_observers, barcodes, &FlowLogicObserverInterface::articleReminderTimeout);
    return result;
}

bool Machine::purgeArticles()
{
    std::list<std::string> barcodes;
    const bool result = handler()->purgeArticles(barcodes);
    tellObservers(m_front->m_observers, barcodes, &FlowLogicObserverInterface::articleNotHandledTimeout);
    return result;
}

bool Machine::purgeAllArticles()
{
    std::list<std::string> barcodes;
    const bool result = handler()->purgeAllArticles(barcodes);
    SM_LOG(INFO) << "All articles purged. Send articleNotHandledTimeou. num=" << barcodes.size();
    tellObservers(m_front->m_observers, barcodes, &FlowLogicObserverInterface::articleNotHandledTimeout);
    return result;
}

void Machine::purgeSelectedArticle(const std::string& barcode)
{
    // Observers are notified only when the handler reports that the barcode was purged.
    if (handler()->purgeSelectedArticle(barcode))
    {
        for (FlowLogicObserverInterface* observer : m_front->m_observers)
        {
            observer->articleNotHandledTimeout(barcode);
        }
    }
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
