#pragma once

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace pay {

// The payment link's observer of the flow logic. With no pay-session filter
// yet, every report keeps its empty default.
class FlowLogicObserver : public FlowLogicObserverInterface
{
public:
    ~FlowLogicObserver() override;
};

} // namespace pay
} // namespace sco
} // namespace zarn
