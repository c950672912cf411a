#pragma once

#include "LibControlBoard/Source/ControlBoardObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

// The POS link's observer of the control board (Quobel model), kept for the
// photo-sensor status. With no message proxy yet, every report keeps its empty
// default.
class SensorObserver : public ControlBoardObserverInterface
{
public:
    ~SensorObserver() override;
};

} // namespace pos
} // namespace sco
} // namespace zarn
