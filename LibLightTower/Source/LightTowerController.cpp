/*
 * Drives a light tower's three lamps and its bell output through a hardware interface that a
 * factory picks by type in init. Public requests post work to a strand, so after construction the
 * lamp state, the flash timer and the bell state machine change only there. init must come before
 * start, and start is what lets flashing begin. One timer toggles every flashing lamp on each
 * tick. The bell moves through pre-idle, on/off repeats and post-idle, cycle by cycle, as the
 * selected BellConfig says; stop switches the outputs off and waits for pending timer handlers.
 */
#include "LibLightTower/Source/LightTowerController.h"

#include <future>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>

#include "LibLightTower/Source/HardwareInterfaceControlBoard/HardwareInterfaceControlBoard.h"
#include "LibLightTower/Source/HardwareInterfaceLightTowerControlBoard/HardwareInterfaceLightTowerControlBoard.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/IoService.h"

namespace zarn {
namespace sco {

namespace {
typedef LightTowerHardwareInterface H;
typedef LightTowerControlInterface L;

// The tower board gets the shared strand, the control board takes none, and any other type yields
// null, which init reports as an error.
std::shared_ptr<LightTowerHardwareInterface> createHardware(int type,
                                                            std::shared_ptr<LightTowerController::Strand> strand)
{
    if (type == H::LIGHT_TOWER_CONTROL_BOARD)
    {
        return std::make_shared<HardwareInterfaceLightTowerControlBoard>(strand);
    }
    if (type == H::CONTROL_BOARD)
    {
        return std::make_shared<HardwareInterfaceControlBoard>();
    }
    return nullptr;
}
} // namespace

// An empty factory falls back to createHardware. Flashing defaults to a 500 ms interval, all bell
// and lamp state starts idle, and m_currentColor starts at the zero colour value.
LightTowerController::LightTowerController(const HardwareFactory& factory)
    : m_factory(factory ? factory : HardwareFactory(createHardware))
    , m_strand(std::make_shared<Strand>(IoService::getInstance()->getIoService().get_executor()))
    , m_flashTimer(IoService::getInstance()->getIoService())
    , m_bellTimer(IoService::getInstance()->getIoService())
    , m_flashInterval(500)
    , m_flashPhase(false)
    , m_flashArmed(false)
    , m_flashStarted(false)
    , m_bellControl(false)
    , m_currentBellSound(0)
    , m_nextBellSound(0)
    , m_bellState(BELL_STATE_IDLE)
    , m_cyclesLeft(0)
    , m_repeatsLeft(0)
    , m_ringing(false)
    , m_stopRequested(false)
    , m_blockFlag(false)
    , m_multipleColorMode(false)
    , m_currentColor(static_cast<ColorType_t>(0))
    , m_stopped(false)
{
    // Only these three colours have lamps; doLightOn ignores any other colour except to record it
    // as current.
    m_lamps[L::COLOR_GREEN] = LampInfoType{false, H::GREEN_ON, H::GREEN_OFF};
    m_lamps[L::COLOR_YELLOW] = LampInfoType{false, H::YELLOW_ON, H::YELLOW_OFF};
    m_lamps[L::COLOR_RED] = LampInfoType{false, H::RED_ON, H::RED_OFF};
}

LightTowerController::~LightTowerController()
{
    // Exceptions are swallowed because a destructor must not throw; stop runs before the reset so
    // no timer handler touches the object during teardown.
    try
    {
        stop();
        m_hardwareInterface.reset();
    }
    catch (...)
    {
    }
}

bool LightTowerController::init(LightTowerHardwareInterface::LightTowerHardwareInterfaceType type,
                                ControlBoardControlInterface* controlBoard, const std::string& port)
{
    // Null covers any type the factory does not know, such as a value other than 1 or 2 with the
    // default factory.
    std::shared_ptr<LightTowerHardwareInterface> hardware = m_factory(type, m_strand);
    if (!hardware)
    {
        SCO_LOG("LightTower", ERROR) << "Unknown Hardware Interface Type: " << static_cast<int>(type);
        return false;
    }
    // Set on the strand: a module may already ask for a light from another thread.
    runOnStrand(*m_strand, [this, &hardware] { m_hardwareInterface = hardware; });
    hardware->setControlBoardControlInterface(controlBoard);
    hardware->setNotifierFunction(
        [this](LightTowerObserverInterface::HWButtonType button) { notifyObservers(button); });
    hardware->init(port);
    // Outputs are switched off once the hardware is initialised, so the tower starts dark before
    // start.
    allLightsOff();
    return true;
}

bool LightTowerController::start()
{
    if (!m_hardwareInterface)
    {
        return false;
    }
    // Lamps asked to flash before start only begin flashing here, since armFlashWhileFlashing does
    // nothing until m_flashStarted is set.
    m_hardwareInterface->start();
    runOnStrand(*m_strand, [this] {
        m_flashStarted = true;
        armFlashWhileFlashing();
    });
    return true;
}

void LightTowerController::stop()
{
    if (!m_hardwareInterface)
    {
        return;
    }
    runOnStrand(*m_strand, [this] {
        // Repeated stop calls, including the one from the destructor, do nothing after the first.
        if (m_stopped)
        {
            return;
        }
        doAllLightsOff();
        m_hardwareInterface->stop();
        m_stopped = true;
        try
        {
            // A cancelled wait still runs its handler, with operation_aborted; both handlers also
            // return early on m_stopped.
            m_flashTimer.cancel();
            m_bellTimer.cancel();
        }
        catch (const std::exception& e)
        {
            SCO_LOG("LightTower", ERROR) << "Unexpected exception caught in LightTowerController stop " << e.what();
        }
    });
    m_pending.waitForNone();
}

void LightTowerController::send(Command command)
{
    // Every output passes through here, so commands before init or after stop are dropped
    // silently.
    if (m_hardwareInterface && !m_stopped)
    {
        m_hardwareInterface->sendCommandBuffered(command);
    }
}

void LightTowerController::lightOn(ColorType_t color, bool flash)
{
    runOnStrand(*m_strand, [this, color, flash] { doLightOn(color, flash); });
}

void LightTowerController::lightOff()
{
    runOnStrand(*m_strand, [this] { doLightOff(); });
}

void LightTowerController::allLightsOff()
{
    runOnStrand(*m_strand, [this] { doAllLightsOff(); });
}

void LightTowerController::setOptionalOutput(bool on)
{
    // The optional output sends the bell's own on/off commands but skips the bell's timing state
    // machine.
    runOnStrand(*m_strand, [this, on] { send(on ? H::BELL_ON : H::BELL_OFF); });
}

void LightTowerController::setBell(bool active, unsigned sound)
{
    runOnStrand(*m_strand, [this, active, sound] { doSetBell(active, sound); });
}

void LightTowerController::doLightOn(ColorType_t color, bool flash)
{
    // In single-colour mode a different colour first switches every lamp off and stops its
    // flashing. Asking again for the same colour leaves the other lamps alone, and multiple-colour
    // mode never clears them.
    if (!m_multipleColorMode && color != m_currentColor)
    {
        for (auto& lamp : m_lamps)
        {
            lamp.second.flashing = false;
            send(lamp.second.offCommand);
        }
    }
    const auto lamp = m_lamps.find(color);
    if (lamp != m_lamps.end())
    {
        lamp->second.flashing = flash;
        // A flashing lamp is not switched on here; the flash tick does that, so until the first
        // tick the lamp keeps its last output.
        if (!flash)
        {
            send(lamp->second.onCommand);
        }
        else
        {
            armFlashWhileFlashing();
        }
    }
    m_currentColor = color;
}

void LightTowerController::doLightOff()
{
    for (auto& lamp : m_lamps)
    {
        lamp.second.flashing = false;
        send(lamp.second.offCommand);
    }
}

void LightTowerController::doAllLightsOff()
{
    if (m_hardwareInterface && !m_stopped)
    {
        // Unlike doLightOff, this also covers the bell output and sends all four commands together
        // through the direct path.
        m_hardwareInterface->sendCommandDirect({H::GREEN_OFF, H::YELLOW_OFF, H::RED_OFF, H::BELL_OFF});
    }
}

void LightTowerController::armFlash()
{
    if (m_stopped)
    {
        return;
    }
    // Set before the wait so armFlashWhileFlashing cannot start a second tick chain; flashHandler
    // clears it whether the tick runs or is cancelled.
    m_flashArmed = true;
    m_flashTimer.expires_after(m_flashInterval);
    m_pending.started();
    m_flashTimer.async_wait(boost::asio::bind_executor(*m_strand, [this](const boost::system::error_code& e) {
        flashHandler(e);
        m_pending.finished();
    }));
}

// A flash starts with the lamps on, one interval after the first lamp began to flash.
void LightTowerController::armFlashWhileFlashing()
{
    if (!m_flashStarted || m_flashArmed || m_stopped)
    {
        return;
    }
    for (const auto& lamp : m_lamps)
    {
        if (lamp.second.flashing)
        {
            m_flashPhase = false;
            armFlash();
            return;
        }
    }
}

void LightTowerController::flashHandler(const boost::system::error_code& error)
{
    // Cleared first so a later lamp request can arm a new tick, even after an aborted wait.
    m_flashArmed = false;
    if (error == boost::asio::error::operation_aborted || m_stopped)
    {
        SCO_LOG("LightTower", TRACE) << "flash timer aborted";
        return;
    }
    // Example: phase false flips to true and flashing lamps get onCommand, the next tick sends
    // offCommand, so a 500 ms interval gives one on-off period per second.
    m_flashPhase = !m_flashPhase;
    bool flashing = false;
    for (auto& lamp : m_lamps)
    {
        if (lamp.second.flashing)
        {
            flashing = true;
            send(m_flashPhase ? lamp.second.onCommand : lamp.second.offCommand);
        }
    }
    // Nothing flashes any more: no tick until a lamp flashes again.
    if (flashing)
    {
        armFlash();
    }
}

const BellConfig& LightTowerController::cfg() const
{
    // Any index without a configuration, including every index while m_bellConfigs is empty, falls
    // back to a default-constructed BellConfig.
    static const BellConfig continuous;
    return m_currentBellSound < m_bellConfigs.size() ? m_bellConfigs[m_currentBellSound] : continuous;
}

void LightTowerController::doSetBell(bool active, unsigned sound)
{
    if (!m_bellControl || m_stopped)
    {
        return;
    }
    // Same sound while ringing changes nothing. A different sound stops the current ring, and
    // finishBell then starts m_nextBellSound.
    if (active && m_ringing)
    {
        if (sound != m_currentBellSound)
        {
            SCO_LOG("LightTower", TRACE) << "Request to stop and start bell with another sound since it is ringing";
            m_nextBellSound = sound;
            stopBell();
        }
    }
    else if (active)
    {
        SCO_LOG("LightTower", TRACE) << "Request to start bell since it is NOT ringing";
        setBellSound(sound);
        startBell();
    }
    else if (m_ringing)
    {
        SCO_LOG("LightTower", TRACE) << "Request to stop bell since it is ringing";
        // With next equal to current, finishBell ends the ring without restarting it.
        m_nextBellSound = m_currentBellSound;
        stopBell();
    }
}

void LightTowerController::setBellSound(unsigned sound)
{
    // An out-of-range index keeps the previous sound, so asking for sound 5 with three
    // configurations rings the previous one.
    if (sound < m_bellConfigs.size())
    {
        m_currentBellSound = sound;
        SCO_LOG("LightTower", INFO) << "Bell sound set to No. " << sound;
    }
    else
    {
        SCO_LOG("LightTower", WARNING) << "Bell sound (" << sound << ") doesn't exists, using the previous ("
                                       << m_currentBellSound << ")";
    }
}

void LightTowerController::startBell()
{
    SCO_LOG("LightTower", TRACE) << "Bell start";
    const BellConfig& c = cfg();
    m_ringing = true;
    m_stopRequested = false;
    // Counters restart on every start. Example: 2 repeats and 1 cycle give pre-idle, two on/off
    // pairs, then the end; with 2 cycles, a post-idle and two more pairs follow.
    m_cyclesLeft = c.m_nbrOfCycles;
    m_nextBellSound = m_currentBellSound;
    m_repeatsLeft = c.m_nbrOfRepeats;
    // An on time under 1 ms means a continuous ring: the output stays on with no timer until
    // stopBell.
    if (c.m_onTime < std::chrono::milliseconds(1))
    {
        SCO_LOG("LightTower", TRACE) << "Bell: ON";
        send(H::BELL_ON);
        m_bellState = BELL_STATE_ON;
        return;
    }
    send(H::BELL_OFF);
    m_bellState = BELL_STATE_PRE_IDLE;
    const long long p = std::chrono::duration_cast<std::chrono::milliseconds>(c.m_preIdleTime).count();
    if (c.m_nbrOfCycles <= 0)
    {
        SCO_LOG("LightTower", TRACE) << "Bell: Pre Idle for " << p << " ms. Cycle repeats left: inifinity";
    }
    else
    {
        SCO_LOG("LightTower", TRACE) << "Bell: Pre Idle for " << p << " ms. Cycle repeats left: " << m_cyclesLeft;
    }
    armBell(c.m_preIdleTime, BELL_STATE_PRE_IDLE);
}

void LightTowerController::stopBell()
{
    SCO_LOG("LightTower", TRACE) << "Bell stop";
    // During an on or off period the timer keeps running, so the beep completes and the next off
    // or idle expiry sees m_stopRequested. Idle waits are cancelled, and the aborted handler calls
    // finishBell.
    if (m_bellState != BELL_STATE_ON && m_bellState != BELL_STATE_OFF)
    {
        m_bellTimer.cancel();
    }
    m_stopRequested = true;
    // A continuous ring has no timer to end it, so it ends here and switches to a pending sound at
    // once.
    if (cfg().m_onTime < std::chrono::milliseconds(1))
    {
        send(H::BELL_OFF);
        m_ringing = false;
        if (m_nextBellSound != m_currentBellSound)
        {
            setBellSound(m_nextBellSound);
            startBell();
        }
    }
}

void LightTowerController::armBell(std::chrono::microseconds time, BellState_t state)
{
    if (m_stopped)
    {
        return;
    }
    m_bellTimer.expires_after(time);
    m_pending.started();
    m_bellTimer.async_wait(boost::asio::bind_executor(*m_strand, [this, state](const boost::system::error_code& e) {
        bellTimerHandler(e, state);
        m_pending.finished();
    }));
}

void LightTowerController::finishBell()
{
    m_ringing = false;
    if (m_nextBellSound != m_currentBellSound)
    {
        setBellSound(m_nextBellSound);
        startBell();
    }
}

void LightTowerController::bellTimerHandler(const boost::system::error_code& error, BellState_t state)
{
    if (m_stopped)
    {
        return;
    }
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG("LightTower", TRACE) << "Bell timer aborted";
        finishBell();
        return;
    }
    const BellConfig& c = cfg();
    auto ms = [](std::chrono::microseconds t) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(t).count());
    };
    switch (state)
    {
    case BELL_STATE_ON:
        send(H::BELL_OFF);
        m_bellState = BELL_STATE_OFF;
        if (c.m_nbrOfRepeats <= 0)
        {
            SCO_LOG("LightTower", TRACE) << "Bell: OFF for " << ms(c.m_offTime) << " ms. Repeats left: inifinity";
        }
        else
        {
            SCO_LOG("LightTower", TRACE) << "Bell: OFF for " << ms(c.m_offTime)
                                         << " ms. Repeats left: " << m_repeatsLeft;
        }
        armBell(c.m_offTime, BELL_STATE_OFF);
        return;
    case BELL_STATE_PRE_IDLE:
    case BELL_STATE_OFF:
    case BELL_STATE_POST_IDLE:
        // The stop request is checked only when an off or idle period ends, never in the middle of
        // a beep.
        if (m_stopRequested)
        {
            SCO_LOG("LightTower", TRACE) << "Bell cycle interrupted";
            finishBell();
            return;
        }
        // Zero or negative repeats ring forever. From m_repeatsLeft 2, the drops to 1 and 0 ring,
        // and the drop to -1 leaves the repeat loop.
        if (c.m_nbrOfRepeats <= 0 || --m_repeatsLeft >= 0)
        {
            send(H::BELL_ON);
            m_bellState = BELL_STATE_ON;
            if (c.m_nbrOfRepeats <= 0)
            {
                SCO_LOG("LightTower", TRACE) << "Bell: ON for " << ms(c.m_onTime) << " ms. Repeats left: inifinity";
            }
            else
            {
                SCO_LOG("LightTower", TRACE) << "Bell: ON for " << ms(c.m_onTime)
                                             << " ms. Repeats left: " << m_repeatsLeft;
            }
            armBell(c.m_onTime, BELL_STATE_ON);
            return;
        }
        // Cycles work the same way but test > 0: from m_cyclesLeft 2, one post-idle follows, and
        // the drop to 0 ends the ring.
        if (c.m_nbrOfCycles <= 0 || --m_cyclesLeft > 0)
        {
            m_bellState = BELL_STATE_POST_IDLE;
            m_repeatsLeft = c.m_nbrOfRepeats;
            if (c.m_nbrOfCycles <= 0)
            {
                SCO_LOG("LightTower", TRACE) << "Bell: Post Idle for " << ms(c.m_postIdleTime)
                                             << " ms. Cycle Repeats left: infinity";
            }
            else
            {
                SCO_LOG("LightTower", TRACE) << "Bell: Post Idle for " << ms(c.m_postIdleTime)
                                             << " ms. Cycle Repeats left: " << m_cyclesLeft;
            }
            armBell(c.m_postIdleTime, BELL_STATE_POST_IDLE);
            return;
        }
        SCO_LOG("LightTower", TRACE) << "Bell cycles finished";
        m_bellState = BELL_STATE_IDLE;
        m_ringing = false;
        return;
    default:
        return;
    }
}

