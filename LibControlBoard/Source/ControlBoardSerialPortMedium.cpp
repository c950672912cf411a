/*
 * Adapts the shared SerialPort class to the board medium interface. The constructor fixes the line
 * settings and the delimiter, and the SerialPort built there delivers incoming data to the
 * callback. start() reopens the port on a new name, closing any open one first. The remaining
 * calls forward to SerialPort.
 */
#include "LibControlBoard/Source/ControlBoardSerialPortMedium.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "ControlBoardSerialPortMedium";
const unsigned ReadRetryDelayMs = 10;
} // namespace

ControlBoardSerialPortMedium::ControlBoardSerialPortMedium(const std::string& delimiter, const std::string& name,
                                                           const DataCallback& callback)
    : m_name(name)
{
    using namespace boost::asio;
    m_configuration.m_baudrate = serial_port_base::baud_rate(19200);
    m_configuration.m_characterSize = serial_port_base::character_size(8);
    m_configuration.m_flowControl = serial_port_base::flow_control(serial_port_base::flow_control::none);
    m_configuration.m_parity = serial_port_base::parity(serial_port_base::parity::none);
    m_configuration.m_stopBits = serial_port_base::stop_bits(serial_port_base::stop_bits::one);
    m_configuration.m_delimiter = delimiter;
    m_configuration.m_name = name;
    m_configuration.m_readRetryDelay = ReadRetryDelayMs;
    // The configuration must be complete before this line, since SerialPort receives it at
    // construction.
    m_serialPort = std::make_shared<SerialPort>(m_configuration, callback);
}

ControlBoardSerialPortMedium::~ControlBoardSerialPortMedium() {}

bool ControlBoardSerialPortMedium::start(const std::string& port)
{
    SCO_LOG(Component, TRACE) << "<" << m_name << ">start(): Received request to open new serial port: " << port;
    // Calling start() again on an open port switches to the new port instead of failing.
    if (m_serialPort->is_open())
    {
        SCO_LOG(Component, TRACE) << "<" << m_name << ">start(): Closing old serial port";
        m_serialPort->close();
    }
    return m_serialPort->open(port);
}

void ControlBoardSerialPortMedium::stop()
{
    SCO_LOG(Component, TRACE) << "<" << m_name << ">stop()";
    m_serialPort->stop();
}

bool ControlBoardSerialPortMedium::close()
{
    SCO_LOG(Component, TRACE) << "<" << m_name << ">close()";
    m_serialPort->close();
    // Always reports success, whatever close did.
    return true;
}

bool ControlBoardSerialPortMedium::is_open()
{
    return m_serialPort->is_open();
}

bool ControlBoardSerialPortMedium::asyncSend(const std::string& bytes)
{
    m_serialPort->asyncSend(bytes);
    // Always returns true; failures of the asynchronous send are not reported here.
    return true;
}

std::string ControlBoardSerialPortMedium::getPortName()
{
    return m_serialPort->getPortName();
}

} // namespace sco
} // namespace zarn
