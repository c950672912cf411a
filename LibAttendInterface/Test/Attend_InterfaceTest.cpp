/*
 * Drives Attend_Interface over loopback against a scripted AttendServer. The fixture points the
 * configuration at the server's port with a port count of 0 and wires a fake flow logic and a
 * recording observer. Its connect() accepts the link and answers the first "System info", which
 * carries the system type given to init. The tests cover the collaborators init needs,
 * BLOCK_AT_FAILURE, events sent to the server, server requests acked before they are answered,
 * moving to a new address, events dropped while unconnected, and teardown leaving no thread and no
 * late observer call.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibAttendInterface/Source/Attend_Interface.h"
#include "LibAttendInterface/Test/AttendTestSupport.h"
#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibPOSInterface/Test/POSLinkFakes.h"

namespace zarn {
namespace sco {
namespace {

using attendtest::AttendServer;
using nettest::eventually;

// Shared by the fixture and the restart test, so every module here is built with the same periods.
const attend::AttendIoController::Periods kShort(300, 60000, 50);

// The module wired as the application wires it, against a scripted server.
class Attend_InterfaceTest : public ::testing::Test
{
protected:
    Attend_InterfaceTest() : attend(new Attend_Interface(kShort))
    {
        configuration.set("ATTEND_INTERFACE", "ATTEND_START_PORT", std::to_string(server.port()));
        // With a count of 0 the link still reaches the start port itself, as connect() shows.
        configuration.set("ATTEND_INTERFACE", "ATTEND_NBR_OF_PORTS", "0");
        configuration.set("ATTEND_INTERFACE", "ATTEND_SERVER_IP", "127.0.0.1");
        attend->setConfigurationInterface(&configuration);
        attend->setFlowLogicControlInterface(&flow);
        attend->addAttendObserverInterface(&observer);
    }
    ~Attend_InterfaceTest() override
    {
        // Stops and destroys the module before any other member goes, so the server,
        // configuration, flow logic and observer are still alive while it shuts down.
        attend->stop();
        attend.reset();
    }

    // Accepts the link and answers its first "System info".
    void connect(const std::string& systemType)
    {
        ASSERT_TRUE(server.accept());
        // The first document on a new link is "System info", before any event.
        std::unique_ptr<pos::XmlMessage> info = server.next();
        ASSERT_TRUE(info);
        EXPECT_EQ("System info", info->getType());
        EXPECT_EQ(systemType, info->getStringParameter("system_type"));
        server.answer(true, info->getId());
    }

    test::ScopedLogDirectory logs;
    AttendServer server;
    test::FakeConfigurationInterface configuration;
    postest::FakeFlowLogic flow;
    attendtest::RecordingAttendObserver observer;
    std::unique_ptr<Attend_Interface> attend;
};

TEST(Attend_InterfaceInitTest, NeedsConfigurationAndFlowLogic)
{
    test::ScopedLogDirectory logs;
    test::FakeConfigurationInterface configuration;
    Attend_Interface withoutConfiguration;
    EXPECT_FALSE(withoutConfiguration.init("ZK"));

    // Counted after the first failed init, so the check covers only the init that has a
    // configuration but no flow logic.
    const int threads = nettest::threadCount();
    Attend_Interface withoutFlow;
    withoutFlow.setConfigurationInterface(&configuration);
    EXPECT_FALSE(withoutFlow.init("ZK"));
    EXPECT_EQ(threads, nettest::threadCount()) << "no worker started";
    EXPECT_EQ("Attend_Interface", Attend_Interface::name());
    EXPECT_EQ(&Attend_Interface::name(), &withoutFlow.getName());
}

// Before any connection the status is COMM with the no-connection text for both values; only "2"
// sets m_block.
TEST(Attend_InterfaceInitTest, BlockAtFailureSetsTheStatusBlockFlag)
{
    test::ScopedLogDirectory logs;
    for (const char* value : {"0", "2"})
    {
        test::FakeConfigurationInterface configuration;
        configuration.set("ATTEND_INTERFACE", "BLOCK_AT_FAILURE", value);
        postest::FakeFlowLogic flow;
        Attend_Interface attend;
        attend.setConfigurationInterface(&configuration);
        attend.setFlowLogicControlInterface(&flow);
        EXPECT_TRUE(attend.init("ZK"));
        const HardwareStatus& status = attend.getHardwareStatusInterface()->getHardwareStatus("");
        EXPECT_EQ(HardwareStatusType::COMM, status.m_type);
        EXPECT_EQ("No connection with Halvek Server", status.m_text);
        EXPECT_EQ(std::string(value) == "2", status.m_block) << value;
        attend.stop();
    }
}

TEST_F(Attend_InterfaceTest, EventsReachTheServerAndItsRequestsTheStation)
{
    ASSERT_TRUE(attend->init("ZK"));
    attend->start();
    connect("ZK");
    // Waits for the status type to become 0 once the handshake is answered, before any event is
    // sent.
    ASSERT_TRUE(eventually([&] { return attend->getHardwareStatusInterface()->getHardwareStatus("").m_type == 0; }));

    EXPECT_TRUE(attend->getAttendControlInterface()->signOn());
    // nextEvent answers and skips any keep-alive "System info" that comes in between.
    std::unique_ptr<pos::XmlMessage> signOn = server.nextEvent();
    ASSERT_TRUE(signOn);
    EXPECT_EQ("Sign on", signOn->getType());
    server.answer(true, signOn->getId());

    // The flow logic's AWAY error reaches the server as error_id "AWAY".
    attend->getFlowLogicObserverInterface()->error(ErrorType::AWAY);
    std::unique_ptr<pos::XmlMessage> error = server.nextEvent();
    ASSERT_TRUE(error);
    EXPECT_EQ("AWAY", error->getStringParameter("error_id"));
    server.answer(true, error->getId());

    // The ack of the request goes out before the answer.
    ASSERT_TRUE(server.send(attendtest::serverFrame("Get weight security level", "5.0", "", 40)));
    std::unique_ptr<pos::XmlMessage> ack = server.next();
    ASSERT_TRUE(ack);
    EXPECT_EQ("ack", ack->getType());
    EXPECT_EQ(40, ack->getId());
    std::unique_ptr<pos::XmlMessage> level = server.nextEvent();
    ASSERT_TRUE(level);
    EXPECT_EQ("Weight security level", level->getType());
    // The configuration sets no security level, yet 6 is expected under default_security.
    EXPECT_EQ(6, level->getIntParameterAtNode(0, "default_security", "security_level"));
    server.answer(true, level->getId());

    // The interface version differs from the 5.0 of the request above, and both are accepted. The
    // observer is checked right after the ack without waiting, so its "resume 7" call must already
    // have been made.
    ASSERT_TRUE(server.send(attendtest::serverFrame("Remote resume", "3.5", "<operator_id>7</operator_id>", 41)));
    std::unique_ptr<pos::XmlMessage> resumeAck = server.next();
    ASSERT_TRUE(resumeAck);
    EXPECT_EQ("ack", resumeAck->getType());
    EXPECT_EQ(std::vector<std::string>{"resume 7"}, observer.calls());
}

TEST_F(Attend_InterfaceTest, SetAddressMovesTheLinkToTheNewServer)
{
    AttendServer other;
    ASSERT_TRUE(attend->init("QB"));
    attend->start();
    connect("QB");
    // The new address takes effect at once. The old peer must see its socket closed, and the new
    // server receives a fresh "System info".
    EXPECT_TRUE(attend->getAttendControlInterface()->setAddress("127.0.0.1", other.port(), 0));
    EXPECT_TRUE(server.peer().waitClosed(3000));
    ASSERT_TRUE(other.accept());
    std::unique_ptr<pos::XmlMessage> info = other.next();
    ASSERT_TRUE(info);
    EXPECT_EQ("System info", info->getType());
    EXPECT_NE(std::string::npos, logs.text().find("Restarting interface to Attend server. Address: 127.0.0.1 Start port: " +
                                                  std::to_string(other.port()) + " Nbr of ports: 0"));
}

TEST_F(Attend_InterfaceTest, SignOnWithoutAServerAnswersTrueAndIsDropped)
{
    // Closing the listener before start makes every connect attempt fail.
    server.listener().close();
    ASSERT_TRUE(attend->init("ZK"));
    attend->start();
    // Waits for the connect error so that signOn is surely made while unconnected.
    ASSERT_TRUE(eventually([&] { return logs.text().find("Error in connect to attend server") != std::string::npos; }));
    EXPECT_TRUE(attend->getAttendControlInterface()->signOn());
    // The request still returns true; it is only logged as canceled.
    EXPECT_NE(std::string::npos, logs.text().find("Message: Sign on canceled since not connected to Attend Server"));
}

// Each pass is a new module, the server there or not: no thread is left, and
// no handler runs after the module is gone.
TEST(Attend_InterfaceRestartTest, PassesLeaveNoThreadAndNoHandler)
{
    test::ScopedLogDirectory logs;
    AttendServer server;
    // Counted before any module exists. Each pass must return to this count.
    const int before = nettest::threadCount();
    attendtest::RecordingAttendObserver observer;
    for (int pass = 0; pass < 3; ++pass)
    {
        // Pass 1 targets a free port with nothing listening, so that module never connects.
        const bool connected = pass != 1;
        test::FakeConfigurationInterface configuration;
        configuration.set("ATTEND_INTERFACE", "ATTEND_START_PORT",
                          std::to_string(connected ? server.port() : nettest::freePort()));
        configuration.set("ATTEND_INTERFACE", "ATTEND_NBR_OF_PORTS", "0");
        configuration.set("ATTEND_INTERFACE", "ATTEND_SERVER_IP", "127.0.0.1");
        postest::FakeFlowLogic flow;
        std::unique_ptr<Attend_Interface> attend(new Attend_Interface(kShort));
        attend->setConfigurationInterface(&configuration);
        attend->setFlowLogicControlInterface(&flow);
        attend->addAttendObserverInterface(&observer);
        ASSERT_TRUE(attend->init(pass == 2 ? "QB" : "ZK"));
        attend->start();
        if (connected)
        {
            ASSERT_TRUE(server.accept());
            // The handshake is left open, so teardown happens mid-handshake.
            ASSERT_TRUE(server.next());  // System info, left unanswered
            if (pass == 0)
            {
                attend->stop();
            }
            attend.reset();  // the last pass: the destructor alone
            EXPECT_TRUE(server.peer().waitClosed(3000));
            // Sent after the module is gone. The empty observer list at the end shows that no
            // handler ran for it.
            server.send(attendtest::serverFrame("Remote resume", "3.5", "", 1));
        }
        else
        {
            // Waits until the failed connect has been logged, so teardown happens after a real
            // attempt.
            ASSERT_TRUE(eventually([&] { return logs.text().find("Error in connect") != std::string::npos; }));
            attend->stop();
            attend.reset();
        }
        EXPECT_TRUE(eventually([&] { return nettest::threadCount() == before; })) << "pass " << pass;
    }
    // Across all passes, including the late "Remote resume" frames, the shared observer must never
    // have been called.
    EXPECT_TRUE(observer.calls().empty());
}

} // namespace
} // namespace sco
} // namespace zarn
