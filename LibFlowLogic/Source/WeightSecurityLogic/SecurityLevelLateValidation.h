#pragma once

#include <string>
#include <vector>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"

namespace zarn {
namespace sco {

// The security handler of late validation (level 5): articles are handed
// over at scanning and validated afterwards, by matching weight increases or,
// after their time window, against the accumulated scale weight.
class SecurityLevelLateValidation : public SecurityLevelHandlerBase
{
public:
    explicit SecurityLevelLateValidation(std::string& systemType);
    ~SecurityLevelLateValidation() override;

    bool init(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic, ConfigurationInterface* configuration) override;
    SecurityReportType stableWeight(const int& weight, const int& diff) override;
    SecurityReportType timerEvent() override;
    void removeArticleEvent(const std::string& barcode) override;
    bool addArticle(ValidArticleType& article) override;
    bool performTotalWeightCheck() override;
    void reset() override;
    bool checkArticles(int weight, bool isZelkan) override;
    void cashierEndEvent() override;
    void resumeEvent() override;
    int getNbrOfUnvalidatedArticles() override;
    bool removeArticle(const std::string& barcode, ArticleInfo& removed) override;
    bool doubleScanProtectionCheck(const std::string& barcode, const int& weight,
                                   std::vector<ArticleInfo>& list) override;

    bool lateValidationCheck(const std::vector<ArticleInfo>& records, std::string& failingBarcode, int& deviation);
    void handleValidatedArticle(const ArticleInfo& article);
    void handleValidatedArticles(const std::vector<ArticleInfo>& articles);
    void logValidatedWeightRangeSumsStr();

private:
    // The lowest lower limit, and the upper limit of the sum with the highest lower limit.
    static void thresholds(const std::vector<WeightToleranceType>& sums, int64_t& minimum, int64_t& maximum,
                           bool forMinimum);
    void enterResumeMode(const char* event);

    int m_timeWindow;
    std::vector<WeightToleranceType> m_validatedWeightRangeSums;
    std::vector<ArticleInfo> m_unvalidatedArticles;
    bool m_resumeMode;
    int m_simulatedTolerance;
};

} // namespace sco
} // namespace zarn
