#pragma once

#include "LibLightTower/Source/LightTowerObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

class MessageProxy;

// The POS link's observer of the light tower's buttons, on the tower's thread.
class LightTowerObserver : public LightTowerObserverInterface
{
public:
    explicit LightTowerObserver(MessageProxy& proxy) : m_proxy(proxy) {}
    ~LightTowerObserver() override;

    void notifyHWButtonPressed(HWButtonType button) override;

private:
    MessageProxy& m_proxy;
};

} // namespace pos
} // namespace sco
} // namespace zarn
