/*
 * Turns light curtain reports into state machine calls. Enter and leave become lightCurtainEnter
 * and lightCurtainLeave. Details pass on only the smallest position and smallest area, as ints.
 * Contour, height and rolling-article reports are ignored, and no call passes on the curtain id or
 * the blocked time, so every curtain looks alike to the state machine.
 */
#include "LibFlowLogic/Source/ZelkanQuobel/LightCurtainObserver.h"

#include "LibFlowLogic/Source/ZelkanQuobel/StateMachineInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

LightCurtainObserver::LightCurtainObserver(StateMachineInterface& stateMachine) : m_stateMachine(stateMachine) {}

LightCurtainObserver::~LightCurtainObserver() {}

void LightCurtainObserver::notifyObjectEnter(int)
{
    m_stateMachine.lightCurtainEnter();
}

void LightCurtainObserver::notifyObjectLeave(int, uint16_t)
{
    m_stateMachine.lightCurtainLeave();
}

void LightCurtainObserver::notifyObjectDetails(int, uint16_t minPos, uint16_t, uint16_t, uint32_t minArea, uint32_t)
{
    m_stateMachine.lightCurtainDetails(static_cast<int>(minPos), static_cast<int>(minArea));
}

void LightCurtainObserver::notifyContourStored(int, const std::string&, const std::string&) {}

void LightCurtainObserver::notifyArticleHeightInfo(int, int) {}

void LightCurtainObserver::notifyRollingArticleDetected(int) {}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
