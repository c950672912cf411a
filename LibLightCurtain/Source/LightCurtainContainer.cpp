/*
 * Builds, starts and stops the light-curtain controllers described by the configuration. init
 * reads the section settings, then one record per curtain numbered from 1. It creates a controller
 * for each record, keyed by the curtain's id, and sets its block flag. It then passes the finished
 * map to the light-curtain interface and opens each controller's link, registering the link with
 * the test interface in test mode. start runs each controller's start-up. stop ends all
 * controllers at once on threads of their own, then drops the configuration pointer and the
 * observer list. The configuration must be set before init, and observers added before it.
 */
#include "LibLightCurtain/Source/LightCurtainContainer.h"

#include <exception>
#include <thread>
#include <vector>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibConfiguration/Source/ConfigurationKey.h"
#include "LibLightCurtain/Source/LightCurtainConfig.h"
#include "LibLightCurtain/Source/LightCurtainController.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

// m_lightCurtainControllers is declared before m_hardwareStatus, so the map is already constructed
// when it is handed to the hardware status here.
LightCurtainContainer::LightCurtainContainer(bool testMode, const LightCurtainTiming& timing)
    : m_configurationInterface(nullptr)
    , m_hardwareStatus(m_lightCurtainControllers)
    , m_testMode(testMode)
    , m_timing(timing)
{
    SCO_LOG("Lightcurtain", DEBUG) << "CONSTRUCTOR";
}

