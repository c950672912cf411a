#pragma once

#include <array>
#include <functional>

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"
#include "LibUtilities/Source/EANTable.h"

namespace zarn {
namespace sco {
class ConfigurationInterface;

namespace pos {

class MessageProxy;

// The POS link's observer of the flow logic: copies each report and posts it
// to the proxy's worker thread, so the reports reach the POS in the order the
// flow logic made them and no message is built on the flow logic's thread.
class FlowLogicObserver : public FlowLogicObserverInterface
{
public:
    explicit FlowLogicObserver(MessageProxy& proxy) : m_proxy(proxy) {}
    ~FlowLogicObserver() override;

    // Reads the exit-scanner switch and the three article-cancel code tables.
    bool init(ConfigurationInterface* configuration);
    // Kind 0 manual selection, 1 weight verification, 2 miss-TB abuse.
    bool isOkToSendPOSMessagesForExitScanner(int kind, const std::string& barcode) const;

    void articleIdentified(const std::string& barcode, unsigned count) override;
    void articleHandled(const std::string& barcode, const std::string& modifierBarcode, const int& weight) override;
    void articleReminderTimeout(const std::string& barcode) override;
    void articleNotHandledTimeout(const std::string& barcode) override;
    void abuse(AbuseType type, const std::string& text) override;
    void error(ErrorType type) override;
    void autoResume() override;
    void occupied(bool occupied) override;
    void reportSessionState(SessionStateType state) override;
    void reportMode(ModeType mode) override;
    void manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>& options, bool attendant,
                               const std::string& url, URLType urlType, const std::string& videoStreamUrl) override;
    void manualWeightPriceConfirmation(const std::string& barcode, const std::string& thumbnail, const std::string& url,
                                       URLType urlType, const std::string& videoStreamUrl) override;
    void attendantWeightVerification(const std::string& barcode, int weight, int storedWeight) override;
    void learned(bool result, const std::string& articleBarcode, int count, bool nir, bool vis, bool lightCurtain,
                 int weight, const std::string& picture, const std::string& tunnelBarcode) override;
    void calibrated(bool result, const std::string& picture, const std::string& calibrationPicture,
                    int mandatoryScansRemaining, float angle, float redLow, float redHigh, float greenLow,
                    float greenHigh, float blueLow, float blueHigh) override;
    void autoCalibrating() override;
    void autoCalibratingDone() override;
    void initiationStart() override;
    void initiationEnd() override;
    void notifyTunnelProcessingStatusChange(HWControllerObserverInterface::TunnelProcessingType type) override;
    void notifyArticleCanceled() override;
    void notifyArticleInfo(const ArticleInfo_t& info) override;

private:
    // Runs the report on the proxy's worker thread, in posting order.
    void post(std::function<void(MessageProxy&)> report);
    MessageProxy& m_proxy;
    bool m_sendForExitScanner = true;
    std::array<EANTable::EANTable, 3> m_tables;
};

} // namespace pos
} // namespace sco
} // namespace zarn
