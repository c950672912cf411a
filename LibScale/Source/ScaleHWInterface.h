#pragma once

#include <functional>
#include <string>

#include "LibScale/Source/ScaleInterface.h"

namespace zarn {
namespace sco {

// A scale driver: the control scale, the certified scale controller or the
// simulated scale. Reports go through the four callbacks, on the driver's own
// threads (or from within init); none runs after stop() has returned.
class ScaleHWInterface
{
public:
    // The settings of one scale, from section SCALE with the scale's number
    // (counted from 1) as key prefix.
    struct ScaleControllerConfig
    {
        std::string id;
        std::string comPort;
        bool certScale = false;
        int certScalePollTimeMs = 1000;
        bool blockAtFailure = false;
        bool tareAtStartup = false;
        bool automaticWeighing = false;
        bool debugLogs = false;
        int certScaleProtocol = 0;
        int baudrate = 0;
        int parity = 0;
        int dataBits = 0;
        // The scale's number counted from 1, for log lines naming its keys.
        int scaleNumber = 0;
        // Full path of the CS/KW table file of a Dialog 06 scale; empty: none.
        std::string csKwTableFile;
    };

    typedef std::function<void(const std::string& scaleId, int weight)> ReportWeightFunction;
    typedef std::function<void(const std::string& scaleId, int weight, int price)> ReportWeightAndPriceFunction;
    typedef std::function<void(const std::string& scaleId, bool overloaded)> ReportOverloadFunction;
    typedef std::function<void(const std::string& scaleId, int limit)> ReportOverloadLimitFunction;

    virtual bool init(const std::string& id, const std::string& port, bool asynchronous) = 0;
    virtual bool start(bool asynchronous) = 0;
    virtual bool stop() = 0;
    virtual bool closeSerialPort() = 0;
    virtual void setReportWeightFunction(const ReportWeightFunction& callback) = 0;
    virtual void setReportWeightAndPriceFunction(const ReportWeightAndPriceFunction& callback) = 0;
    virtual void setReportOverloadFunction(const ReportOverloadFunction& callback) = 0;
    virtual void setReportOverloadLimitFunction(const ReportOverloadLimitFunction& callback) = 0;
    virtual bool tare() = 0;
    virtual bool secureTare() = 0;
    virtual bool ping() = 0;
    virtual void reconnect() = 0;
    // 0 working, 1 not answered yet, -1 port not open, -3 no answer, -5 type undefined.
    virtual int getScaleStatus() = 0;
    virtual std::string getFirmwareVersion() = 0;
    virtual const std::string& getPortName() = 0;
    virtual const std::string& getId() = 0;
    virtual bool isCertified() = 0;
    virtual void setUnitPrice(int price) = 0;
    virtual bool sendAutomaticWeighingCommand(ScaleInterface::AutoWeighingCommand command) = 0;
    virtual bool requestCertifiedWeight() = 0;

protected:
    // Drivers are destroyed as their own type (held by shared pointers made from it).
    ~ScaleHWInterface() = default;
};

} // namespace sco
} // namespace zarn
