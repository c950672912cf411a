/*
 * Gives the dispatcher's request target a default paging built on the full sample read. It also
 * gives a concrete target that forwards every operation to a statistic store controller held by
 * reference.
 */
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestTarget.h"

#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseController.h"

namespace zarn {
namespace sco {

// The row count is ignored: the whole result is read and everything after the given barcode goes
// into one page.
bool StatisticRequestTarget::getArticleWeightsPage(const std::string& timestamp, const std::string& after, int,
                                                   StatisticBulkList& page, std::string& last)
{
    page.clear();
    last.clear();
    StatisticWeightList weights;
    if (!getArticleWeights(timestamp, "", weights))
    {
        return false;
    }
    // upper_bound skips the key equal to after, so an empty after takes every non-empty barcode
    // and a resumed read never repeats the last one.
    for (auto entry = weights.upper_bound(after); entry != weights.end(); ++entry)
    {
        for (int weight : entry->second)
        {
            page.emplace_back(entry->first, weight);
        }
        // Entries come in key order, so last ends as the greatest barcode; an empty rest leaves it
        // empty, which the dispatcher takes as the end.
        last = entry->first;
    }
    return true;
}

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

bool StatisticStoreRequestTarget::getArticleWeightsPage(const std::string& timestamp, const std::string& after,
                                                        int rows, StatisticBulkList& page, std::string& last)
{
    return m_store.getArticleWeightsPage(timestamp, after, rows, page, last);
}

} // namespace sco
} // namespace zarn
