#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/thread/thread.hpp>

#include "LibScale/Source/ScaleHWInterface.h"
#include "LibUtilities/Source/SignalLatch.h"

namespace zarn {
namespace sco {
namespace test {

// The scale of hardware simulation: a weight sample every tick (30 ms) that
// moves towards a goal weight over a requested time, optionally swinging for
// a while. The ticks come from a thread of their own that only sleeps between
// them (one wait a sample, no other system call); the swing's timer lives on
// the I/O thread. The weight state is guarded by one lock, under which the weight
// callback runs.
class SimulatedHWScale : public ScaleHWInterface
{
public:
    explicit SimulatedHWScale(unsigned tickMs = 30);
    virtual ~SimulatedHWScale();
    SimulatedHWScale(const SimulatedHWScale&) = delete;
    SimulatedHWScale& operator=(const SimulatedHWScale&) = delete;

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

    // Goal weight (grams) reached over the time (milliseconds, at least one tick).
    virtual bool setWeight(int weight, unsigned int time);
    // Swing of the amplitude (grams) for the duration (seconds); 0 without
    // end, a negative duration ends it at once.
    virtual bool setUnstable(int amplitude, int duration);

private:
    void ioThread();
    void tickThread();
    void weightTick(); // m_mutex held
    void unstableTimeoutHandler(uint64_t generation, const boost::system::error_code& error);
    void stopIo();

    const unsigned m_tickMs;
    boost::asio::io_service m_ioService;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    boost::asio::deadline_timer m_unstableTimer;
    std::mutex m_mutex;
    SignalLatch m_tickStop; // ends the tick thread's sleep
    boost::thread m_ioThread;
    std::thread m_tickThread;
    double m_weightDouble;
    int m_goalWeight;
    double m_weightStep;
    int m_unstableAmplitude;
    int m_unstableState;
    uint64_t m_unstableGeneration;
    bool m_smallStep;
    bool m_previousSmallStep;
    std::atomic<bool> m_stopped;
    bool m_notStarted;
    std::string m_firmwareVersion;
    std::string m_portName;
    std::string m_id;
    bool m_certified;
    ReportWeightFunction m_reportWeight;
    ReportWeightAndPriceFunction m_reportWeightAndPrice;
    ReportOverloadFunction m_reportOverload;
    ReportOverloadLimitFunction m_reportOverloadLimit;
    std::mutex m_stopMutex;
    bool m_ioStopped;

    // Phase of the swing in milliseconds, shared by all simulated scales.
    static std::atomic<uint32_t> m_unstableTime;
};

} // namespace test
} // namespace sco
} // namespace zarn
