#pragma once

#include <string>
#include <vector>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"

namespace zarn {
namespace sco {

// The security handler of the weight-increase levels 1 to 3: a weight
// increase hands the articles it matches; levels 1 and 2 hand every waiting
// article when nothing matches, level 3 retries with widened ranges and
// reports a scan error.
class SecurityLevelWeightIncrease : public SecurityLevelHandlerBase
{
public:
    SecurityLevelWeightIncrease(SecurityLevelType level, std::string& systemType);
    ~SecurityLevelWeightIncrease() override;

    bool init(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic, ConfigurationInterface* configuration) override;
    SecurityReportType stableWeight(const int& weight, const int& diff) override;
    SecurityReportType timerEvent() override;
    void removeArticleEvent(const std::string& barcode) override;
    bool addArticle(ValidArticleType& article) override;
    bool articlesHandled(int weight, int diff, std::list<ArticleInfo>& handled, bool isZelkan,
                         ArticlesHandledWeightInfo& info) override;
    bool articleHandleAllLowWeight(std::list<ArticleInfo>& handled) override;
    void notifySessionStateTransition(SessionStateType state) override;
    bool requestPay() override;
    void reset() override;

    void addArticlesToHandledList(const std::vector<ArticleInfo>& records);

protected:
    void articleLeft(const ArticleInfo& article) override;

private:
    SecurityReportType match(int diff);

    std::vector<ArticleInfo> m_articlesToHandleList;
    float m_increasedToleranceRatio;
    int m_increasedToleranceAbs;
    SessionStateType m_sessionState;
    int m_lowWeightArticleTimeout;
};

} // namespace sco
} // namespace zarn
