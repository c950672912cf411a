/*
 * Declares the module that owns the manager and its control interface and hands the interface to
 * callers. setConfigurationInterface must come before init, which reads the configuration.
 */
#pragma once

#include <string>

#include "LibArticleDatabase/Source/ArticleDatabaseControlInterfaceImplementation.h"
#include "LibArticleDatabase/Source/ArticleDatabaseManager.h"
#include "LibInterfaces/Source/Module.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;

// The article-database module, registered as "ArticleDatabase".
class ArticleDatabase : public Module
{
public:
    ArticleDatabase();
    ~ArticleDatabase() override;
    ArticleDatabase(const ArticleDatabase&) = delete;
    ArticleDatabase& operator=(const ArticleDatabase&) = delete;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    bool init() override;
    void start() override;
    void stop() override;

    // Not owned; read by init.
    virtual void setConfigurationInterface(ConfigurationInterface* configuration);
    // Lives as long as the module.
    virtual ArticleDatabaseControlInterface* getArticleDatabaseControlInterface();

private:
    // Declared before m_controlInterface, so it is destroyed after the interface that points to
    // it.
    ArticleDatabaseManager m_manager;
    ConfigurationInterface* m_configurationInterface;
    // Points to m_manager once init has run.
    ArticleDatabaseControlInterfaceImplementation m_controlInterface;
};

} // namespace sco
} // namespace zarn
