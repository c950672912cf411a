#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestTarget.h"

#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"

namespace zarn {
namespace sco {

bool StatisticStoreRequestTarget::get(const std::string& barcode, std::vector<WeightDeviationType>& weights)
{
    return m_store.get(barcode, weights);
}

void StatisticStoreRequestTarget::update(const std::string& barcode, int weight)
{
    m_store.update(barcode, weight);
}

void StatisticStoreRequestTarget::updateOutOfRange(const std::string& barcode, int weight)
{
    m_store.updateOutOfRange(barcode, weight);
}

bool StatisticStoreRequestTarget::remove(const std::string& barcode)
{
    return m_store.remove(barcode);
}

bool StatisticStoreRequestTarget::getArticleWeights(const std::string& timestamp, const std::string& barcode,
                                                    StatisticWeightList& weights)
{
    return m_store.getArticleWeights(timestamp, barcode, weights);
}

} // namespace sco
} // namespace zarn
