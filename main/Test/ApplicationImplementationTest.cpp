// The shared application behaviour with recording modules: start, stop and
// the initialisation loop, their failures and their log lines.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Source/Configuration.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "main/ApplicationImplementationBase.h"

namespace zarn {
namespace sco {
namespace {

using test::ScopedLogDirectory;

// All recording modules of one test append to the same journal, so a single vector shows the order
// of calls across modules.
struct Journal
{
    std::vector<std::string> events;
};

class RecordingModule : public Module
{
public:
    RecordingModule(const std::string& name, Journal& journal) : m_name(name), m_journal(journal) {}
    // Logging destruction lets the tests see when the application deletes a replaced module, or
    // all modules at stop.
    ~RecordingModule() override { m_journal.events.push_back("destroy " + m_name); }

    const std::string& getName() const override { return m_name; }
    bool init(const std::string& type) override
    {
        // The type passed to create reaches each module's init, for example "init FlowLogic ZK".
        m_journal.events.push_back("init " + m_name + " " + type);
        return initResult;
    }
    void start() override
    {
        m_journal.events.push_back("start " + m_name);
        if (throwOnStart)
        {
            throw std::runtime_error("start failed");
        }
    }
    void stop() override
    {
        m_journal.events.push_back("stop " + m_name);
        if (throwOnStop)
        {
            // The int is not a std::exception, so it exercises the catch-all path, which logs
            // "Unexpected exception" rather than the std-exception text.
            throw 42; // not even a std::exception
        }
    }
    // The init loop skips a module that reports true and logs it as already initialised.
    bool isInitialized() override { return initialized; }

    bool initResult = true;
    bool initialized = false;
    bool throwOnStart = false;
    bool throwOnStop = false;

private:
    std::string m_name;
    Journal& m_journal;
};

// An application that creates and wires nothing; each test supplies its modules through add or
// addModule.
class TestApplication : public ApplicationImplementationBase
{
public:
    explicit TestApplication(Journal& journal) : ApplicationImplementationBase(false), m_journal(journal) {}

    RecordingModule* add(const std::string& name)
    {
        // Allocated with new and passed to addModule; the application deletes it, as the "destroy"
        // events in the tests show.
        auto* module = new RecordingModule(name, m_journal);
        addModule(name, module);
        return module;
    }

protected:
    const Switch* switchReadOrder() const override
    {
        static const Switch order[SWITCH_COUNT] = {LIGHT_TOWER, HALVEK, SCO_CONTROLLED_LIGHT_TOWER,
                                                   TORMEL, HW_SIMULATION, ARTICLE_DATABASE};
        return order;
    }
    void createModules() override {}
    void wire() override {}
    bool skipConfigurationInInitLoop() const override { return false; }

private:
    Journal& m_journal;
};

class ApplicationImplementationTest : public ::testing::Test
{
protected:
    ScopedLogDirectory m_log;
    Journal m_journal;
};

// Modules start in key order: Attend_Interface, then FlowLogic, which throws, so Scale never
// starts and start returns false.
TEST_F(ApplicationImplementationTest, StartRunsInNameOrderAndStopsAtTheFirstThrow)
{
    TestApplication app(m_journal);
    app.add("Scale");
    app.add("FlowLogic")->throwOnStart = true;
    app.add("Attend_Interface");
    EXPECT_FALSE(app.start());
    EXPECT_EQ((std::vector<std::string>{"start Attend_Interface", "start FlowLogic"}), m_journal.events);
    EXPECT_NE(std::string::npos,
              m_log.text().find("Unexpected std exception caught in ApplicationImpl:start start failed"));
}

// Expected: modules stop in key order except LogFileManager, which stops last even though
// "LogFileManager" sorts before "WeightLogic". The exception from Attend_Interface does not end
// the loop, but it makes stop return false. All modules are destroyed afterwards.
TEST_F(ApplicationImplementationTest, StopGoesOnPastAFailingModuleAndStopsTheLogFileManagerLast)
{
    auto app = std::make_unique<TestApplication>(m_journal);
    app->add("LogFileManager");
    app->add("Attend_Interface")->throwOnStop = true;
    app->add("WeightLogic");
    EXPECT_FALSE(app->stop());
    EXPECT_EQ((std::vector<std::string>{"stop Attend_Interface", "stop WeightLogic", "stop LogFileManager",
                                        "destroy WeightLogic", "destroy LogFileManager", "destroy Attend_Interface"}),
              m_journal.events);
    const std::string log = m_log.text();
    EXPECT_NE(std::string::npos, log.find("Unexpected exception caught in ApplicationImpl:stop"));
    EXPECT_NE(std::string::npos, log.find("Stop log module LogFileManager"));
    EXPECT_NE(std::string::npos, log.find("Destruct all modules"));
}

TEST_F(ApplicationImplementationTest, InitSkipsInitialisedModulesAndEndsAtTheFirstFailure)
{
    TestApplication app(m_journal);
    auto* configuration = new Configuration(false);
    // Initialising the configuration before it is added makes the init loop find it already
    // initialised.
    ASSERT_TRUE(configuration->init(m_log.dir().string() + "/")); // creates an empty config.ini there
    app.addModule(Configuration::name(), configuration);
    app.add("Attend_Interface")->initialized = true;
    app.add("FlowLogic")->initResult = false;
    app.add("Scale");
    ASSERT_TRUE(app.create("ZK"));
    // Key order is Attend_Interface (skipped), Configuration (skipped), FlowLogic (init fails),
    // then Scale, which is never reached; so the journal holds only the FlowLogic init.
    EXPECT_FALSE(app.init());
    EXPECT_EQ((std::vector<std::string>{"init FlowLogic ZK"}), m_journal.events);
    const std::string log = m_log.text();
    EXPECT_NE(std::string::npos, log.find("Module Attend_Interface is already initialized"));
    EXPECT_NE(std::string::npos, log.find("Module Configuration is already initialized"));
    EXPECT_NE(std::string::npos, log.find("Failed to initialize module FlowLogic"));
    EXPECT_EQ(std::string::npos, log.find("Initialize module Scale"));
}

TEST_F(ApplicationImplementationTest, AddModuleReplacesAndDestroysTheModuleOfTheSameName)
{
    TestApplication app(m_journal);
    app.add("Scale");
    // The second module under the same key replaces the first, which is destroyed at once; the map
    // keeps one entry.
    app.add("Scale");
    EXPECT_EQ((std::vector<std::string>{"destroy Scale"}), m_journal.events);
    EXPECT_EQ(1u, app.getModules().size());
}

} // namespace
} // namespace sco
} // namespace zarn
