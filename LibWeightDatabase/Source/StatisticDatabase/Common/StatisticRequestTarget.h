#pragma once

#include <string>
#include <vector>

#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseTypes.h"
#include "LibWeightDatabase/Source/WeightDeviationType.h"

namespace zarn {
namespace sco {

class StatisticWeightDatabaseController;

// What the master's request dispatcher does with a request: the statistic
// store's operations, behind an interface so the dispatcher can be driven
// without a database.
class StatisticRequestTarget
{
public:
    virtual ~StatisticRequestTarget() = default;

    virtual bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) = 0;
    virtual void update(const std::string& barcode, int weight) = 0;
    virtual void updateOutOfRange(const std::string& barcode, int weight) = 0;
    virtual bool remove(const std::string& barcode) = 0;
    virtual bool getArticleWeights(const std::string& timestamp, const std::string& barcode,
                                   StatisticWeightList& weights) = 0;
    // A page of getArticleWeights(timestamp, "") as the store gives it (see
    // StatisticWeightDatabaseController::getArticleWeightsPage); here the
    // whole rest in one page.
    virtual bool getArticleWeightsPage(const std::string& timestamp, const std::string& after, int rows,
                                       StatisticBulkList& page, std::string& last);
};

// The target on a statistic store (not owned).
class StatisticStoreRequestTarget : public StatisticRequestTarget
{
public:
    explicit StatisticStoreRequestTarget(StatisticWeightDatabaseController& store) : m_store(store) {}

    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override;
    void update(const std::string& barcode, int weight) override;
    void updateOutOfRange(const std::string& barcode, int weight) override;
    bool remove(const std::string& barcode) override;
    bool getArticleWeights(const std::string& timestamp, const std::string& barcode,
                           StatisticWeightList& weights) override;
    bool getArticleWeightsPage(const std::string& timestamp, const std::string& after, int rows,
                               StatisticBulkList& page, std::string& last) override;

private:
    StatisticWeightDatabaseController& m_store;
};

} // namespace sco
} // namespace zarn
