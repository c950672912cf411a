#pragma once

#include "LibExitLogic/Source/ExitLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace attend {

// The attendant link's observer of the exit logic (Quobel model). With no
// connection to the server yet, every report keeps its empty default.
class ExitLogicObserver : public ExitLogicObserverInterface
{
public:
    ~ExitLogicObserver() override;
};

} // namespace attend
} // namespace sco
} // namespace zarn
