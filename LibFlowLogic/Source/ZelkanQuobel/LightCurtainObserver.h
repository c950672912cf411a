/*
 * Declares the adapter through which the flow logic's state machine receives light curtain
 * reports. It implements every callback of the curtain observer interface and holds only a
 * reference to the state machine, which therefore has to outlive the observer. The explicit
 * constructor keeps a state machine from converting into an observer implicitly.
 */
#pragma once

#include "LibLightCurtain/Source/LightCurtainObserverInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

class StateMachineInterface;

// The flow logic's receiver of the light curtains' reports (Quobel model).
class LightCurtainObserver : public LightCurtainObserverInterface
{
public:
    explicit LightCurtainObserver(StateMachineInterface& stateMachine);
    ~LightCurtainObserver() override;

    void notifyObjectEnter(int id) override;
    void notifyObjectLeave(int id, uint16_t msBlocked) override;
    void notifyObjectDetails(int id, uint16_t minPos, uint16_t height, uint16_t msBlocked, uint32_t minArea,
                             uint32_t maxArea) override;
    void notifyContourStored(int id, const std::string& fileName, const std::string& pictureFileName) override;
    void notifyArticleHeightInfo(int id, int height) override;
    void notifyRollingArticleDetected(int id) override;

private:
    StateMachineInterface& m_stateMachine;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
