#pragma once

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

// The POS link's observer of the flow logic. With no message proxy yet, no
// report reaches the POS: every report keeps its empty default.
class FlowLogicObserver : public FlowLogicObserverInterface
{
public:
    ~FlowLogicObserver() override;
};

} // namespace pos
} // namespace sco
} // namespace zarn
