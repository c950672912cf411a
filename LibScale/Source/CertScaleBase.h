#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "LibScale/Source/ComSettings.h"
#include "LibUtilities/Source/SerialPort.h"

namespace zarn {
namespace sco {

class CertScaleController;

// Base of the certified-scale protocols: holds the line settings, opens and
// owns the serial port, hands every framed reply to the protocol's
// handleIncomingMessage (on the port's thread) and counts the requests that
// got no decoded weight. A protocol sets a delimiter or points
// m_matchCondition at a function object of its own in its constructor.
class CertScaleBase
{
public:
    explicit CertScaleBase(CertScaleController* controller);
    virtual ~CertScaleBase();
    CertScaleBase(const CertScaleBase&) = delete;
    CertScaleBase& operator=(const CertScaleBase&) = delete;

    virtual bool init(const std::string& port);
    virtual ComSettings& getSerialPortSettings();
    virtual bool requestWeight() = 0;
    virtual bool requestCertifiedWeight();
    virtual void handleIncomingMessage(const std::vector<unsigned char>& reply) = 0;
    virtual const std::string& getName() = 0;
    virtual bool getDebugLogs();
    virtual void setDebugLogs(bool debugLogs);
    virtual void start();
    virtual void stop();
    virtual bool isPortOpen();

    int getNumberOfMissedResponses() const;
    void increaseRequestCounter();
    void clearRequestCounter();

protected:
    // Queues bytes for the scale; false without a port.
    bool send(const std::string& bytes);
    // Closes and destroys the port, waiting for a reply being delivered: a
    // protocol calls it in its destructor, before its own members go.
    void releaseSerialPort();
    // A protocol's destructor: logs "Destructor" under its component and
    // releases the port; never throws.
    void releaseOnDestruction(const char* component) noexcept;

    ComSettings m_serialPortSettings;
    std::string m_portName;
    CertScaleController* m_certScaleController;
    std::atomic<bool> m_debugLogs;
    std::shared_ptr<SerialPort> m_serialPort;
    std::string m_delimiter;
    const SerialPort::MatchCondition* m_matchCondition;
    std::atomic<int> m_requestCounter;
};

} // namespace sco
} // namespace zarn
