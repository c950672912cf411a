#pragma once

#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"
#include "LibWeightDatabase/Source/WeightDatabaseTestInterface.h"

namespace zarn {
namespace sco {

// What the weight-database module hands out, from construction on. No
// database stands behind it yet: a get finds nothing and leaves the caller's
// list as it was, updates are dropped, and remove, setAddress and statusIsOK
// answer false.
class WeightDatabaseControlInterfaceWrapper : public WeightDatabaseControlInterface, public WeightDatabaseTestInterface
{
public:
    ~WeightDatabaseControlInterfaceWrapper() override;

    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override;
    void update(const std::string& barcode, int weight) override;
    void updateOutOfRange(const std::string& barcode, int weight) override;
    void updateBulk(std::vector<std::pair<std::string, int>> weights) override;
    void updatePOSWeightRanges(const std::string& barcode, const std::vector<WeightRangeMinMax>& ranges) override;
    bool remove(const std::string& barcode) override;
    bool setAddress(const std::string& address) override;
    bool statusIsOK() override;
    void closeSession() override;

    void triggerDatabaseSynchronization(const std::string& text) override;
    void triggerWeightRangeCalculator(const std::string& text) override;
};

} // namespace sco
} // namespace zarn