LightCurtainContainer::~LightCurtainContainer()
{
    try
    {
        SCO_LOG("Lightcurtain", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

// The function-local static is built on first call and returned by reference, so getName and every
// caller share one string for the program's life.
const std::string& LightCurtainContainer::name()
{
    static const std::string moduleName("LightCurtain");
    return moduleName;
}

const std::string& LightCurtainContainer::getName() const
{
    return name();
}

// Returns false only when no configuration is set or an exception escapes; a curtain whose own
// init fails is logged and does not fail the module.
bool LightCurtainContainer::init()
{
    try
    {
        if (!m_configurationInterface)
        {
            SCO_LOG("LightCurtain", ERROR) << "LightCurtain module does not have configuration interface";
            return false;
        }
        const LightCurtainSectionSettings section = readLightCurtainSectionSettings(*m_configurationInterface);
        SCO_LOG("LightCurtain", DEBUG) << "Initializing LightCurtain. Nbr of LC:s = "
                                       << section.m_numberOfLightCurtains;
        // Curtains are numbered 1..N; with N of zero or less no controller is made and init still
        // returns true with an empty map.
        for (int n = 1; n <= section.m_numberOfLightCurtains; ++n)
        {
            const LightCurtainConfig config = readLightCurtainConfig(*m_configurationInterface, n, section);
            std::shared_ptr<LightCurtainController> controller = std::make_shared<LightCurtainController>(
                m_lightCurtainObservers, config, section.m_threadedStartup, m_timing);
            // Ids need not be unique in the configuration; a later curtain with the same id takes
            // over the map slot and the earlier controller is dropped from the map.
            if (m_lightCurtainControllers.count(config.m_lcId) != 0)
            {
                SCO_LOG("LightCurtain", WARNING) << "Light curtain " << n << " has the id " << config.m_lcId
                                                 << " of an earlier curtain, which it replaces";
            }
            m_lightCurtainControllers[config.m_lcId] = controller;
            // Curtain 2, for example, reads the key "2_BLOCK_AT_FAILURE" of section LIGHTCURTAIN;
            // the missing key gives 0, so blocking is off unless the value is non-zero.
            const int block = m_configurationInterface->getValue(
                ConfigurationKey("LIGHTCURTAIN", std::to_string(n) + "_BLOCK_AT_FAILURE"), 0);
            m_lightCurtainControllers[config.m_lcId]->setBlockFlag(block != 0);
        }
        // The interface receives the map only once every curtain is in it and before any link is
        // opened.
        m_lightCurtainInterface.setLightCurtainControllers(m_lightCurtainControllers);
        // std::map iterates in ascending id order, so links open in id order rather than
        // configuration order.
        for (const auto& entry : m_lightCurtainControllers)
        {
            if (entry.second->init(m_testMode))
            {
                if (m_testMode)
                {
                    m_lightCurtainTestInterface.addSimulatedLightCurtain(entry.second->getConfig().m_lcId,
                                                                         entry.second->getConnection());
                }
            }
            else
            {
                SCO_LOG("LightCurtain", DEBUG) << "Could not initialize light curtain "
                                               << entry.second->getConfig().m_lcId;
            }
        }
        return true;
    }
    catch (const std::exception& e)
    {
        SCO_LOG("LightCurtain", ERROR) << "Unexpected exception caught in LightCurtainContainer init: " << e.what();
    }
    catch (...)
    {
        SCO_LOG("LightCurtain", ERROR) << "Unexpected exception caught in LightCurtainContainer init";
    }
    return false;
}

// An exception from one controller's start skips the controllers after it in id order.
void LightCurtainContainer::start()
{
    try
    {
        for (const auto& entry : m_lightCurtainControllers)
        {
            entry.second->start();
        }
    }
    catch (const std::exception& e)
    {
        SCO_LOG("LightCurtain", ERROR) << "Unexpected exception caught in LightCurtainContainer start: " << e.what();
    }
}

void LightCurtainContainer::runInParallel(const std::vector<std::function<void()>>& jobs,
                                          const ThreadStarter& startThread)
{
    std::vector<std::thread> threads;
    threads.reserve(jobs.size());
    int i = 1;
    for (const std::function<void()>& job : jobs)
    {
        SCO_LOG("LightCurtain", DEBUG) << "Creating stop thread for controller: " << i++;
        try
        {
            // The starter may throw, as std::thread does when no thread can be created; that job
            // then runs inline without ending the loop.
            threads.push_back(startThread(job));
        }
        catch (const std::exception& e)
        {
            // The threads already started are joined below whatever happens here.
            SCO_LOG("LightCurtain", ERROR) << "Could not create a stop thread, stopping on this thread: " << e.what();
            try
            {
                job();
            }
            catch (const std::exception& inner)
            {
                SCO_LOG("LightCurtain", ERROR) << "Unexpected exception caught in LightCurtainContainer stop: "
                                               << inner.what();
            }
        }
    }
    i = 1;
    for (std::thread& thread : threads)
    {
        SCO_LOG("LightCurtain", DEBUG) << "Joining stopthread: " << i++;
        // A thread that failed to start never reaches the vector, but the check keeps join from
        // throwing on a thread that cannot be joined.
        if (thread.joinable())
        {
            thread.join();
        }
    }
}

void LightCurtainContainer::stop()
{
    try
    {
        std::vector<std::function<void()>> jobs;
        for (const auto& entry : m_lightCurtainControllers)
        {
            std::shared_ptr<LightCurtainController> controller = entry.second;
            // The lambda holds its own shared_ptr, so the controller stays alive while its stop
            // thread runs even if the map changes.
            jobs.push_back([controller] { controller->stop(); });
        }
        runInParallel(jobs, [](const std::function<void()>& job) { return std::thread(job); });
    }
    catch (const std::exception& e)
    {
        SCO_LOG("LightCurtain", ERROR) << "Unexpected exception caught in LightCurtainContainer stop: " << e.what();
    }
    // After stop, a later init fails until setConfigurationInterface is called again, and
    // observers must be added anew.
    m_configurationInterface = nullptr;
    m_lightCurtainObservers.clear();
}

void LightCurtainContainer::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void LightCurtainContainer::addLightCurtainObserver(LightCurtainObserverInterface* observer)
{
    // No duplicate check: an observer added twice is notified twice.
    m_lightCurtainObservers.push_back(observer);
}

HardwareStatusInterface* LightCurtainContainer::getHardwareStatusInterface()
{
    return &m_hardwareStatus;
}

LightCurtainInterface* LightCurtainContainer::getLightCurtainInterface()
{
    return &m_lightCurtainInterface;
}

LightCurtainTestInterface* LightCurtainContainer::getLightCurtainTestInterface()
{
    return &m_lightCurtainTestInterface;
}

} // namespace sco
} // namespace zarn
