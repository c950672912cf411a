/*
 * Builds and runs the scale module from the SCALE configuration section. init reads the scale
 * count, fills one settings record per scale from keys prefixed with the scale's number, and
 * creates and initialises one ScaleController for each. It then hands the controller list to the
 * command interface. The hardware status part reads the container's own list through a pointer.
 * Observers are kept here and copied into every controller, so observers added before or after
 * init all reach every scale. The configuration interface must be set before init; start and stop
 * run over the controllers in configuration order.
 */
#include "LibScale/Source/ScaleContainer.h"

#include <boost/filesystem.hpp>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibConfiguration/Source/ConfigurationKey.h"
#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/ScaleController.h"
#include "LibScale/Test/SystemTest/ScaleTestInterfaceImpl.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "Scale";

// A table file is named by its plain file name inside the configuration folder.
std::string tableFilePath(const std::string& directory, const std::string& name, int number)
{
    if (name.empty())
    {
        return std::string();
    }
    if (name.find('/') != std::string::npos || name == "." || name == "..")
    {
        SCO_LOG(Component, ERROR) << "Ignoring " << number << "_CSKW_TABLE_FILE, not a file name: " << name;
        return std::string();
    }
    return (boost::filesystem::path(directory) / name).string();
}
} // namespace

ScaleContainer::ScaleContainer(bool testMode)
    : m_testMode(testMode)
    , m_numberOfScales(0)
    , m_controlScaleCount(0)
    , m_certScaleCount(0)
    , m_configurationInterface(nullptr)
    , m_hardwareStatus(&m_scaleControllers)
{
    SCO_LOG(Component, DEBUG) << "Constructor";
    // Only test mode owns a test hook, so getScaleTestInterface answers null otherwise.
    if (m_testMode)
    {
        SCO_LOG(Component, INFO) << "Scale is put in Test mode";
        m_scaleTestInterface.reset(new test::ScaleTestInterfaceImpl());
    }
}

ScaleContainer::~ScaleContainer()
{
    try
    {
        SCO_LOG(Component, DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

// A function-local static, so every caller gets a reference to the same string.
const std::string& ScaleContainer::name()
{
    static const std::string moduleName("Scale");
    return moduleName;
}

const std::string& ScaleContainer::getName() const
{
    return name();
}

// Answers false only when no configuration interface was set. A scale whose driver fails to
// initialise is logged but still kept and started. A scale count of zero or less creates no
// controller and still answers true.
bool ScaleContainer::init()
{
    if (!m_configurationInterface)
    {
        return false;
    }
    ConfigurationInterface& config = *m_configurationInterface;
    // The table files lie beside the configuration, in the folder it was read from.
    std::string folder = config.getConfigDirectory();
    if (folder.empty())
    {
        // Fallback folder when the configuration does not report where it was read from.
        folder = "../cfg/";
    }
    m_numberOfScales = config.getValue(ConfigurationKey("SCALE", "NUMBER_OF_SCALES"), 1);
    for (int i = 0; i < m_numberOfScales; ++i)
    {
        const int n = i + 1;
        const std::string prefix = std::to_string(n);
        // Builds keys such as "1_COMPORT" for the first scale, "2_COMPORT" for the second.
        auto key = [&prefix](const char* suffix) { return ConfigurationKey("SCALE", prefix + suffix); };
        std::shared_ptr<ScaleController> controller = std::make_shared<ScaleController>();
        ScaleHWInterface::ScaleControllerConfig record;
        record.comPort = config.getValue(key("_COMPORT"), std::string());
        record.blockAtFailure = config.getValue(key("_BLOCK_AT_FAILURE"), 0) != 0;
        record.certScale = config.getValue(key("_CERT_SCALE"), 0) != 0;
        record.certScalePollTimeMs = config.getValue(key("_CERT_SCALE_POLL_TIME_MS"), 1000);
        record.tareAtStartup = config.getValue(key("_TARE_AT_STARTUP"), 0) != 0;
        record.automaticWeighing = config.getValue(key("_AUTOMATIC_WEIGHING"), 0) != 0;
        record.debugLogs = config.getValue(key("_DEBUG_LOGS"), 0) != 0;
        record.certScaleProtocol = config.getValue(key("_CERTSCALE_PROTOCOL"), 0);
        record.baudrate = config.getValue(key("_BAUDRATE"), 0);
        record.parity = config.getValue(key("_PARITY"), 0);
        record.dataBits = config.getValue(key("_DATABITS"), 0);
        record.scaleNumber = n;
        if (record.certScale)
        {
            record.csKwTableFile =
                tableFilePath(folder, config.getValue(key("_CSKW_TABLE_FILE"), std::string()), n);
            // Ids are counted per kind, in configuration order: a certified, a control and a
            // certified scale become CertScale_1, ControlScale_1 and CertScale_2.
            record.id = "CertScale_" + std::to_string(++m_certScaleCount);
        }
        else
        {
            record.id = "ControlScale_" + std::to_string(++m_controlScaleCount);
        }
        // This debug line counts the scale from 0; the error line below counts from 1.
        SCO_LOG(Component, DEBUG) << "Scale ID for scale " << i << " set to " << record.id;
        // Observers go in before controller init, because a driver may report from within its
        // init.
        for (ScaleObserverInterface* observer : m_scaleObservers)
        {
            controller->addScaleObserver(observer);
        }
        if (!controller->init(m_testMode, record))
        {
            SCO_LOG(Component, ERROR) << "Failed to initialize scale " << n;
        }
        m_scaleControllers.push_back(controller);
        if (m_testMode && m_scaleTestInterface)
        {
            m_scaleTestInterface->addSimulatedScale(controller->getScale());
        }
    }
    // The command interface gets its own copy of the list, made after every controller is in it.
    m_scaleInterface.setScaleControllers(m_scaleControllers);
    return true;
}

void ScaleContainer::start()
{
    for (const std::shared_ptr<ScaleController>& controller : m_scaleControllers)
    {
        controller->start();
    }
}

void ScaleContainer::stop()
{
    for (const std::shared_ptr<ScaleController>& controller : m_scaleControllers)
    {
        controller->stop();
    }
    // The command worker tells observers of a tare: it ends before they go.
    m_scaleInterface.stop();
    for (const std::shared_ptr<ScaleController>& controller : m_scaleControllers)
    {
        controller->removeAllScaleObservers();
    }
    // After stop, init needs the configuration interface set again.
    m_configurationInterface = nullptr;
}

void ScaleContainer::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

ScaleTestInterface* ScaleContainer::getScaleTestInterface()
{
    return m_scaleTestInterface.get();
}

void ScaleContainer::addScaleObserver(ScaleObserverInterface* observer)
{
    for (const std::shared_ptr<ScaleController>& controller : m_scaleControllers)
    {
        controller->addScaleObserver(observer);
    }
    m_scaleObservers.push_back(observer);
}

ScaleInterface* ScaleContainer::getScaleInterface()
{
    return &m_scaleInterface;
}

HardwareStatusInterface* ScaleContainer::getHardwareStatusInterface()
{
    return &m_hardwareStatus;
}

} // namespace sco
} // namespace zarn
