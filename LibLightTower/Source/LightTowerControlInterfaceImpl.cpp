/*
 * Turns lamp, bell and output requests from two callers into controller calls on the worker of the
 * class's own I/O service. Each public setter checks for a controller, copies its arguments and
 * posts a request, so the caller returns at once. On the worker, per-caller maps keep each
 * caller's latest colour and bell request, and only a change in the highest result reaches the
 * controller. Serial-port changes and pattern lookups run directly on the caller's thread.
 * dropController and the destructor make sure no request still runs against a controller that is
 * going away.
 */
#include "LibLightTower/Source/LightTowerControlInterfaceImpl.h"

#include <future>

#include <boost/asio/post.hpp>

#include "LibLightTower/Source/LightTowerController.h"
#include "LibLightTower/Source/LightTowerSignalConfiguration.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/TerminalDevice.h"

namespace zarn {
namespace sco {

namespace {
const char* const COMPONENT = "LightTowerControlInterfaceImpl";
}

LightTowerControlInterfaceImpl::LightTowerControlInterfaceImpl(LightTowerSignalConfiguration* signalConfiguration)
    : IoServiceWorkClass("LightTowerControlInterfaceImpl", 1)
    , m_controller(nullptr)
    , m_signalConfiguration(signalConfiguration)
    , m_currentColorDefinition(LIGHT_OFF)
    , m_currentBellActivation(false)
    , m_currentBellSound(0)
{
}

LightTowerControlInterfaceImpl::~LightTowerControlInterfaceImpl()
{
    // The worker must be gone before the request maps are.
    {
        boost::lock_guard<boost::mutex> lock(m_restartMutex);
        m_stop = true;
        // Stopping the service ends the worker's run loop; requests still queued are not run.
        m_ioService->stop();
    }
    m_workerThread.join_all();
    m_controller = nullptr;
}

void LightTowerControlInterfaceImpl::setLightTowerController(LightTowerController* controller)
{
    m_controller = controller;
}

void LightTowerControlInterfaceImpl::sync()
{
    // Blocks until a marker posted behind all earlier requests has run, so everything queued
    // before the call is done.
    std::promise<void> done;
    boost::asio::post(*m_ioService, [&done] { done.set_value(); });
    done.get_future().wait();
}

void LightTowerControlInterfaceImpl::dropController()
{
    // The first sync lets queued requests still reach the controller; the second waits out any
    // request that read the pointer just before it was cleared, since the update methods copy it
    // into a local at their start.
    sync();
    m_controller = nullptr;
    sync();
}

template <class F>
void LightTowerControlInterfaceImpl::postRequest(F f)
{
    // Only std::exception is caught here, so a failing request is logged instead of leaving the
    // worker's run loop.
    boost::asio::post(*m_ioService, [this, f] {
        try
        {
            f();
        }
        catch (const std::exception& e)
        {
            SCO_LOG(COMPONENT, ERROR) << "Unexpected exception in light tower request: " << e.what();
        }
    });
}

void LightTowerControlInterfaceImpl::lightOn(const LightColorDefinitions_t& color, const LightTowerOperator_t& op)
{
    if (m_controller.load() == nullptr)
    {
        SCO_LOG(COMPONENT, WARNING) << "Unable to perform command. LightTower functionality is not active";
        return;
    }
    // Ignored rather than stored, so it never replaces the caller's earlier colour request.
    if (color == LIGHT_COLOR_NOT_AFFECTED)
    {
        SCO_LOG(COMPONENT, DEBUG) << "Do nothing since color definition is NOT_AFFECTED";
        return;
    }
    // Copies, because the parameters refer to the caller's objects and the request runs later.
    const LightColorDefinitions_t c = color;
    const LightTowerOperator_t o = op;
    postRequest([this, c, o] { updateCurrentColorDefinition(c, o); });
}

void LightTowerControlInterfaceImpl::lightOff(const LightTowerOperator_t& op)
{
    if (m_controller.load() == nullptr)
    {
        SCO_LOG(COMPONENT, WARNING) << "Unable to perform command. LightTower functionality is not active";
        return;
    }
    const LightTowerOperator_t o = op;
    // LIGHT_OFF is the lowest stored priority, so the other caller's colour still wins if it has
    // one.
    postRequest([this, o] { updateCurrentColorDefinition(LIGHT_OFF, o); });
}

void LightTowerControlInterfaceImpl::setOptionalOutput(bool on, const LightTowerOperator_t& op)
{
    if (m_controller.load() == nullptr)
    {
        SCO_LOG(COMPONENT, WARNING) << "Unable to perform command. LightTower functionality is not active";
        return;
    }
    const LightTowerOperator_t o = op;
    // The caller is not used further on; the latest output request of either caller wins.
    postRequest([this, on, o] { updateOptionalOutput(on, o); });
}

void LightTowerControlInterfaceImpl::setBell(bool active, const LightTowerOperator_t& op, unsigned int sound)
{
    SCO_LOG(COMPONENT, TRACE) << "setBell active: " << active << ", sound no: " << sound;
    if (m_controller.load() == nullptr)
    {
        SCO_LOG(COMPONENT, WARNING) << "Unable to perform command. LightTower functionality is not active";
        return;
    }
    const LightTowerOperator_t o = op;
    postRequest([this, active, o, sound] { updateBell(active, o, sound); });
}

bool LightTowerControlInterfaceImpl::setSerialPort(const std::string& port)
{
    // Read once, so the null check and the call use the same controller; unlike lamp requests this
    // runs on the caller's thread and waits for the result.
    LightTowerController* controller = m_controller;
    if (controller == nullptr)
    {
        SCO_LOG(COMPONENT, WARNING) << "Unable to perform command. LightTower functionality is not active";
        return false;
    }
    if (!isTerminalDevicePath(port))
    {
        SCO_LOG(COMPONENT, WARNING) << "Serial port refused: not a terminal device";
        return false;
    }
    SCO_LOG(COMPONENT, TRACE) << "Set serial port: " << port;
    return controller->setNewSerialPort(port);
}

LightTowerControlInterface::LightColorDefinitions_t
LightTowerControlInterfaceImpl::getConfiguredColor(SignallingEvent_t& event)
{
    // Lookups need only the signal configuration, not a controller.
    if (m_signalConfiguration == nullptr)
    {
        SCO_LOG(COMPONENT, WARNING) << "Unable to perform command. LightTower configuration is not initialized";
        return LIGHT_COLOR_NOT_AFFECTED;
    }
    return m_signalConfiguration->getConfiguredColor(event);
}

int LightTowerControlInterfaceImpl::getConfiguredOptionalSignal(SignallingEvent_t& event)
{
    if (m_signalConfiguration == nullptr)
    {
        SCO_LOG(COMPONENT, WARNING) << "Unable to perform command. LightTower configuration is not initialized";
        return 0;
    }
    return m_signalConfiguration->getConfiguredOptionalSignal(event);
}

void LightTowerControlInterfaceImpl::updateCurrentColorDefinition(LightColorDefinitions_t color,
                                                                  LightTowerOperator_t op)
{
    LightTowerController* controller = m_controller;
    if (controller == nullptr)
    {
        return;
    }
    // Example: SCO holds LIGHT_COLOR_RED (6) and POS sets LIGHT_COLOR_GREEN (2); the highest stays
    // 6 and nothing is sent. When SCO then sends lightOff, the highest becomes 2 and the
    // controller turns green on steady.
    m_colorRequests[op] = color;
    int highest = LIGHT_OFF;
    for (const auto& request : m_colorRequests)
    {
        highest = std::max<int>(highest, request.second);
    }
    SCO_LOG(COMPONENT, INFO) << "Highest ColorDef="
                             << LightTowerSignalConfiguration::colorEnum2Str(
                                    static_cast<LightColorDefinitions_t>(highest))
                             << " current ColorDef="
                             << LightTowerSignalConfiguration::colorEnum2Str(m_currentColorDefinition);
    // The current definition starts as LIGHT_OFF, so a first lightOff sends nothing.
    if (highest == m_currentColorDefinition)
    {
        return;
    }
    switch (highest)
    {
    case LIGHT_OFF: controller->lightOff(); break;
    case LIGHT_COLOR_GREEN: controller->lightOn(COLOR_GREEN, false); break;
    case LIGHT_COLOR_GREEN_FLASH: controller->lightOn(COLOR_GREEN, true); break;
    case LIGHT_COLOR_YELLOW: controller->lightOn(COLOR_YELLOW, false); break;
    case LIGHT_COLOR_YELLOW_FLASH: controller->lightOn(COLOR_YELLOW, true); break;
    case LIGHT_COLOR_RED: controller->lightOn(COLOR_RED, false); break;
    case LIGHT_COLOR_RED_FLASH: controller->lightOn(COLOR_RED, true); break;
    default:
        SCO_LOG(COMPONENT, WARNING) << "Unknown color definition: " << highest;
        // The current definition is left unchanged for an unknown value.
        return;
    }
    m_currentColorDefinition = static_cast<LightColorDefinitions_t>(highest);
}

void LightTowerControlInterfaceImpl::updateBell(bool active, LightTowerOperator_t op, unsigned sound)
{
    LightTowerController* controller = m_controller;
    if (controller == nullptr)
    {
        return;
    }
    SCO_LOG(COMPONENT, TRACE) << "UpdateBell active: " << active << ", sound no:" << sound
                              << ". LightTowerOperator: " << static_cast<int>(op);
    m_bellRequests[op] = BellActivationInfo_t{active, sound};
    bool anyActive = false;
    unsigned maxSound = 0;
    // Sounds of inactive requests are ignored: SCO active with sound 2 and POS active with 5 give
    // setBell(true, 5); when POS turns off, setBell(true, 2) follows, and with both off
    // setBell(false, 0).
    for (const auto& request : m_bellRequests)
    {
        if (request.second.active)
        {
            anyActive = true;
            maxSound = std::max(maxSound, request.second.sound);
        }
    }
    SCO_LOG(COMPONENT, INFO) << "Highest BellActivation=" << anyActive
                             << " current BellActivation=" << m_currentBellActivation << ", BellSound=" << maxSound;
    // The state starts inactive with sound 0, so a first inactive request sends nothing.
    if (anyActive == m_currentBellActivation && maxSound == m_currentBellSound)
    {
        return;
    }
    m_currentBellActivation = anyActive;
    m_currentBellSound = maxSound;
    controller->setBell(anyActive, maxSound);
}

void LightTowerControlInterfaceImpl::updateOptionalOutput(bool on, LightTowerOperator_t)
{
    LightTowerController* controller = m_controller;
    if (controller != nullptr)
    {
        controller->setOptionalOutput(on);
    }
}

} // namespace sco
} // namespace zarn
