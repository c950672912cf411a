#pragma once

#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace attend {

// The attendant link's observer of the flow logic. With no connection to the
// server yet, it passes nothing on: every report keeps its empty default.
class FlowLogicObserverImpl : public FlowLogicObserverInterface
{
public:
    ~FlowLogicObserverImpl() override;
};

} // namespace attend
} // namespace sco
} // namespace zarn
