#pragma once

#include <string>
#include <vector>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"

namespace zarn {
namespace sco {

// The security handler of no weight check (level 0): every article is handed
// over at scanning, every stable weight is discarded; only the Quobel belts
// are driven through the observer.
class SecurityLevelNWC : public SecurityLevelHandlerBase
{
public:
    explicit SecurityLevelNWC(std::string& systemType);
    ~SecurityLevelNWC() override;

    SecurityReportType stableWeight(const int& weight, const int& diff) override;
    void removeArticleEvent(const std::string& barcode) override;
    bool addArticle(ValidArticleType& article) override;
    void reset() override;
    int getNbrOfUnvalidatedArticles() override;
    bool doubleScanProtectionCheck(const std::string& barcode, const int& weight,
                                   std::vector<ArticleInfo>& list) override;
    virtual void notifyArticlePassed();
    virtual SecurityReportType notifyInfeedStopped(int& weight, bool stopped);

private:
    bool m_handledArticles;
    bool m_running;
};

} // namespace sco
} // namespace zarn
