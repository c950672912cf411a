#pragma once

#include "LibExitLogic/Source/ExitLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// The flow logic's receiver of the exit logic's reports (Quobel model).
// Without a state machine every report keeps its empty default.
class ExitLogicObserver : public ExitLogicObserverInterface
{
public:
    ~ExitLogicObserver() override;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
