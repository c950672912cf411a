#pragma once

#include <boost/shared_ptr.hpp>

namespace zarn {
namespace sco {

class SecurityLevelHandlerFactory;

namespace flowLogic {

class FlowTimerService;

// What the flow logic takes from its surroundings besides the module
// interfaces. Empty members give the station's own: the process-wide I/O
// service and clock, and the handlers of the security levels.
struct FlowLogicEnvironment
{
    boost::shared_ptr<FlowTimerService> timers;
    boost::shared_ptr<SecurityLevelHandlerFactory> handlerFactory;
    // How long the held-weight sender waits for the machine per weight.
    unsigned delayedWeightWaitMs = 1000;
    // Bound of each wait of the shutdown for another thread.
    unsigned shutdownWaitMs = 5000;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
