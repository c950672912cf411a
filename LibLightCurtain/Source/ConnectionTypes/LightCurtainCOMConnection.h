#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "LibLightCurtain/Source/LightCurtainConfig.h"
#include "LibLightCurtain/Source/LightCurtainConnectionBase.h"

namespace zarn {
namespace sco {

class SerialPort;

// A light curtain on a serial line. Each open makes a serial port of its own
// whose worker delivers whatever one read returned; a failed read is tried
// again after m_readRetryDelayMs while the device stays open. Closing ends the
// port and its worker, so no delivery follows a stop.
class LightCurtainCOMConnection : public LightCurtainConnectionBase
{
public:
    explicit LightCurtainCOMConnection(LightCurtainConfig config, unsigned readRetryDelayMs = 50);
    virtual ~LightCurtainCOMConnection();
    LightCurtainCOMConnection(const LightCurtainCOMConnection&) = delete;
    LightCurtainCOMConnection& operator=(const LightCurtainCOMConnection&) = delete;

    bool connectToLC(std::string portName) override;
    void start() override;
    void stop() override;
    // False when the device is closed.
    bool writeData(const std::string& data) override;
    std::string getPortName() override;
    bool isOpen() override;
    void setReportDataFunction(const LightCurtainReportDataFunction& function) override;

private:
    void closeLocked();
    void received(const std::vector<unsigned char>& bytes);

    const LightCurtainConfig m_config;
    const unsigned m_readRetryDelayMs;
    std::mutex m_mutex; // the port and the port name
    std::unique_ptr<SerialPort> m_serialPort;
    std::string m_portName;
    std::string m_openPortName;
    LightCurtainReportDataFunction m_reportDataFunction;
};

} // namespace sco
} // namespace zarn
