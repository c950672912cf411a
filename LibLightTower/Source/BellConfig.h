#pragma once

#include <chrono>
#include <cstdint>

namespace zarn {
namespace sco {

// One bell sound: pre-idle, then cycles of rings (on, off) with a post-idle
// pause between cycles. Zero or fewer repeats or cycles: endless; an on time
// below 1 ms: a continuous ring.
class BellConfig
{
public:
    virtual ~BellConfig() {}

    std::chrono::microseconds m_preIdleTime{0};
    std::chrono::microseconds m_postIdleTime{0};
    int32_t m_nbrOfCycles = 0;
    std::chrono::microseconds m_onTime{0};
    std::chrono::microseconds m_offTime{0};
    int32_t m_nbrOfRepeats = 0;
};

enum BellState_t : int
{
    BELL_STATE_IDLE = 0,
    BELL_STATE_PRE_IDLE = 1,
    BELL_STATE_ON = 2,
    BELL_STATE_OFF = 3,
    BELL_STATE_POST_IDLE = 4
};

} // namespace sco
} // namespace zarn
