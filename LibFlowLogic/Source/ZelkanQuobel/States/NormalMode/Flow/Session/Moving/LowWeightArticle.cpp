/*
 * Called from PassingState at the curtain leave in low-weight mode, and from PassedState once a
 * pending low-weight article settles; it only adjusts machine counters and belt state and returns
 * nothing.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/States/NormalMode/Flow/Session/Moving/LowWeightArticle.h"

#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Source/ZelkanQuobel/States/StateLog.h"

namespace zarn {
namespace sco {
namespace flowLogic {
namespace moving {

void consumeLowWeightArticle(StateMachineImplementation::Machine& machine)
{
    machine.updateNbrOfAcceptedArticles(-1);
    machine.updateNbrOfLCEnterArticles(-1);
    machine.updateNbrOfLCLeaveArticles(-1);
    // Example: an allowance of 500 with a configured maximum of 200 leaves 300, so the mode stays
    // on; an allowance of 200 leaves 0 and the mode ends.
    int remaining = machine.getLowWeightMaxWeight() - machine.getLowWeightMaxWeightConfig();
    if (remaining <= 0)
    {
        machine.setLowWeightMode(false);
        STATE_LOG(TRACE) << "Disable LowWeight Mode since currentLowWeightMaxWeight <= 0";
        machine.setLowWeightMaxWeight(0);
        machine.cancelLowWeightBeltTimer();
        remaining = 0;
    }
    machine.setLowWeightMaxWeight(remaining);
    STATE_LOG(TRACE) << "Update LowWeightMaxWeight to " << remaining;
    STATE_LOG(TRACE) << "Stop entry belt";
    machine.stopEntry();
    machine.cancelLowWeightBeltTimer();
}

} // namespace moving
} // namespace flowLogic
} // namespace sco
} // namespace zarn
