/*
 * Declares the full-validation security handler as a subclass of SecurityLevelHandlerBase. It
 * overrides the base's virtual hooks, and in the base most of these return false, return 0 or do
 * nothing. It also adds public search helpers for matching a weight to waiting articles, and
 * private helpers for handing matched articles over. The handler keeps its own article counters
 * and a tunnel timeout next to the base's shared lists.
 */
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"

namespace zarn {
namespace sco {

// The security handler of full validation (level 6, also 4 and above 6):
// every weight change must match waiting articles before they are handed
// over. Article ages are measured on the clock, not in ticks.
class SecurityLevelFull : public SecurityLevelHandlerBase
{
public:
    // Takes the system type by non-const reference; the base later compares it with "VN" and "PZ"
    // when deciding whether a level-6 scan may train the weight database.
    explicit SecurityLevelFull(std::string& systemType);
    ~SecurityLevelFull() override;

    // Overrides the base init, which reads the FLOW tolerances, timeouts and bag barcodes from
    // configuration and reports success even when the bag file is missing.
    bool init(boost::shared_ptr<WeightDatabaseLogic> weightDbLogic, ConfigurationInterface* configuration) override;
    // Called by the base notifyStableWeight after the diff has been recorded and the weight
    // database update tried; the base version reports nothing.
    SecurityReportType stableWeight(const int& weight, const int& diff) override;
    // The base version only advances the tick count of each waiting article and reports nothing.
    SecurityReportType timerEvent() override;
    void removeArticleEvent(const std::string& barcode) override;
    bool articlesHandled(int weight, int sumIncrease, std::list<ArticleInfo>& handled, bool isZelkan,
                         ArticlesHandledWeightInfo& info) override;
    bool remindArticles(std::list<std::string>& barcodes) override;
    bool purgeArticles(std::list<std::string>& barcodes) override;
    int getNbrOfHandledArticles() override;
    void reset() override;
    bool articleHandleAllLowWeight(std::list<ArticleInfo>& handled) override;
    bool checkArticles(int weight, bool isZelkan) override;
    bool checkWeightOfScannedArticles(int weight) override;
    bool checkEqualWeightArticles() override;
    bool articlesHandledZeroDiff(std::list<ArticleInfo>& handled) override;
    bool forcedArticlesHandledZeroDiff(int weight, std::list<ArticleInfo>& handled) override;
    void articlesHandledSimple() override;
    bool reloadTimeout() override;
    bool extendTimeout(const std::string& barcode) override;
    void forceAcceptFlagToArticle(const std::string& barcode) override;
    int getNbrOfAcceptedArticles() override;
    void updateNbrOfAcceptedArticles(int n) override;
    void resetNbrOfAcceptedArticles() override;
    int getNbrOfLCEnterArticles() override;
    void updateNbrOfLCEnterArticles(int n) override;
    int getNbrOfLCLeaveArticles() override;
    void updateNbrOfLCLeaveArticles(int n) override;
    void updateNbrOfHandledArticles(int n) override;
    bool isAcceptable(bool markCounted) override;
    bool requestPay() override;

    bool findArticles(int weight, std::list<ArticleInfo>& found, bool& wgtSuppressFound, bool& wgtPricedFound,
                      bool countedOnly, bool isZelkan, ArticlesHandledWeightInfo& info);
    int getNbrOfHasBeenCountedArticles(int& index);
    void setArticleHasBeenCounted(int index, bool isZelkan);
    bool findEqualWeightArticles(unsigned int& weight, std::list<ArticleInfo>& found);

private:
    int64_t ageMicros(const ArticleInfo& article);
    // Erases the handed records and brings the four counters up to date.
    void handOver(const std::list<ArticleInfo>& handed);
    void addToArticlesSum(int sumIncrease);

    int64_t m_articleInTunnelTimeout; // microseconds
    // Counters behind the get and update overrides above; in the base those overrides return 0 or
    // do nothing.
    int m_nbrOfAcceptedArticles;
    int m_nbrOfLCEnterArticles;
    int m_nbrOfLCLeaveArticles;
    int m_nbrOfHandledArticles;
};

} // namespace sco
} // namespace zarn
