#pragma once

#include <memory>
#include <string>

#include "LibControlBoard/Source/CommunicationMediumInterface.h"
#include "LibUtilities/Source/SerialPort.h"

namespace zarn {
namespace sco {

// A board's serial line: 19200 baud, 8N1, no flow control. With an empty
// delimiter every read hands on whatever arrived.
class ControlBoardSerialPortMedium : public CommunicationMediumInterface
{
public:
    ControlBoardSerialPortMedium(const std::string& delimiter, const std::string& name, const DataCallback& callback);
    ~ControlBoardSerialPortMedium() override;

    bool start(const std::string& port) override;
    void stop() override;
    bool close() override;
    bool is_open() override;
    bool asyncSend(const std::string& bytes) override;
    std::string getPortName() override;

private:
    SerialPort::Configuration m_configuration;
    std::shared_ptr<SerialPort> m_serialPort;
    std::string m_name;
};

} // namespace sco
} // namespace zarn
