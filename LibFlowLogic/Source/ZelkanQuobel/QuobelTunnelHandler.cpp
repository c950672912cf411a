#include "LibFlowLogic/Source/ZelkanQuobel/QuobelTunnelHandler.h"

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibExitLogic/Source/ExitLogicControlInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "QuobelTunnelHandler";
}

QuobelTunnelHandler::QuobelTunnelHandler(ControlBoardControlInterface* controlBoard,
                                         ExitLogicControlInterface* exitLogic,
                                         WeightLogicControlInterface* weightLogic)
    : m_controlBoard(controlBoard)
    , m_exitLogic(exitLogic)
    , m_weightLogic(weightLogic)
    , m_stateMachine(nullptr)
    , m_ufoThresholdHeight(0)
    , m_ufoThresholdArea(0)
    , m_stableWindowSamples(10)
    , m_state(IDLE)
{
}

QuobelTunnelHandler::~QuobelTunnelHandler()
{
    stop();
}

bool QuobelTunnelHandler::init(ConfigurationInterface* configuration, flowLogic::StateMachineInterface* stateMachine)
{
    if (configuration == nullptr || stateMachine == nullptr)
    {
        return false;
    }
    SCO_LOG(kComponent, TRACE) << "QuobelTunnelHandler init";
    m_stateMachine = stateMachine;
    m_ufoThresholdHeight = configuration->getValue(ConfigurationKey("FLOW", "UFO_THRESHOLD_HEIGHT_MM"), 0);
    m_ufoThresholdArea = configuration->getValue(ConfigurationKey("FLOW", "UFO_THRESHOLD_AREA_MM_SCANS"), 0);
    return true;
}

void QuobelTunnelHandler::stop()
{
    m_stateMachine = nullptr;
}

void QuobelTunnelHandler::notifyHandleArticle(int, int) {}

void QuobelTunnelHandler::runEntry() {}

void QuobelTunnelHandler::stopEntry() {}

void QuobelTunnelHandler::runExit()
{
    if (m_exitLogic != nullptr)
    {
        m_exitLogic->run();
    }
}

bool QuobelTunnelHandler::requestInfeedStart(int)
{
    return false;
}

bool QuobelTunnelHandler::checkStableWeight(int, bool&)
{
    return true;
}

void QuobelTunnelHandler::notifyChangingWeight(int) {}

void QuobelTunnelHandler::lightCurtainEnter()
{
    SCO_LOG(kComponent, TRACE) << "Received LightCurtain enter trigger.";
}

void QuobelTunnelHandler::lightCurtainLeave()
{
    SCO_LOG(kComponent, TRACE) << "Received LightCurtain leave trigger.";
}

void QuobelTunnelHandler::lightCurtainDetails(int, int) {}

void QuobelTunnelHandler::notifyArticleScanned() {}

bool QuobelTunnelHandler::isIdle()
{
    return m_state == IDLE;
}

int QuobelTunnelHandler::getArticlesToPushCounter()
{
    return 0;
}

} // namespace sco
} // namespace zarn
