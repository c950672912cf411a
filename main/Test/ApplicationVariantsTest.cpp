// The two real application variants over the real modules: which modules each
// creates in which order, the switch lines, the simulation flag reaching the
// device modules, and a full init, start and stop.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "main/ApplicationImplementationQB.h"
#include "main/ApplicationImplementationZK.h"
#include "main/ModuleIncludes.h"
#include "main/Test/EndToEndSupport.h"

namespace zarn {
namespace sco {
namespace {

using test::ScopedLogDirectory;

// Holds one variant and switch set: type is the machine type, switches the EXTENDED_FUNCTION
// lines, createOrder the expected order of "Create" log lines, selectedLines the expected INFO
// lines in order, and simulation whether device modules expose test interfaces.
struct VariantCase
{
    std::string type;
    std::string switches;
    std::vector<std::string> createOrder;
    std::vector<std::string> selectedLines;
    bool simulation;
};

// Any type other than "QB" yields the ZK variant; both are built with testMode off.
std::unique_ptr<ApplicationImplementationBase> makeApplication(const std::string& type)
{
    if (type == "QB")
    {
        return std::unique_ptr<ApplicationImplementationBase>(new ApplicationImplementationQB(false));
    }
    return std::unique_ptr<ApplicationImplementationBase>(new ApplicationImplementationZK(false));
}

int count(const std::string& text, const std::string& token)
{
    int found = 0;
    // Searching again from at + 1 counts overlapping occurrences; for example, "aa" occurs twice
    // in "aaa".
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
    {
        ++found;
    }
    return found;
}

class ApplicationVariants : public ::testing::TestWithParam<VariantCase>
{
protected:
    ScopedLogDirectory m_log;
};

TEST_P(ApplicationVariants, CreateInitStartStop)
{
    const VariantCase& c = GetParam();
    {
        std::string config =
            "[CONFIG]\nDATA_DIRECTORY=" + m_log.dir().string() + "/\n[EXTENDED_FUNCTION]\n" + c.switches;
        // Adds free ports for the POS, database and test listeners, so the test does not collide
        // with another station on the default ports.
        e2e::useFreePorts(config);
        // The temporary stream is closed at the end of this statement, before Configuration::init
        // reads the file.
        std::ofstream((m_log.dir() / "config.ini").string(), std::ios::binary) << config;
    }
    auto* configuration = new Configuration(false);
    ASSERT_TRUE(configuration->init(m_log.dir().string() + "/"));
    // The configuration is initialised and started outside the application, then added under its
    // own name before create.
    configuration->start();

    auto app = makeApplication(c.type);
    app->addModule(Configuration::name(), configuration);
    ASSERT_TRUE(app->create(c.type));

    std::vector<std::string> keys;
    // The modules come back sorted by key, so the expected names, with Configuration added, are
    // sorted before the comparison.
    for (const auto& entry : app->getModules())
    {
        keys.push_back(entry.first);
    }
    std::vector<std::string> expectedKeys = c.createOrder;
    expectedKeys.push_back(Configuration::name());
    std::sort(expectedKeys.begin(), expectedKeys.end());
    EXPECT_EQ(expectedKeys, keys);

    // The simulation switch reaches the device modules that take it.
    auto& scale = dynamic_cast<ScaleContainer&>(*app->getModules().at(ScaleContainer::name()));
    // The scale has a test interface exactly when the case turns hardware simulation on.
    EXPECT_EQ(c.simulation, scale.getScaleTestInterface() != nullptr);
    if (c.type == "QB")
    {
        // Only the QB variant has a control board, so it alone is checked for the simulation flag.
        auto& board = dynamic_cast<ControlBoardContainer&>(*app->getModules().at(ControlBoardContainer::name()));
        EXPECT_EQ(c.simulation, board.getControlBoardTestInterface() != nullptr);
    }

    EXPECT_TRUE(app->init());
    EXPECT_TRUE(app->start());
    EXPECT_TRUE(app->stop());
    // A successful stop leaves the application with no modules.
    EXPECT_TRUE(app->getModules().empty());

    const std::vector<std::string> lines = m_log.lines();
    // Each search starts after the previous match, so a "Create" line that is missing or out of
    // order fails; for example, "Create Scale" must come before "Create SystemMonitor".
    int at = 0;
    for (const std::string& name : c.createOrder)
    {
        const int found = ScopedLogDirectory::find(lines, "Create " + name, at);
        ASSERT_GE(found, 0) << "missing or out of order: Create " << name;
        at = found + 1;
    }
    at = 0;
    for (const std::string& text : c.selectedLines)
    {
        const int found = ScopedLogDirectory::find(lines, text, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << text;
        // Each selection line must be logged at INFO level.
        EXPECT_NE(std::string::npos, lines[found].find("INFO")) << lines[found];
        at = found + 1;
    }
    // "Light Tower functionality selected" is also the tail of the SCO line.
    EXPECT_EQ(static_cast<int>(c.selectedLines.size()), count(m_log.text(), " functionality selected"));
}

// All six switches on, with hardware simulation among them.
const std::string kAllOn =
    "ARTICLE_DATABASE=1\nHALVEK=1\nHW_SIMULATION=1\nLIGHT_TOWER=1\nSCO_CONTROLLED_LIGHT_TOWER=1\nTORMEL=1\n";
// The order in which the selection lines must appear in the log, whatever the order of the ini
// keys.
const std::vector<std::string> kAllSelected = {
    "Light Tower functionality selected",    "SCO Controlled Light Tower functionality selected",
    "Halvek functionality selected",         "Tormel functionality selected",
    "Hardware simulation functionality selected", "Article data base functionality selected"};

// There are four cases. ZK with all switches on. ZK with only the SCO tower switch, which creates
// LightTower but no attendant or payment module. QB with all switches on, where ArticleDatabase is
// created last instead of after POS_Interface. QB with no switches, which logs no selection lines.
INSTANTIATE_TEST_SUITE_P(
    Switches, ApplicationVariants,
    ::testing::Values(
        VariantCase{"ZK", kAllOn,
                    {"Scale", "SystemMonitor", "WeightLogic", "WeightDatabase", "FlowLogic", "POS_Interface",
                     "ArticleDatabase", "Attend_Interface", "Pay_Interface", "LightTower", "TestInterface"},
                    kAllSelected, true},
        VariantCase{"ZK", "SCO_CONTROLLED_LIGHT_TOWER=1\n",
                    {"Scale", "SystemMonitor", "WeightLogic", "WeightDatabase", "FlowLogic", "POS_Interface",
                     "LightTower", "TestInterface"},
                    {"SCO Controlled Light Tower functionality selected"}, false},
        VariantCase{"QB", kAllOn,
                    {"LightCurtain", "Scale", "ControlBoardContainer", "SystemMonitor", "Service", "WeightLogic",
                     "WeightDatabase", "FlowLogic", "ExitLogic", "POS_Interface", "Attend_Interface", "Pay_Interface",
                     "LightTower", "TestInterface", "ArticleDatabase"},
                    kAllSelected, true},
        VariantCase{"QB", "",
                    {"LightCurtain", "Scale", "ControlBoardContainer", "SystemMonitor", "Service", "WeightLogic",
                     "WeightDatabase", "FlowLogic", "ExitLogic", "POS_Interface", "TestInterface"},
                    {}, false}),
    [](const ::testing::TestParamInfo<VariantCase>& info) {
        // Names each case by type and index, for example "QB_2".
        return info.param.type + "_" + std::to_string(info.index);
    });

} // namespace
} // namespace sco
} // namespace zarn
