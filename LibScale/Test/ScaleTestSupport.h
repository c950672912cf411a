/*
 * Two helpers used by the scale tests. RecordingScaleObserver turns each ScaleObserverInterface
 * call into one text line stored through ReportRecorder, which tests query with take, count and
 * waitFor. FakeDriver implements ScaleHWInterface from public fields: a test sets the answers
 * before calling the controller, then reads the counters and stored arguments to see what reached
 * the driver. Callbacks given to FakeDriver are only stored; the driver never calls them.
 */
#pragma once

// Test helpers of the scale module: an observer recording every scale report
// and a driver whose answers the test sets.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "LibScale/Source/ScaleHWInterface.h"
#include "LibScale/Source/ScaleObserverInterface.h"
#include "LibWeightLogic/Test/ReportRecorder.h"

namespace zarn {
namespace sco {
namespace test {

// Reports as texts: "weight ControlScale_1 100", "price CertScale_1 250 25",
// "tare ControlScale_1", "overload ControlScale_1 1", "limit ControlScale_1 25000".
class RecordingScaleObserver : public ScaleObserverInterface, public ReportRecorder
{
public:
    void notifyWeight(const std::string& id, const int& weight) override
    {
        add("weight " + id + " " + std::to_string(weight));
    }
    void notifyWeightAndPrice(const std::string& id, const int& weight, const int& price) override
    {
        add("price " + id + " " + std::to_string(weight) + " " + std::to_string(price));
    }
    void notifyTare(const std::string& id) override { add("tare " + id); }
    void notifyOverload(const std::string& id, bool overload) override
    {
        add("overload " + id + " " + (overload ? "1" : "0"));
    }
    void notifyOverloadLimit(const std::string& id, const unsigned int& limit) override
    {
        add("limit " + id + " " + std::to_string(limit));
    }
};

// A driver that answers as told and counts what it is asked.
class FakeDriver : public ScaleHWInterface
{
public:
    virtual ~FakeDriver() {}

    bool init(const std::string& id, const std::string& port, bool) override
    {
        // With m_keepEmptyId set, getId returns an empty id whatever init was given.
        m_id = m_keepEmptyId ? std::string() : id;
        // The port is stored even when m_initResult makes init fail.
        m_portName = port;
        ++m_inits;
        return m_initResult;
    }
    bool start(bool) override
    {
        ++m_starts;
        return m_startResult;
    }
    bool stop() override { return true; }
    bool closeSerialPort() override { return true; }
    void setReportWeightFunction(const ReportWeightFunction& callback) override { m_weight = callback; }
    void setReportWeightAndPriceFunction(const ReportWeightAndPriceFunction& callback) override
    {
        m_weightAndPrice = callback;
    }
    void setReportOverloadFunction(const ReportOverloadFunction& callback) override { m_overload = callback; }
    void setReportOverloadLimitFunction(const ReportOverloadLimitFunction& callback) override
    {
        m_overloadLimit = callback;
    }
    // tare and secureTare share m_tareResult, so a test cannot make them answer differently.
    bool tare() override { return m_tareResult; }
    bool secureTare() override { return m_tareResult; }
    bool ping() override { return m_ping; }
    // Only counted; ping and status answers stay as the test set them.
    void reconnect() override { ++m_reconnects; }
    int getScaleStatus() override { return m_status; }
    std::string getFirmwareVersion() override { return m_firmware; }
    const std::string& getPortName() override { return m_portName; }
    const std::string& getId() override { return m_id; }
    bool isCertified() override { return m_certified; }
    void setUnitPrice(int price) override { m_unitPrice = price; }
    bool sendAutomaticWeighingCommand(ScaleInterface::AutoWeighingCommand command) override
    {
        // Stored as an int so that values outside the enum stay visible to the test.
        m_lastCommand = static_cast<int>(command);
        return true;
    }
    bool requestCertifiedWeight() override
    {
        ++m_certifiedRequests;
        return true;
    }

    std::string m_id;
    std::string m_portName;
    // The text every status test expects from getFirmwareVersion.
    std::string m_firmware = "2.1";
    bool m_keepEmptyId = false;
    bool m_initResult = true;
    bool m_startResult = true;
    bool m_tareResult = true;
    bool m_ping = true;
    bool m_certified = false;
    int m_status = 0;
    int m_unitPrice = 0;
    // -1 until a command arrives.
    int m_lastCommand = -1;
    // The counters are atomic because certified weight requests and queued tares reach the driver
    // from a worker thread while the test reads them.
    std::atomic<int> m_inits{0};
    std::atomic<int> m_starts{0};
    std::atomic<int> m_reconnects{0};
    std::atomic<int> m_certifiedRequests{0};
    // Kept only so that the controller's calls have somewhere to store them.
    ReportWeightFunction m_weight;
    ReportWeightAndPriceFunction m_weightAndPrice;
    ReportOverloadFunction m_overload;
    ReportOverloadLimitFunction m_overloadLimit;
};

} // namespace test
} // namespace sco
} // namespace zarn
