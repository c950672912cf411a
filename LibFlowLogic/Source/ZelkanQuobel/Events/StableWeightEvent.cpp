#include "LibFlowLogic/Source/ZelkanQuobel/Events/StableWeightEvent.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace flowLogic {

StableWeightEvent::~StableWeightEvent()
{
    if (!result)
    {
        return;
    }
    try
    {
        // Only the last holder of a re-sent weight gets here with the promise
        // unset; copies kept elsewhere share it.
        if (result.use_count() == 1)
        {
            SCO_LOG("StableWeightEvent", TRACE)
                << "StableWeightEvent Destructor: Set EventResult value for stable weight event (weight: " << weight
                << ", diff: " << diff << ", delayed: " << delayed << ")";
            result->set_value(true);
        }
    }
    catch (...)
    {
    }
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
