#pragma once

#include <list>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelParametersType.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelType.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityReportType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SessionStateType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ValidArticleType.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;
class WeightDatabaseLogic;
class WeightSecurityObserverInterface;

// The weight security handler: judges each stable weight against the scanned
// articles at its level. One is in force at a time, held by the flow logic's
// front; everything runs on the flow state machine's thread.
// The base gives neutral answers: no article is kept, every weight is left to
// the flow states (NoReport).
class SecurityLevelHandlerBase
{
public:
    // One scanned article as the handler keeps it.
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
    };

    // Result of a handling by weight; all zero and false when not filled.
    struct ArticlesHandledWeightInfo
    {
        bool valid = false;
        int expectedWeight = 0;
        int tolerance = 0;
        int deviation = 0;      // handled change minus expected weight
        int upperMargin = 0;    // expected + tolerance - handled change
        int lowerMargin = 0;    // tolerance + handled change - expected
        bool skipWeightCheck = false;
    };

    SecurityLevelHandlerBase(SecurityLevelType level, const std::string& systemType);
    virtual ~SecurityLevelHandlerBase();
    SecurityLevelHandlerBase(const SecurityLevelHandlerBase&) = delete;
    SecurityLevelHandlerBase& operator=(const SecurityLevelHandlerBase&) = delete;

    virtual bool init(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic, ConfigurationInterface* configuration);
    virtual int getSecurityLevel();
    virtual void addWeightSecurityObserverInterface(WeightSecurityObserverInterface* observer);

    virtual SecurityReportType notifyStableWeight(const int& weight, bool countDiffFromZero, bool allRemoved);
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
    virtual bool reloadTimeout();
    virtual int getNbrOfAcceptedArticles();
    virtual void updateNbrOfAcceptedArticles(int n);
    virtual void resetNbrOfAcceptedArticles();
    virtual int getNbrOfLCEnterArticles();
    virtual void updateNbrOfLCEnterArticles(int n);
    virtual int getNbrOfLCLeaveArticles();
    virtual void updateNbrOfLCLeaveArticles(int n);
    virtual bool isAcceptable(bool force);
    virtual int getNbrOfUnvalidatedArticles();
    virtual void updateWeigthInDataBase(int weight, ArticleInfo& article);
    virtual bool requestPay();
    virtual bool performTotalWeightCheck();
    virtual void reset();
    // The level of the next session: the configured one, or the random-check level.
    virtual int getRandomSecurityLevel();

    // Accepts level and random level 0..6 and percentage 0..100; 4 becomes 5.
    // Out of range: pending extended error 200 and false.
    static bool checkWeightSecurityLevel(SecurityLevelParametersType& parameters);

    // The settings in force, shared by the handlers of every session. Written
    // only through the flow logic's front.
    static int m_systemSecurityLevel;
    static bool m_totalWeightCheck;
    static int m_randomCheckPercentage;
    static int m_randomCheckLevel;

protected:
    const SecurityLevelType m_level;
    const std::string m_systemType;
    boost::shared_ptr<WeightDatabaseLogic> m_weightDbLogic;
    ConfigurationInterface* m_configuration;
    WeightSecurityObserverInterface* m_observer;
    int m_articlesSum;
};

} // namespace sco
} // namespace zarn
