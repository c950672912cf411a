#pragma once

#include "LibLightTower/Source/LightTowerObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

// The POS link's observer of the light tower's buttons. With no message proxy
// yet, a pressed button reaches no POS: the report keeps its empty default.
class LightTowerObserver : public LightTowerObserverInterface
{
public:
    ~LightTowerObserver() override;
};

} // namespace pos
} // namespace sco
} // namespace zarn
