/*
 * Tests that a ModuleMap iterates its modules by name whatever the order of insertion, and how
 * Module's two init overloads behave depending on which one a subclass overrides. NamedModule
 * supplies only the methods these tests need and overrides neither init.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibInterfaces/Source/Application.h"
#include "LibInterfaces/Source/Module.h"

namespace zarn {
namespace sco {
namespace {

// Minimal concrete Module: a fixed name, and start and stop that do nothing, leaving both init
// overloads to the base.
class NamedModule : public Module
{
public:
    explicit NamedModule(const std::string& name) : m_name(name) {}
    const std::string& getName() const override { return m_name; }
    void start() override {}
    void stop() override {}

private:
    std::string m_name;
};

// Overrides only the init without argument, like most modules.
class PlainInitModule : public NamedModule
{
public:
    PlainInitModule() : NamedModule("Plain") {}
    bool init() override
    {
        ++m_calls;
        return true;
    }
    // Counts calls, so a test can see that the base init with a system type forwarded exactly
    // once.
    int m_calls = 0;
};

TEST(ModuleTest, ModuleMapIteratesInNameOrderWhateverTheCreationOrder)
{
    const std::vector<std::string> expected = {
        "ArticleDatabase", "Attend_Interface", "Configuration", "ControlBoardContainer", "ExitLogic", "FlowLogic",
        "LightCurtain",    "LightTower",       "LogFileManager", "POS_Interface",        "Pay_Interface", "Scale",
        "Service",         "SystemMonitor",    "TestInterface",  "WeightDatabase",       "WeightLogic"};
    // The creation order is the expected list reversed and then rotated by five, so insertion
    // follows neither the sorted nor the reversed order.
    std::vector<std::string> creation = expected;
    std::reverse(creation.begin(), creation.end());
    std::rotate(creation.begin(), creation.begin() + 5, creation.end());

    ModuleMap modules;
    for (const std::string& name : creation)
    {
        modules[name] = std::make_shared<NamedModule>(name);
    }

    std::vector<std::string> order;
    for (const auto& entry : modules)
    {
        // Each key must match the name of the module stored under it.
        EXPECT_EQ(entry.first, entry.second->getName());
        order.push_back(entry.first);
    }
    EXPECT_EQ(expected, order);
}

TEST(ModuleTest, InitWithSystemTypeReachesTheInitWithoutArgument)
{
    PlainInitModule module;
    Module& base = module;
    // init("QB") returns true and reaches the plain init once, yet isInitialized still reads
    // false: this path does not set the flag.
    EXPECT_TRUE(base.init("QB"));
    EXPECT_EQ(1, module.m_calls);
    EXPECT_FALSE(base.isInitialized());
}

TEST(ModuleTest, ModuleOverridingNoInitFails)
{
    NamedModule module("Bare");
    Module& base = module;
    // With neither overload overridden, both the plain init and init with a system type return
    // false.
    EXPECT_FALSE(base.init());
    EXPECT_FALSE(base.init("ZK"));
}

} // namespace
} // namespace sco
} // namespace zarn
