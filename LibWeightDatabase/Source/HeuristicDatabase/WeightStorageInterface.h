#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zarn {
namespace sco {
namespace weightDatabase {

// One place that holds learnt weights: the local store or the link to the
// master station. get answers true with 0 and 0 for an unknown barcode, and
// false when the storage cannot answer now.
class WeightStorageInterface
{
public:
    virtual ~WeightStorageInterface() {}

    virtual bool get(const std::string& barcode, int& weight, int& deviation) const = 0;
    virtual void update(const std::string& barcode, int weight) = 0;
    virtual void updateBulk(std::vector<std::pair<std::string, int>> weights) = 0;
    virtual bool remove(const std::string& barcode) = 0;
};

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
