#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"

#include <cstdlib>

#include <boost/shared_ptr.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "SecurityLevelHandlerBase";
const int kSumTolerance = 5; // grams

bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}
} // namespace

int SecurityLevelHandlerBase::m_systemSecurityLevel = 6;
bool SecurityLevelHandlerBase::m_totalWeightCheck = false;
int SecurityLevelHandlerBase::m_randomCheckPercentage = 0;
int SecurityLevelHandlerBase::m_randomCheckLevel = 6;

SecurityLevelHandlerBase::SecurityLevelHandlerBase(SecurityLevelType level, const std::string& systemType)
    : m_level(level), m_systemType(systemType), m_configuration(nullptr), m_observer(nullptr), m_articlesSum(0)
{
}

SecurityLevelHandlerBase::~SecurityLevelHandlerBase() {}

bool SecurityLevelHandlerBase::init(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic,
                                    ConfigurationInterface* configuration)
{
    m_weightDbLogic = weightDbLogic;
    m_configuration = configuration;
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

SecurityReportType SecurityLevelHandlerBase::notifyStableWeight(const int&, bool countDiffFromZero, bool)
{
    if (countDiffFromZero)
    {
        SCO_LOG(kComponent, TRACE) << "countDiffFromZero is true. Use diff from 0";
    }
    return SecurityReport::NoReport;
}

void SecurityLevelHandlerBase::notifySessionStateTransition(SessionStateType) {}

void SecurityLevelHandlerBase::setNonBarcodedMode(bool active)
{
    SCO_LOG(kComponent, TRACE) << "Non barcoded mode set to: " << active;
}

bool SecurityLevelHandlerBase::addArticle(ValidArticleType&)
{
    return true;
}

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

bool SecurityLevelHandlerBase::remindArticles(std::list<std::string>&)
{
    return false;
}

bool SecurityLevelHandlerBase::purgeArticles(std::list<std::string>&)
{
    return false;
}

bool SecurityLevelHandlerBase::purgeAllArticles(std::list<std::string>&)
{
    SCO_LOG(kComponent, TRACE) << "No article to purge";
    return false;
}

bool SecurityLevelHandlerBase::purgeSelectedArticle(const std::string&)
{
    return false;
}

void SecurityLevelHandlerBase::removeArticleEvent(const std::string&) {}

int SecurityLevelHandlerBase::getNbrOfUnhandledArticles()
{
    return 0;
}

int SecurityLevelHandlerBase::getNbrOfHandledArticles()
{
    return 0;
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
    const int difference = weight - m_articlesSum;
    const int result = std::abs(difference) <= kSumTolerance ? 0 : difference;
    SCO_LOG(kComponent, TRACE) << "Check articles sum: Returning " << result;
    return result;
}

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
    return std::list<ArticleInfo>();
}

void SecurityLevelHandlerBase::forceAcceptFlagToAllUnhandledArticles() {}

void SecurityLevelHandlerBase::forceAcceptFlagToArticle(const std::string&) {}

void SecurityLevelHandlerBase::getNearestArticleAndWeightRangeDifference(int, std::string& barcode, int& difference)
{
    barcode.clear();
    difference = 0;
}

bool SecurityLevelHandlerBase::reloadTimeout()
{
    return true;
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

bool SecurityLevelHandlerBase::isAcceptable(bool)
{
    return false;
}

int SecurityLevelHandlerBase::getNbrOfUnvalidatedArticles()
{
    return getNbrOfUnhandledArticles();
}

void SecurityLevelHandlerBase::updateWeigthInDataBase(int, ArticleInfo&) {}

bool SecurityLevelHandlerBase::requestPay()
{
    return false;
}

bool SecurityLevelHandlerBase::performTotalWeightCheck()
{
    return true;
}

void SecurityLevelHandlerBase::reset()
{
    SCO_LOG(kComponent, TRACE) << "Reset: Clear unhandled list and handled list";
    m_articlesSum = 0;
}

int SecurityLevelHandlerBase::getRandomSecurityLevel()
{
    return m_systemSecurityLevel;
}

bool SecurityLevelHandlerBase::checkWeightSecurityLevel(SecurityLevelParametersType& parameters)
{
    if (!inRange(parameters.level, 0, 6) || !inRange(parameters.randomCheckLevel, 0, 6) ||
        !inRange(parameters.randomCheckPercentage, 0, 100))
    {
        boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(200));
        record->m_description << "Nak due to non supported parameter value";
        ExtendedErrorInfoLoggerSingleton()->addPendingExtendedErrorInfo(record);
        return false;
    }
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
