/*
 * Wraps ConfigurationImplementation as a module. Each init forwards to it and keeps the result,
 * which isInitialized reports. stop drains the queued write-backs, so values persisted before a
 * stop reach their files. The interface handed out by getConfigurationInterface is the wrapped
 * member itself, so it lives exactly as long as this module.
 */
#include "LibConfiguration/Source/Configuration.h"

#include <exception>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

Configuration::Configuration(bool testMode) : m_configuration(testMode), m_initialized(false) {}

Configuration::~Configuration()
{
    // The destructor only logs, inside nested catches, so no exception can leave a destructor and
    // end the process through std::terminate.
    try
    {
        SCO_LOG("Configuration", DEBUG) << "Destructor";
    }
    catch (const std::exception& e)
    {
        try
        {
            SCO_LOG("Configuration", ERROR) << "Unexpected exception caught in Configuration destructor: " << e.what();
        }
        catch (...)
        {
        }
    }
    catch (...)
    {
        try
        {
            SCO_LOG("Configuration", ERROR) << "Unexpected exception caught in Configuration destructor";
        }
        catch (...)
        {
        }
    }
}

const std::string& Configuration::name()
{
    static const std::string moduleName("Configuration");
    return moduleName;
}

const std::string& Configuration::getName() const
{
    return name();
}

bool Configuration::init()
{
    // Reloads with the directory and main file name the implementation already holds.
    m_initialized = m_configuration.init();
    return m_initialized;
}

bool Configuration::init(const std::string& directory)
{
    // An empty main file name leaves the implementation's current main file in place, so this only
    // changes the directory.
    return init(directory, std::string());
}

bool Configuration::init(const std::string& directory, const std::string& mainFileName)
{
    m_initialized = m_configuration.init(directory, mainFileName);
    return m_initialized;
}

void Configuration::start() {}

void Configuration::stop()
{
    // Any failure while writing the queued values is logged here rather than passed up to the code
    // that stops the modules.
    try
    {
        m_configuration.flushWriteBacks();
    }
    catch (const std::exception& e)
    {
        SCO_LOG("Configuration", ERROR) << "Unexpected exception caught in Configuration::stop: " << e.what();
    }
    catch (...)
    {
        SCO_LOG("Configuration", ERROR) << "Unexpected exception caught in Configuration::stop";
    }
}

bool Configuration::isInitialized()
{
    return m_initialized;
}

ConfigurationInterface* Configuration::getConfigurationInterface()
{
    return &m_configuration;
}

} // namespace sco
} // namespace zarn