void LightTowerController::setFlashInterval(int ms)
{
    runOnStrand(*m_strand, [this, ms] { m_flashInterval = std::chrono::milliseconds(ms); });
}

void LightTowerController::setMultipleColorMode(bool on)
{
    runOnStrand(*m_strand, [this, on] { m_multipleColorMode = on; });
}

void LightTowerController::setBlockFlag(bool block)
{
    // Atomic and set without the strand; the hardware status poller reads it through getBlockFlag.
    m_blockFlag = block;
}

bool LightTowerController::getBlockFlag() const
{
    return m_blockFlag;
}

void LightTowerController::setBellControlConfig(bool bellControl, std::vector<BellConfig>& sounds)
{
    // The lambda reads copy by reference, so it must run before this function returns.
    std::vector<BellConfig> copy = sounds;
    runOnStrand(*m_strand, [this, bellControl, &copy] {
        m_bellControl = bellControl;
        m_bellConfigs = copy;
    });
}

void LightTowerController::addLightTowerObserver(LightTowerObserverInterface* observer)
{
    std::lock_guard<std::mutex> lock(m_observerMutex);
    m_observers.push_back(observer);
}

void LightTowerController::removeAllLightTowerObservers()
{
    std::lock_guard<std::mutex> lock(m_observerMutex);
    m_observers.clear();
}

void LightTowerController::notifyObservers(LightTowerObserverInterface::HWButtonType button)
{
    // Observers are copied under the lock and called outside it, so a callback may add or clear
    // observers without deadlock; an observer cleared meanwhile still gets this notification.
    std::vector<LightTowerObserverInterface*> observers;
    {
        std::lock_guard<std::mutex> lock(m_observerMutex);
        observers = m_observers;
    }
    for (LightTowerObserverInterface* observer : observers)
    {
        observer->notifyHWButtonPressed(button);
    }
}

bool LightTowerController::setNewSerialPort(const std::string& port)
{
    // False while init has not set a hardware interface.
    return m_hardwareInterface && m_hardwareInterface->setNewSerialPort(port);
}

bool LightTowerController::getHardwareStatusOk(std::string& text)
{
    if (!m_hardwareInterface)
    {
        text = "No hardware interface";
        return false;
    }
    return m_hardwareInterface->isHardwareStatusOk(text);
}

} // namespace sco
} // namespace zarn
