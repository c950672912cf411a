#pragma once

#include <string>

#include "LibConfiguration/Source/ConfigurationImplementation.h"
#include "LibInterfaces/Source/Module.h"

namespace zarn {
namespace sco {

// The configuration module. Start-up initialises it with the configuration
// directory before the application exists; the application then skips its
// init because isInitialized is true.
class Configuration : public Module
{
public:
    explicit Configuration(bool testMode);
    ~Configuration() override;

    static const std::string& name();
    const std::string& getName() const override;
    // Reloads from the stored directory.
    bool init() override;
    // The text is the configuration directory.
    bool init(const std::string& directory) override;
    bool init(const std::string& directory, const std::string& mainFileName);
    void start() override;
    // Persisted values still queued are written before stop returns.
    void stop() override;
    bool isInitialized() override;
    // Valid for the module's life; not owned by the caller.
    virtual ConfigurationInterface* getConfigurationInterface();

private:
    ConfigurationImplementation m_configuration;
    bool m_initialized;
};

} // namespace sco
} // namespace zarn
