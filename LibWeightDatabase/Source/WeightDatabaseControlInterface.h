#pragma once

#include <string>
#include <utility>
#include <vector>

#include "LibWeightDatabase/Source/WeightDeviationType.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {

// The weight database as the flow logic and the POS link use it. Weights are
// grams; every call runs on the caller's thread.
class WeightDatabaseControlInterface
{
public:
    virtual ~WeightDatabaseControlInterface() {}

    // Replaces weights by the learnt weights of the barcode (empty: none known);
    // true when an answer was found.
    virtual bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) = 0;
    virtual void update(const std::string& barcode, int weight) = 0;
    // A weight that lay outside the article's stored ranges.
    virtual void updateOutOfRange(const std::string& barcode, int weight) = 0;
    // Applied in list order.
    virtual void updateBulk(std::vector<std::pair<std::string, int>> weights) = 0;
    virtual void updatePOSWeightRanges(const std::string& barcode, const std::vector<WeightRangeMinMax>& ranges) = 0;
    virtual bool remove(const std::string& barcode) = 0;
    // The address of the station that holds the master database.
    virtual bool setAddress(const std::string& address) = 0;
    virtual bool statusIsOK() = 0;
    virtual void closeSession() = 0;
};

} // namespace sco
} // namespace zarn
