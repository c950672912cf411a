#pragma once

#include <chrono>

namespace zarn {
namespace sco {

// The periods and time-outs of a board driver and its parser. The defaults are
// the station's; tests shorten them.
struct ControlBoardTiming
{
    std::chrono::milliseconds pingInterval{3000};
    std::chrono::milliseconds commandSendInterval{100};         // MKII answer time-out
    std::chrono::milliseconds sensorStatusDelayAfterReset{1000}; // MKII
    std::chrono::milliseconds startupQuietPeriod{2000};          // MKII parser
    std::chrono::milliseconds machineErrorWait{5000};            // MKII parser
    std::chrono::milliseconds retransmissionTimeout{200};       // MKIII answer time-out per transmission
    std::chrono::milliseconds requeueDelay{1000};               // MKIII pause before a request must go again
    std::chrono::milliseconds overloadClearTimeout{60000};      // MKIII overloads forgotten after this
    std::chrono::milliseconds tcpReconnectDelay{5000};          // MKIII on TCP: pause between connect attempts
};

} // namespace sco
} // namespace zarn
