#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/deadline_timer.hpp>

#include "LibScale/Source/CertScaleProtocolFactory.h"
#include "LibScale/Source/ScaleHWInterface.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"

namespace zarn {
namespace sco {

class CertScaleBase;

// Driver of a certified scale: owns the protocol object chosen by the
// configured protocol number, polls it on a worker of its own, counts
// unanswered requests and reports each weight with its price. The poll timer
// is armed and cancelled only on the worker.
class CertScaleController : public ScaleHWInterface
{
public:
    explicit CertScaleController(const ScaleControllerConfig& scaleConfig,
                                 const CertScaleProtocolFactory& factory = createCertScaleProtocol);
    virtual ~CertScaleController();
    CertScaleController(const CertScaleController&) = delete;
    CertScaleController& operator=(const CertScaleController&) = delete;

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

    // For the protocol objects, on the thread that delivers their replies.
    void setCertWeight(int weight);
    void setCertWeightAndPrice(int weight, int price);
    // A reply that carries no weight: the scale answers.
    void noteAnswer();
    int getCertWeight() const;
    int getUnitPrice() const;

    CertScaleBase* getProtocol() { return m_certScale.get(); }

private:
    void armPollTimer(uint64_t generation); // worker thread
    void requestWeightHandler(uint64_t generation, const boost::system::error_code& error);
    void notifyObservers(int weight, int price);
    void answered();
    // Runs the function on the worker and waits for it.
    void runOnWorker(const std::function<void()>& function);

    ReportWeightAndPriceFunction m_reportWeightAndPrice;
    std::unique_ptr<IoServiceWorkClass> m_pollWorker;
    std::unique_ptr<boost::asio::deadline_timer> m_pollTimer;
    std::string m_portName;
    std::string m_id;
    std::atomic<int> m_unitPrice;
    std::atomic<int> m_certWeight;
    std::shared_ptr<CertScaleBase> m_certScale;
    std::string m_firmwareVersion;
    unsigned int m_pollTimeMs;
    std::atomic<int> m_status;
    std::atomic<uint64_t> m_pollGeneration;
    bool m_settingsRefused;
    std::mutex m_reportMutex;
    bool m_reporting;
};

} // namespace sco
} // namespace zarn
