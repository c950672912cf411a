#pragma once

namespace zarn {
namespace sco {

// Reports of the light tower's push buttons, made on the tower's thread. Every
// report does nothing by default.
class LightTowerObserverInterface
{
public:
    enum HWButtonType : int
    {
        HW_BUTTON_1 = 1,
        HW_BUTTON_2 = 2
    };

    virtual ~LightTowerObserverInterface() {}

    virtual void notifyHWButtonPressed(HWButtonType /*button*/) {}
};

} // namespace sco
} // namespace zarn
