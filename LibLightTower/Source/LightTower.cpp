/*
 * Builds the light-tower module from configuration. init reads the LIGHT_TOWER switch and, when it
 * is on, creates the controller, hands it to the control and status interfaces, passes on stored
 * observers and loads flash, blocking, colour-mode, bell and port settings. start and stop only
 * forward to the controller when one exists. The destructor detaches the controller from both
 * interfaces before freeing it.
 */
#include "LibLightTower/Source/LightTower.h"

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLightTower/Source/LightTowerController.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/TerminalDevice.h"

namespace zarn {
namespace sco {

namespace {
const int kDefaultFlashIntervalMs = 500;
} // namespace

// The control interface keeps a pointer to the signal configuration member, which is declared
// earlier and so already built.
LightTower::LightTower()
    : m_configurationInterface(nullptr), m_controlBoard(nullptr), m_controlInterface(&m_signalConfiguration)
{
}

LightTower::~LightTower()
{
    // Destruction must not throw, so any exception from logging or teardown is swallowed.
    try
    {
        SCO_LOG("LightTower", DEBUG) << "Destructor";
        // Nobody may reach the controller once it is gone.
        m_hardwareStatus.setLightTowerController(nullptr);
        // Waits for the request worker to finish what it holds before the controller is freed on
        // the next line.
        m_controlInterface.dropController();
        m_controller.reset();
    }
    catch (...)
    {
    }
}

const std::string& LightTower::name()
{
    // A function-local static, so the returned reference stays valid for the whole program.
    static const std::string moduleName("LightTower");
    return moduleName;
}

const std::string& LightTower::getName() const
{
    return name();
}

bool LightTower::init()
{
    ConfigurationInterface* config = m_configurationInterface;
    if (config == nullptr)
    {
        SCO_LOG("LightTower", ERROR) << "Unable to initialize LightTower. Configuration object is NULL";
        return false;
    }
    // The signal configuration is loaded even when the hardware is disabled, so configured colours
    // can still be looked up.
    m_signalConfiguration.init(config);
    const bool enabled = config->getValue(ConfigurationKey("EXTENDED_FUNCTION", "LIGHT_TOWER"), 0) > 0;
    SCO_LOG("LightTower", INFO) << "Initialize Light Tower. Hardware functionality enabled=" << enabled;
    if (!enabled)
    {
        // Disabled counts as success with no controller; the control interface then logs and drops
        // lamp, bell and port requests.
        return true;
    }
    if (m_controller)
    {
        return false; // initialised once per module
    }
    auto value = [config](const std::string& key, int fallback) {
        return config->getValue(ConfigurationKey("LIGHTTOWER", key), fallback);
    };
    m_controller.reset(new LightTowerController());
    // Observers added before init are handed over here; later ones go straight to the controller
    // in addLightTowerObserver.
    for (LightTowerObserverInterface* observer : m_observers)
    {
        m_controller->addLightTowerObserver(observer);
    }
    m_controlInterface.setLightTowerController(m_controller.get());
    m_hardwareStatus.setLightTowerController(m_controller.get());
    int flashInterval = value("FLASH_INTERVAL", kDefaultFlashIntervalMs);
    if (flashInterval <= 0)
    {
        // A zero interval would tick without pause on the shared I/O thread.
        SCO_LOG("LightTower", WARNING) << "FLASH_INTERVAL " << flashInterval << " is not above 0 ms, using "
                                       << kDefaultFlashIntervalMs;
        flashInterval = kDefaultFlashIntervalMs;
    }
    m_controller->setFlashInterval(flashInterval);
    m_controller->setBlockFlag(value("BLOCK_AT_FAILURE", 0) != 0);
    m_controller->setMultipleColorMode(value("MULTIPLE_COLOR_MODE", 0) != 0);
    const bool bellControl = value("BELL_CONTROL", 0) != 0;
    // Slot 0 is a default sound, so sound number i lands at index i; for NBR_OF_BELL_SOUNDS 2 the
    // keys starting with 1_BELL_ and 2_BELL_ are read and the vector holds three entries.
    std::vector<BellConfig> sounds(1);
    const int count = value("NBR_OF_BELL_SOUNDS", 0);
    for (int i = 1; i <= count; ++i)
    {
        const std::string n = std::to_string(i);
        BellConfig sound;
        sound.m_nbrOfRepeats = value(n + "_BELL_NBR_OF_REPEATS", 0);
        sound.m_offTime = std::chrono::milliseconds(value(n + "_BELL_OFF_TIME_MS", 0));
        sound.m_onTime = std::chrono::milliseconds(value(n + "_BELL_ON_TIME_MS", 0));
        sound.m_nbrOfCycles = value(n + "_BELL_NBR_OF_CYCLES", 0);
        sound.m_postIdleTime = std::chrono::milliseconds(value(n + "_BELL_POST_IDLE_TIME_MS", 0));
        sound.m_preIdleTime = std::chrono::milliseconds(value(n + "_BELL_PRE_IDLE_TIME_MS", 0));
        sounds.push_back(sound);
    }
    m_controller->setBellControlConfig(bellControl, sounds);
    std::string port = config->getValue(ConfigurationKey("LIGHTTOWER", "COMPORT"), std::string());
    const std::string typeText =
        config->getValue(ConfigurationKey("LIGHTTOWER", "HARDWARE_INTERFACE_TYPE"), std::string("LT_CB"));
    // Any text other than LT_CB or CB maps to 0.
    const int type = typeText == "LT_CB" ? LightTowerHardwareInterface::LIGHT_TOWER_CONTROL_BOARD
                                         : typeText == "CB" ? LightTowerHardwareInterface::CONTROL_BOARD : 0;
    // Only the tower's own board uses the port, so only then is the path checked; a refused port
    // is passed on cleared.
    if (type == LightTowerHardwareInterface::LIGHT_TOWER_CONTROL_BOARD && !isTerminalDevicePath(port))
    {
        SCO_LOG("LightTower", WARNING) << "LIGHTTOWER/COMPORT " << port << " is not a terminal device, not opened";
        port.clear();
    }
    return m_controller->init(static_cast<LightTowerHardwareInterface::LightTowerHardwareInterfaceType>(type),
                              m_controlBoard, port);
}

void LightTower::start()
{
    if (m_controller)
    {
        m_controller->start();
    }
}

void LightTower::stop()
{
    if (m_controller)
    {
        m_controller->stop();
        // The module's own observer list is kept, but the controller no longer calls them.
        m_controller->removeAllLightTowerObservers();
    }
    // A later init fails until setConfigurationInterface is called again.
    m_configurationInterface = nullptr;
}

void LightTower::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void LightTower::setControlBoardControlInterface(ControlBoardControlInterface* controlBoard)
{
    m_controlBoard = controlBoard;
}

LightTowerControlInterface* LightTower::getLightTowerControlInterface()
{
    return &m_controlInterface;
}

HardwareStatusInterface* LightTower::getHardwareStatusInterface()
{
    return &m_hardwareStatus;
}

void LightTower::addLightTowerObserver(LightTowerObserverInterface* observer)
{
    m_observers.push_back(observer);
    if (m_controller)
    {
        m_controller->addLightTowerObserver(observer);
    }
}

} // namespace sco
} // namespace zarn
