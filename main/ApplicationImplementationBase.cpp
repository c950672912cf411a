/*
 * Runs the module lifecycle that both application variants share: create builds Configuration if
 * it was not added, reads the feature switches from it and lets the variant create the other
 * modules; init lets the variant wire the modules, initializes Configuration and then each module;
 * start and stop walk the same map. All modules live in one map keyed by their name() and are
 * fetched by name and type through module<T>(), so looking up a module that was not created
 * throws. The switches are read once, in create, and decide both which optional modules exist and
 * which wiring steps touch them.
 */
#include "main/ApplicationImplementationBase.h"

#include <exception>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include "LibConfiguration/Source/Configuration.h"
#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/LogFileManager.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Barcode.h"
#include "main/ModuleIncludes.h"

namespace zarn {
namespace sco {

namespace {

// Indexed by Switch value, so the entries must follow the enum order; for example TORMEL, value 3,
// reads the key "TORMEL".
const char* const kSwitchKeys[] = {"LIGHT_TOWER", "HALVEK", "SCO_CONTROLLED_LIGHT_TOWER",
                                   "TORMEL",      "HW_SIMULATION", "ARTICLE_DATABASE"};

// Logs an exception caught in one of the application's steps, in the three
// forms the log readers know.
void logUnexpected(const std::string& where, std::exception_ptr error)
{
    try
    {
        // Rethrowing is how the stored exception's type is recovered; the first handler that
        // matches picks the log form.
        std::rethrow_exception(error);
    }
    catch (const boost::exception& e)
    {
        SCO_LOG("main", ERROR) << "Unexpected boost exception caught in ApplicationImpl:" << where << " "
                               << boost::diagnostic_information(e) << "\n";
    }
    catch (const std::exception& e)
    {
        SCO_LOG("main", ERROR) << "Unexpected std exception caught in ApplicationImpl:" << where << " " << e.what();
    }
    catch (...)
    {
        SCO_LOG("main", ERROR) << "Unexpected exception caught in ApplicationImpl:" << where;
    }
}

} // namespace

ApplicationImplementationBase::ApplicationImplementationBase(bool testMode) : m_testMode(testMode)
{
    // Every switch starts off, so without a Configuration module, where
    // readApplicationConfigParams returns at once, no optional module is created.
    for (bool& value : m_switch)
    {
        value = false;
    }
}

ApplicationImplementationBase::~ApplicationImplementationBase()
{
    try
    {
        // The modules are released here, inside a try, before the remaining members are destroyed.
        m_modules.clear();
    }
    catch (...)
    {
        SCO_LOG("main", ERROR) << "Unexpected exception caught in ApplicationImpl destructor";
    }
}

void ApplicationImplementationBase::addModule(const std::string& name, Module* module)
{
    SCO_LOG("main", TRACE) << "Adding module " << name;
    // The map takes ownership of the raw pointer; adding a second module under the same name
    // replaces the map's hold on the first.
    m_modules[name] = std::shared_ptr<Module>(module);
}

void ApplicationImplementationBase::logCreate(const std::string& name)
{
    SCO_LOG("main", TRACE) << "Create " << name;
}

ConfigurationInterface* ApplicationImplementationBase::configuration()
{
    // Throws if no module is stored under Configuration's name (at) or if the one stored there is
    // of another type (dynamic_cast to a reference).
    return module<Configuration>().getConfigurationInterface();
}

void ApplicationImplementationBase::readApplicationConfigParams()
{
    // Without Configuration the switches keep their false values and the barcode definition is
    // left untouched.
    if (m_modules.find(Configuration::name()) == m_modules.end())
    {
        return;
    }
    ConfigurationInterface* config = configuration();
    const Switch* order = switchReadOrder();
    for (int i = 0; i < SWITCH_COUNT; ++i)
    {
        const Switch s = order[i];
        // A missing key reads as 0, so the switch is off; any nonzero value, such as 2, turns it
        // on. The read order changes only the sequence of lookups, since each switch writes its
        // own slot.
        m_switch[s] = config->getValue(ConfigurationKey("EXTENDED_FUNCTION", kSwitchKeys[s]), 0) != 0;
    }
    // When the key is absent, the barcode definition falls back to the string NOSET.
    Barcode::setCodeDefinition(config->getValue(ConfigurationKey("EXTENDED_FUNCTION", "BARCODE"), std::string("NOSET")));

    const char* const selected[] = {"Light Tower functionality selected", "Halvek functionality selected",
                                    "SCO Controlled Light Tower functionality selected",
                                    "Tormel functionality selected", "Hardware simulation functionality selected",
                                    "Article data base functionality selected"};
    // The log order is fixed, whatever the variant's read order; selected is indexed by Switch
    // value, so SCO_CONTROLLED_LIGHT_TOWER (2) picks the third text although it is logged second.
    const Switch logOrder[] = {LIGHT_TOWER, SCO_CONTROLLED_LIGHT_TOWER, HALVEK, TORMEL, HW_SIMULATION,
                               ARTICLE_DATABASE};
    for (Switch s : logOrder)
    {
        if (m_switch[s])
        {
            SCO_LOG("main", INFO) << selected[s];
        }
    }
}

bool ApplicationImplementationBase::create(const std::string& systemType)
{
    m_systemType = systemType;
    // A Configuration added beforehand through addModule is kept instead of being replaced.
    if (m_modules.find(Configuration::name()) == m_modules.end())
    {
        createModule<Configuration>(m_testMode);
    }
    // The switches must be read before createModules, which uses them to decide which modules to
    // build and with which simulation flag.
    readApplicationConfigParams();
    createModules();
    // This runs after createModules because WeightDatabase exists only from then on; an empty
    // folder leaves the module untouched.
    if (!m_dataFolder.empty())
    {
        module<WeightDatabase>().setDataFolder(m_dataFolder);
    }
    // Returns true whenever it returns; an exception from any step propagates to the caller.
    return true;
}

bool ApplicationImplementationBase::init()
{
    SCO_LOG("main", TRACE) << "ApplicationImpl::init";
    // Wiring runs before any init and outside the try, so a module lookup that fails while wiring
    // throws to the caller instead of returning false.
    wire();

    std::string current;
    try
    {
        // Configuration is initialized ahead of the loop, wherever it sits in the map, and with no
        // arguments, while the other modules get the system type.
        Configuration& config = module<Configuration>();
        if (!config.isInitialized())
        {
            SCO_LOG("main", TRACE) << "Initialize module " << config.getName();
            config.init();
        }
        for (auto& entry : m_modules)
        {
            Module& m = *entry.second;
            // When the variant does not skip it, Configuration goes through the isInitialized
            // check like any other module.
            if (skipConfigurationInInitLoop() && m.getName() == Configuration::name())
            {
                continue;
            }
            SCO_LOG("main", TRACE) << "Initialize module " << m.getName();
            if (m.isInitialized())
            {
                SCO_LOG("main", TRACE) << "Module " << m.getName() << " is already initialized";
                continue;
            }
            // The first failure ends init with false, leaving the modules after it uninitialized.
            if (!m.init(m_systemType))
            {
                SCO_LOG("main", ERROR) << "Failed to initialize module " << m.getName();
                return false;
            }
        }
    }
    catch (...)
    {
        logUnexpected("init", std::current_exception());
        return false;
    }
    return true;
}

bool ApplicationImplementationBase::start()
{
    SCO_LOG("main", TRACE) << "ApplicationImpl::start";
    try
    {
        // An exception from one module's start ends the loop, so the modules after it are not
        // started, and start returns false.
        for (auto& entry : m_modules)
        {
            SCO_LOG("main", TRACE) << "Start module " << entry.second->getName();
            entry.second->start();
        }
    }
    catch (...)
    {
        logUnexpected("start", std::current_exception());
        return false;
    }
    return true;
}

// A module whose stop fails does not keep the others from being stopped; the
// log-file manager goes last so the stop is logged to the end.
bool ApplicationImplementationBase::stop()
{
    SCO_LOG("main", TRACE) << "ApplicationImpl::stop";
    bool ok = true;
    for (auto& entry : m_modules)
    {
        if (entry.second->getName() == LogFileManager::name())
        {
            continue;
        }
        SCO_LOG("main", TRACE) << "Stop module " << entry.second->getName();
        try
        {
            entry.second->stop();
        }
        catch (...)
        {
            logUnexpected("stop", std::current_exception());
            ok = false;
        }
    }
    SCO_LOG("main", TRACE) << "Stop log module " << LogFileManager::name();
    auto logFileManager = m_modules.find(LogFileManager::name());
    // A missing log-file manager is passed over, though the trace line above is still written.
    if (logFileManager != m_modules.end())
    {
        try
        {
            logFileManager->second->stop();
        }
        catch (...)
        {
            logUnexpected("stop", std::current_exception());
            ok = false;
        }
    }
    SCO_LOG("main", TRACE) << "Destruct all modules";
    // The map is cleared whether or not every stop succeeded, so after stop every module<T>()
    // lookup throws.
    m_modules.clear();
    return ok;
}

// The attendant link, the payment link and the light tower, under their switches.
void ApplicationImplementationBase::createLinkModules()
{
    if (m_switch[HALVEK])
    {
        createModule<Attend_Interface>();
    }
    if (m_switch[TORMEL])
    {
        createModule<Pay_Interface>();
    }
    // One LightTower serves both tower switches.
    if (towerSwitches())
    {
        createModule<LightTower>();
    }
}

// Their hardware statuses, polled by the system monitor.
void ApplicationImplementationBase::addLinkHardware()
{
    // Looks up the modules that createLinkModules built under the same switches; the switches do
    // not change between create and init, so each of these lookups finds its module.
    SystemMonitor& monitor = module<SystemMonitor>();
    if (towerSwitches())
    {
        monitor.addHardware(module<LightTower>().getHardwareStatusInterface());
    }
    if (m_switch[HALVEK])
    {
        monitor.addHardware(module<Attend_Interface>().getHardwareStatusInterface());
    }
    if (m_switch[TORMEL])
    {
        monitor.addHardware(module<Pay_Interface>().getHardwareStatusInterface());
    }
}

// The attendant and payment links: configuration, their control interfaces to
// the POS link and the test interface, the POS link as their observer.
void ApplicationImplementationBase::wireAttendantAndPayment()
{
    ConfigurationInterface* config = configuration();
    // POS_Interface is always needed here, FlowLogic only with HALVEK and TestInterface only with
    // TORMEL.
    POS_Interface& pos = module<POS_Interface>();
    if (m_switch[HALVEK])
    {
        Attend_Interface& attend = module<Attend_Interface>();
        attend.setConfigurationInterface(config);
        pos.setAttendControlInterface(attend.getAttendControlInterface());
        attend.addAttendObserverInterface(pos.getAttendObserverInterface());
        attend.setFlowLogicControlInterface(module<FlowLogic>().getFlowLogicControlInterface());
    }
    if (m_switch[TORMEL])
    {
        Pay_Interface& pay = module<Pay_Interface>();
        pay.setConfigurationInterface(config);
        pos.setPayControlInterface(pay.getPayControlInterface());
        module<TestInterface>().setPayControlInterface(pay.getTestPayControlInterface());
        pay.addPayObserverInterface(pos.getPayObserverInterface());
    }
}

// The flow logic's observers in their order (POS, attendant, payment) with the
// weight logic between them, then the stable weights into the flow logic.
void ApplicationImplementationBase::wireFlowLogicObservers()
{
    FlowLogic& flowLogic = module<FlowLogic>();
    WeightLogic& weightLogic = module<WeightLogic>();
    flowLogic.addFlowLogicObserver(module<POS_Interface>().getFlowLogicObserverInterface());
    flowLogic.setWeightLogicControlInterface(weightLogic.getWeightLogicControlInterface());
    if (m_switch[HALVEK])
    {
        flowLogic.addFlowLogicObserver(module<Attend_Interface>().getFlowLogicObserverInterface());
    }
    if (m_switch[TORMEL])
    {
        Pay_Interface& pay = module<Pay_Interface>();
        pay.setFlowLogicControlInterface(flowLogic.getFlowLogicControlInterface());
        flowLogic.addFlowLogicObserver(pay.getFlowLogicObserverInterface());
    }
    weightLogic.addStableWeightObserver(flowLogic.getStableWeightObserverInterface());
}

// What the POS link gets in both models, and its place among the scale observers.
void ApplicationImplementationBase::wirePosCore()
{
    POS_Interface& pos = module<POS_Interface>();
    ScaleContainer& scale = module<ScaleContainer>();
    pos.setConfigurationInterface(configuration());
    pos.setFlowLogicControlInterface(module<FlowLogic>().getFlowLogicControlInterface());
    pos.setSystemMonitorControlInterface(module<SystemMonitor>().getSystemMonitorControlInterface());
    pos.setScaleInterface(scale.getScaleInterface());
    // POS joins the scale observers at this point of the wiring, after any observer that was added
    // before this call.
    scale.addScaleObserver(pos.getScaleObserverInterface());
    pos.setWeightDatabaseControlInterface(module<WeightDatabase>().getWeightDatabaseControlInterface());
}

} // namespace sco
} // namespace zarn
