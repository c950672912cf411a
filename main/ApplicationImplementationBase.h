#pragma once

#include <memory>
#include <string>
#include <utility>

#include "LibInterfaces/Source/Application.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;

// What both variants share: the module map, the feature switches, adding,
// starting and stopping modules. The variants differ in which modules they
// create, in which order they read the switches and in their wiring.
class ApplicationImplementationBase : public Application
{
public:
    explicit ApplicationImplementationBase(bool testMode);
    ~ApplicationImplementationBase() override;

    bool create(const std::string& systemType) override;
    bool init() override;
    bool start() override;
    bool stop() override;
    void addModule(const std::string& name, Module* module) override;

    const ModuleMap& getModules() const { return m_modules; }
    // Where modules keep their data files; before create.
    void setDataFolder(const std::string& folder) { m_dataFolder = folder; }

protected:
    enum Switch
    {
        LIGHT_TOWER,
        HALVEK,
        SCO_CONTROLLED_LIGHT_TOWER,
        TORMEL,
        HW_SIMULATION,
        ARTICLE_DATABASE,
        SWITCH_COUNT
    };

    // The switch keys in the order this variant reads them.
    virtual const Switch* switchReadOrder() const = 0;
    virtual void createModules() = 0;
    virtual void wire() = 0;
    // The QB variant leaves Configuration out of the init loop silently.
    virtual bool skipConfigurationInInitLoop() const = 0;

    void readApplicationConfigParams();
    // Logs "Create <name>" and constructs the module under its name.
    template <class T, class... Args>
    void createModule(Args&&... args)
    {
        logCreate(T::name());
        m_modules[T::name()] = std::make_shared<T>(std::forward<Args>(args)...);
    }
    static void logCreate(const std::string& name);
    ConfigurationInterface* configuration();
    // Runs of wiring steps that both variants make in the same order.
    void createLinkModules();
    void addLinkHardware();
    void wireAttendantAndPayment();
    void wireFlowLogicObservers();
    void wirePosCore();

    bool towerSwitches() const { return m_switch[LIGHT_TOWER] || m_switch[SCO_CONTROLLED_LIGHT_TOWER]; }

    template <class T>
    T& module()
    {
        return dynamic_cast<T&>(*m_modules.at(T::name()));
    }

    ModuleMap m_modules;
    std::string m_systemType;
    bool m_testMode;
    bool m_switch[SWITCH_COUNT];
    std::string m_dataFolder;
};

} // namespace sco
} // namespace zarn
