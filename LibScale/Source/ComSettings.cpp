/*
 * Turns the five raw numbers into Boost serial options, casting the last three to the Boost enums,
 * so 0 and 2 for parity mean none and even.
 */
#include "LibScale/Source/ComSettings.h"

namespace zarn {
namespace sco {

namespace asio = boost::asio;

ComSettings::ComSettings(uint32_t baudRate_, uint32_t characterSize_, uint32_t flowControl_, uint32_t parity_,
                         uint32_t stopBits_)
    : baudRate(baudRate_)
    , characterSize(characterSize_)
    , flowControl(static_cast<asio::serial_port_base::flow_control::type>(flowControl_))
    , parity(static_cast<asio::serial_port_base::parity::type>(parity_))
    , stopBits(static_cast<asio::serial_port_base::stop_bits::type>(stopBits_))
{
}

} // namespace sco
} // namespace zarn
