#pragma once

#include <cstdint>

#include <boost/asio/serial_port_base.hpp>

namespace zarn {
namespace sco {

// The five serial line options of a certified scale. Values outside their
// range are refused with std::out_of_range, checked in the order character
// size, flow control, parity, stop bits.
struct ComSettings
{
    ComSettings(uint32_t baudRate, uint32_t characterSize, uint32_t flowControl, uint32_t parity, uint32_t stopBits);

    boost::asio::serial_port_base::baud_rate baudRate;
    boost::asio::serial_port_base::character_size characterSize;
    boost::asio::serial_port_base::flow_control flowControl;
    boost::asio::serial_port_base::parity parity;
    boost::asio::serial_port_base::stop_bits stopBits;
};

} // namespace sco
} // namespace zarn
