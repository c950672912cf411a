#pragma once

#include "LibControlBoard/Source/ControlBoardObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

class MessageProxy;

// The POS link's observer of the control board (Quobel model), kept for the
// photo-sensor status.
class SensorObserver : public ControlBoardObserverInterface
{
public:
    explicit SensorObserver(MessageProxy& proxy) : m_proxy(proxy) {}
    ~SensorObserver() override;

    void notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                           const ControlBoardTypes::SensorStateType& state) override;

private:
    MessageProxy& m_proxy;
};

} // namespace pos
} // namespace sco
} // namespace zarn
