#pragma once

#include "LibExitLogic/Source/ExitLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

// The POS link's observer of the exit logic (Quobel model). With no message
// proxy yet, every report keeps its empty default.
class ExitLogicObserver : public ExitLogicObserverInterface
{
public:
    ~ExitLogicObserver() override;
};

} // namespace pos
} // namespace sco
} // namespace zarn
