#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"
#include "LibWeightDatabase/Source/WeightDatabaseTestInterface.h"

namespace zarn {
namespace sco {

class WeightDatabasePOSWeightRangeController;

// What the weight-database module hands out, from construction on. Until init
// connects an implementation a get finds nothing and leaves the caller's list
// as it was, updates are dropped, and remove, setAddress and statusIsOK answer
// false. The answer of the latest get is kept and given again for the same
// barcode until an update, out-of-range update or removal passes through.
// POS weight ranges go to the POS weight range store.
class WeightDatabaseControlInterfaceWrapper : public WeightDatabaseControlInterface, public WeightDatabaseTestInterface
{
public:
    WeightDatabaseControlInterfaceWrapper();
    ~WeightDatabaseControlInterfaceWrapper() override;
    WeightDatabaseControlInterfaceWrapper(const WeightDatabaseControlInterfaceWrapper&) = delete;
    WeightDatabaseControlInterfaceWrapper& operator=(const WeightDatabaseControlInterfaceWrapper&) = delete;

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

    // Called by the module's init only.
    void setWeightDatabaseControlInterfaceImplementation(WeightDatabaseControlInterface* implementation);
    void setWeightDatabaseTestInterfaceImplementation(WeightDatabaseTestInterface* implementation);
    void setPOSWeightRangeController(std::shared_ptr<WeightDatabasePOSWeightRangeController> controller);

private:
    void clearCache();

    WeightDatabaseControlInterface* m_control;
    WeightDatabaseTestInterface* m_test;
    std::shared_ptr<WeightDatabasePOSWeightRangeController> m_posWeightRanges;
    // Guards the cache; a get holds it while it asks the implementation.
    std::mutex m_cacheMutex;
    std::string m_cachedBarcode;
    std::vector<WeightDeviationType> m_cachedWeights;
};

} // namespace sco
} // namespace zarn
