#pragma once

namespace zarn {
namespace sco {

// The fixed waits of start-up and supervision; tests shorten them.
struct LightCurtainTiming
{
    unsigned m_supervisionPeriodMs = 3000;
    unsigned m_answerPollMs = 10;
    unsigned m_answerPolls = 50;
    unsigned m_commandGapMs = 50;
    unsigned m_calibrateWaitMs = 1000;
    // A port closed for a port switch waits this long for its new port
    // before the supervision reopens the old one.
    unsigned m_portSwitchHoldOffMs = 3000;
};

} // namespace sco
} // namespace zarn
