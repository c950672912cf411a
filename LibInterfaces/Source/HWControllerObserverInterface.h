#pragma once

#include <cstdint>

namespace zarn {
namespace sco {

// Observer of a scanner tunnel's hardware controller. Only its processing
// status type travels through this system: the flow logic's observers receive
// it and the POS link reports it under the names below.
class HWControllerObserverInterface
{
public:
    enum TunnelProcessingType : int32_t
    {
        RUNNING = 0,
        PAUSED = 1,
        PAUSING = 2,
        HALTED = 5
    };

    virtual ~HWControllerObserverInterface() {}
};

} // namespace sco
} // namespace zarn
