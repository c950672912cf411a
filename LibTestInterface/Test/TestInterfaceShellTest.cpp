/*
 * Checks the TestInterface module on its own: its name, that init fails without a configuration,
 * that the init, start and stop cycle works for two system types, and the hardware status it
 * reports before and after the test flow starts.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "LibTestInterface/Source/TestInterface.h"

namespace zarn {
namespace sco {
namespace {

TEST(TestInterfaceShellTest, Name)
{
    test::ScopedLogDirectory logs;
    TestInterface testInterface;
    EXPECT_EQ("TestInterface", TestInterface::name());
    // getName returns the very same string object as the static name().
    EXPECT_EQ(&TestInterface::name(), &testInterface.getName());
}

TEST(TestInterfaceShellTest, InitNeedsTheConfiguration)
{
    test::ScopedLogDirectory logs;
    TestInterface testInterface;
    // No configuration interface was set, so init must fail.
    EXPECT_FALSE(testInterface.init("ZK"));
}

// Wired as the application wires it; each pass is a new module, a client
// connected or not.
TEST(TestInterfaceShellTest, LifecycleSucceedsTwice)
{
    test::ScopedLogDirectory logs;
    test::FakeConfigurationInterface configuration;
    // Both passes read this same port from the configuration.
    configuration.set("TEST_INTERFACE", "SOCKET_PORT", std::to_string(nettest::freePort()));
    for (const char* systemType : {"ZK", "QB"})
    {
        std::unique_ptr<Module> module(new TestInterface());
        TestInterface& testInterface = static_cast<TestInterface&>(*module);
        testInterface.setConfigurationInterface(&configuration);
        // With every hook null, init must still succeed.
        testInterface.setScaleTestInterface(nullptr);
        testInterface.setLightCurtainTestInterface(nullptr);
        testInterface.setControlboardMKIITestInterface(nullptr);
        testInterface.setWeightDatabaseTestInterface(nullptr);
        testInterface.setPayControlInterface(nullptr);
        EXPECT_TRUE(module->init(systemType));
        module->start();
        nettest::TestPeer peer;
        // Only the QB pass connects a client, and it waits for the connection to be logged before
        // stopping.
        if (std::string(systemType) == "QB")
        {
            ASSERT_TRUE(peer.connect(testInterface.getListeningPort()));
            ASSERT_TRUE(nettest::eventually([&] { return logs.text().find("Connection status: 1") != std::string::npos; }));
        }
        module->stop();
    }
}

TEST(TestInterfaceShellTest, StatusWaitsForTheTestFlowThenIsOkAndStillBlocking)
{
    test::ScopedLogDirectory logs;
    TestInterface testInterface;
    HardwareStatusInterface* status = testInterface.getHardwareStatusInterface();
    ASSERT_NE(nullptr, status);
    EXPECT_EQ("TestInterface", status->getName());
    EXPECT_TRUE(status->getNames().empty());
    EXPECT_EQ("", status->getFirmwareVersion(""));

    const HardwareStatus waiting = status->getHardwareStatus("");
    EXPECT_EQ(HardwareStatusType::OFF, waiting.m_type);
    EXPECT_EQ("Test interface waiting for flow start command", waiting.m_text);
    EXPECT_TRUE(waiting.m_block);

    // startTestFlow belongs to the concrete status class, so the interface pointer is cast down.
    static_cast<TestInterfaceHardwareStatus*>(status)->startTestFlow();
    const HardwareStatus released = status->getHardwareStatus("Scale");
    EXPECT_EQ(HardwareStatusType::OK, released.m_type);
    EXPECT_EQ("", released.m_text);
    EXPECT_TRUE(released.m_block);
    // A non-empty name is logged as a misuse but still gets the same answer.
    EXPECT_NE(std::string::npos, logs.text().find("getHardwareStatus should not be called with name"));
}

} // namespace
} // namespace sco
} // namespace zarn
