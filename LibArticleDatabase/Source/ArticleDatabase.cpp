/*
 * Implements the module: init points the control interface at the manager and then initialises the
 * manager with the stored configuration, and stop stops the manager.
 */
#include "LibArticleDatabase/Source/ArticleDatabase.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

ArticleDatabase::ArticleDatabase() : m_configurationInterface(nullptr) {}

ArticleDatabase::~ArticleDatabase()
{
    try
    {
        // Logging sits in try/catch so that no exception leaves the destructor.
        SCO_LOG("ArticleDatabase", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& ArticleDatabase::name()
{
    // A function-local static, so the returned reference stays valid for the whole program.
    static const std::string moduleName("ArticleDatabase");
    return moduleName;
}

const std::string& ArticleDatabase::getName() const
{
    return name();
}

bool ArticleDatabase::init()
{
    // Wired before the manager's init, so look-ups already reach the manager, which returns null
    // until it is initialised.
    m_controlInterface.setArticleDatabaseManager(&m_manager);
    return m_manager.init(m_configurationInterface);
}

void ArticleDatabase::start() {}

void ArticleDatabase::stop()
{
    m_manager.stop();
}

void ArticleDatabase::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

ArticleDatabaseControlInterface* ArticleDatabase::getArticleDatabaseControlInterface()
{
    return &m_controlInterface;
}

} // namespace sco
} // namespace zarn
