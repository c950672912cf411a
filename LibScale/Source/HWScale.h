#pragma once

#include <string>

#include "LibScale/Source/ScaleHWInterface.h"

namespace zarn {
namespace sco {

// The control-scale driver. Its serial protocol is not part of this build yet:
// the driver keeps its id, initialises, reports status -1 (port not open) and
// refuses every command.
class HWScale : public ScaleHWInterface
{
public:
    HWScale(bool tareAtStartup, bool automaticWeighing);
    virtual ~HWScale();

    bool init(const std::string& id, const std::string& port, bool asynchronous) override;
    bool start(bool asynchronous) override;
    bool stop() override;
    bool closeSerialPort() override;
    void setReportWeightFunction(const ReportWeightFunction& callback) override;
    void setReportWeightAndPriceFunction(const ReportWeightAndPriceFunction& callback) override;
    void setReportOverloadFunction(const ReportOverloadFunction& callback) override;
    void setReportOverloadLimitFunction(const ReportOverloadLimitFunction& callback) override;
    bool tare() override;
    bool secureTare() override;
    bool ping() override;
    void reconnect() override;
    int getScaleStatus() override;
    std::string getFirmwareVersion() override;
    const std::string& getPortName() override;
    const std::string& getId() override;
    bool isCertified() override;
    void setUnitPrice(int price) override;
    bool sendAutomaticWeighingCommand(ScaleInterface::AutoWeighingCommand command) override;
    bool requestCertifiedWeight() override;

private:
    [[maybe_unused]] bool m_tareAtStartup;
    [[maybe_unused]] bool m_automaticWeighing;
    std::string m_id;
    std::string m_portName;
};

} // namespace sco
} // namespace zarn
