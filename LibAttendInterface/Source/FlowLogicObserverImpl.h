#pragma once

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace attend {

class AttendMessageProxy;

// The attendant link's observer of the flow logic, called on the flow logic's
// state-machine thread; what concerns the attendant goes to the proxy.
class FlowLogicObserverImpl : public FlowLogicObserverInterface
{
public:
    explicit FlowLogicObserverImpl(AttendMessageProxy& proxy);
    ~FlowLogicObserverImpl() override;

    void articleIdentified(const std::string& barcode, unsigned count) override;
    void articleHandled(const std::string& barcode, const std::string& modifierBarcode, const int& weight) override;
    void articleNotHandledTimeout(const std::string& barcode) override;
    void abuse(AbuseType type, const std::string& text) override;
    void error(ErrorType type) override;
    void autoResume() override;
    void reportMode(ModeType mode) override;
    void manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>& options, bool attendant,
                               const std::string& url, URLType urlType, const std::string& videoStreamUrl) override;
    void attendantWeightVerification(const std::string& barcode, int weight, int storedWeight) override;
    void notifyArticleCanceled() override;
    void notifySecurityLevelChanged(const SecurityLevelParametersType& parameters) override;

private:
    AttendMessageProxy& m_proxy;
};

} // namespace attend
} // namespace sco
} // namespace zarn
