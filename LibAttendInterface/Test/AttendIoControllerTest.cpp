#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibAttendInterface/Source/AttendInterfaceHardwareStatusImplementation.h"
#include "LibAttendInterface/Source/AttendIoController.h"
#include "LibAttendInterface/Test/AttendTestSupport.h"

namespace zarn {
namespace sco {
namespace {

using attend::AttendIoController;
using attendtest::AttendServer;
using attendtest::RecordingReceiver;
using nettest::eventually;

pos::XmlMessage typed(const std::string& type)
{
    pos::XmlMessage message;
    message.setType(type);
    return message;
}

// The ports of the connection attempts, in order, from the log.
std::vector<int> attemptedPorts(const std::string& log)
{
    std::vector<int> ports;
    const std::string marker = "resolving 127.0.0.1 : ";
    for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
    {
        ports.push_back(std::stoi(log.substr(at + marker.size())));
    }
    return ports;
}

int acceptOn(int fd, int timeoutMs = 5000)
{
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0)
    {
        return -1;
    }
    return ::accept(fd, nullptr, nullptr);
}

class AttendIoControllerTest : public ::testing::Test
{
protected:
    // Short periods: resend after 200 ms, reconnect after 50 ms, no alive tick.
    explicit AttendIoControllerTest(unsigned int sendMs = 200)
        : controller(new AttendIoController(AttendIoController::Periods(sendMs, 60000, 50)))
    {
    }
    ~AttendIoControllerTest() override { controller->stop(); }

    void connect(AttendServer& to)
    {
        ASSERT_TRUE(controller->init(to.port(), 0, &receiver, "127.0.0.1"));
        controller->start();
        ASSERT_TRUE(to.accept());
        ASSERT_TRUE(eventually([&] { return controller->getConnectionStatus(); }));
    }

    // A link with these periods to a server whose small receive buffer soon
    // stops the link's writes; the server's end of the connection.
    int connectToSmallBuffer(const AttendIoController::Periods& periods, nettest::TestListener& server)
    {
        controller.reset(new AttendIoController(periods));
        server.setReceiveBuffer(4096);
        server.listen();
        EXPECT_TRUE(controller->init(server.port(), 0, &receiver, "127.0.0.1"));
        controller->start();
        const int fd = server.accept();
        EXPECT_TRUE(eventually([&] { return controller->getConnectionStatus(); }));
        return fd;
    }

    test::ScopedLogDirectory logs;
    RecordingReceiver receiver;
    std::unique_ptr<AttendIoController> controller;
};

TEST(AttendPortCycleTest, StepsFromStartToStartPlusCountWithinSixteenBitsNeverZero)
{
    EXPECT_EQ(65004, AttendIoController::nextPort(65003, 65003, 5));
    EXPECT_EQ(65003, AttendIoController::nextPort(65008, 65003, 5));
    EXPECT_EQ(65535, AttendIoController::nextPort(65534, 65530, 10));
    EXPECT_EQ(65530, AttendIoController::nextPort(65535, 65530, 10));  // no wrap to 0
    EXPECT_EQ(1, AttendIoController::nextPort(1, 0, 0));               // port 0 is never tried
    EXPECT_EQ(2, AttendIoController::nextPort(1, 0, 2));
    EXPECT_EQ(7000, AttendIoController::nextPort(7000, 7000, 0));
    EXPECT_EQ(7001, AttendIoController::nextPort(7000, 7000, 4000000000u));  // a huge count stays in range
}

// Four ports in a row, only the third listening: the link tries them in turn,
// and after a lost connection goes on from the port after the connected one.
TEST_F(AttendIoControllerTest, PortCycleFindsTheOneListeningPort)
{
    attendtest::PortRow row(4);
    ASSERT_TRUE(row.ok());
    const int listening = row.listen(2);
    ASSERT_TRUE(controller->init(row.first(), 3, &receiver, "127.0.0.1"));
    controller->start();
    {
        nettest::TestPeer first(acceptOn(listening));
        ASSERT_TRUE(first.isOpen());
        ASSERT_TRUE(eventually([&] { return controller->getConnectionStatus(); }));
    }  // the server closes the link
    nettest::TestPeer second(acceptOn(listening));
    ASSERT_TRUE(second.isOpen());
    const int b = row.first();
    const std::vector<int> ports = attemptedPorts(logs.text());
    ASSERT_GE(ports.size(), 7u);
    EXPECT_EQ((std::vector<int>{b, b + 1, b + 2, b + 3, b, b + 1, b + 2}), std::vector<int>(ports.begin(), ports.begin() + 7));
}

class AttendIoControllerSlowSendTest : public AttendIoControllerTest
{
protected:
    AttendIoControllerSlowSendTest() : AttendIoControllerTest(1500) {}
};

TEST_F(AttendIoControllerSlowSendTest, OneMessageInFlightEachTransmissionWithAFreshId)
{
    AttendServer server;
    connect(server);
    for (const char* type : {"Sign on", "Help", "Sign off"})
    {
        pos::XmlMessage message = typed(type);
        message.setId(77);  // overwritten
        controller->send(message);
    }
    std::unique_ptr<pos::XmlMessage> first = server.next();
    ASSERT_TRUE(first);
    EXPECT_EQ("Sign on", first->getType());
    EXPECT_EQ(1, first->getId());
    EXPECT_FALSE(server.next(400)) << "the second waits for the first's answer";
    std::unique_ptr<pos::XmlMessage> resent = server.next();
    ASSERT_TRUE(resent);
    EXPECT_EQ("Sign on", resent->getType());
    EXPECT_EQ(2, resent->getId());
    // A nak is no answer: the message stays in flight, but is not resent at once.
    ASSERT_TRUE(server.answer(false, resent->getId()));
    EXPECT_FALSE(server.next(400));
    std::unique_ptr<pos::XmlMessage> again = server.next();
    ASSERT_TRUE(again);
    EXPECT_EQ("Sign on", again->getType());
    EXPECT_EQ(3, again->getId());
    // The ack of the first transmission still acknowledges it.
    ASSERT_TRUE(server.answer(true, first->getId()));
    std::unique_ptr<pos::XmlMessage> second = server.next();
    ASSERT_TRUE(second);
    EXPECT_EQ("Help", second->getType());
    EXPECT_EQ(4, second->getId());
    // A late ack of the settled message's last transmission acknowledges nothing.
    ASSERT_TRUE(server.answer(true, again->getId()));
    EXPECT_FALSE(server.next(400));
    ASSERT_TRUE(server.answer(true, 99));
    EXPECT_FALSE(server.next(300));
    ASSERT_TRUE(server.answer(true, second->getId()));
    std::unique_ptr<pos::XmlMessage> third = server.next();
    ASSERT_TRUE(third);
    EXPECT_EQ("Sign off", third->getType());
    EXPECT_EQ(5, third->getId());
    EXPECT_NE(std::string::npos, logs.text().find("Ack response, id=99 did not match any sent id"));
}

TEST_F(AttendIoControllerTest, AnUnansweredMessageGoesFiveTimesThenTheLinkIsReopened)
{
    AttendServer server;
    connect(server);
    pos::XmlMessage help = typed("Help");
    controller->send(help);
    std::set<int> ids;
    for (int i = 0; i < 5; ++i)
    {
        std::unique_ptr<pos::XmlMessage> message = server.next();
        ASSERT_TRUE(message) << "transmission " << i + 1;
        EXPECT_EQ("Help", message->getType());
        ids.insert(message->getId());
    }
    EXPECT_EQ(5u, ids.size());
    EXPECT_TRUE(server.peer().waitClosed(3000)) << "no sixth transmission, the link closes";
    EXPECT_NE(std::string::npos, logs.text().find("No more resend tries for Message: Help throw it."));
    ASSERT_TRUE(server.accept()) << "and is opened again";
    EXPECT_FALSE(server.next(500)) << "the dropped message stays dropped";
}

TEST_F(AttendIoControllerTest, ServerMessagesAreAnsweredUnderTheirIdsTwoInOneSegment)
{
    receiver.setScript([](const pos::XmlMessage& message) { return message.getType() == "Remote resume" ? 0 : 1; });
    AttendServer server;
    connect(server);
    ASSERT_TRUE(server.send(attendtest::serverFrame("Remote resume", "3.5", "", 500) +
                            attendtest::serverFrame("Remote age accepted", "3.0", "", 501)));
    std::unique_ptr<pos::XmlMessage> first = server.next();
    std::unique_ptr<pos::XmlMessage> second = server.next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ("ack", first->getType());
    EXPECT_EQ(500, first->getId());
    EXPECT_EQ("nak", second->getType());
    EXPECT_EQ(501, second->getId());
    EXPECT_EQ((std::vector<std::string>{"Remote resume", "Remote age accepted"}), receiver.types());
}

// A server that floods the link and reads nothing: the answers' write times
// out, the link drops, and stop does not wait for the server.
TEST_F(AttendIoControllerTest, AServerThatReadsNothingHoldsNeitherTheLinkNorStop)
{
    controller.reset(new AttendIoController(AttendIoController::Periods(60000, 60000, 60000, 300)));
    nettest::TestListener stalling(0, false);
    stalling.setReceiveBuffer(4096);
    stalling.listen();
    ASSERT_TRUE(controller->init(stalling.port(), 0, &receiver, "127.0.0.1"));
    controller->start();
    nettest::TestPeer peer(stalling.accept());
    ASSERT_TRUE(peer.isOpen());
    // Each message handled is many log lines: only errors keep the flood quick.
    Logger::setReportLevel(Logger::ERROR);
    std::future<void> stopped;
    {
        nettest::Flood flood(peer, attendtest::serverFrame("Remote resume", "3.5", "", 9));
        // The write times out or the answers waiting pass their bound: either
        // drops the link, on a loaded machine only after minutes.
        EXPECT_TRUE(eventually([&] { return !controller->getConnectionStatus(); }, testlimit::timeLeftMs()));
        stopped = std::async(std::launch::async, [&] { controller->stop(); });
        EXPECT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(5)));
    }
    stopped.wait();
}

// A server that asks faster than it reads: the answers waiting for it stay
// within their bound; past it the link is closed with one warning.
TEST_F(AttendIoControllerTest, AServerThatAsksFasterThanItReadsIsClosedWithOneWarning)
{
    controller.reset(new AttendIoController(AttendIoController::Periods(60000, 60000, 60000, 60000)));
    nettest::TestListener listener(0, false);
    // Small socket buffers: the answers pile up in the link soon.
    listener.setReceiveBuffer(4096);
    listener.listen();
    ASSERT_TRUE(controller->init(listener.port(), 0, &receiver, "127.0.0.1"));
    controller->start();
    nettest::TestPeer peer(listener.accept());
    ASSERT_TRUE(peer.isOpen());
    // Each message handled is many log lines: warnings only keep the flood quick.
    Logger::setReportLevel(Logger::WARNING);
    {
        nettest::SlowReader reader(peer);
        nettest::Flood flood(peer, attendtest::serverFrame("Remote resume", "3.5", "", 9), 1024 * 1024 * 1024);
        // On a loaded machine the buffers fill only after minutes.
        EXPECT_TRUE(eventually([&] { return reader.closed(); }, testlimit::timeLeftMs()))
            << reader.received() << " bytes read";
    }
    const std::string warning = "bytes wait to be sent, the server reads too slowly";
    ASSERT_TRUE(eventually([&] { return logs.text().find(warning) != std::string::npos; }));
    const std::string log = logs.text();
    EXPECT_EQ(std::string::npos, log.find(warning, log.find(warning) + 1));
}

// A server that takes in nothing of a long write: the write times out, and
// the link drops although nothing more waits to be sent.
TEST_F(AttendIoControllerTest, AWriteTheServerDoesNotTakeTimesOut)
{
    nettest::TestListener stalling(0, false);
    nettest::TestPeer peer(connectToSmallBuffer(AttendIoController::Periods(60000, 60000, 60000, 300), stalling));
    ASSERT_TRUE(peer.isOpen());
    // More than the socket buffers hold: the write cannot end.
    pos::XmlMessage big = typed("Help");
    big.setParameter("filler", std::string(4 * 1024 * 1024, 'x'));
    const auto sent = std::chrono::steady_clock::now();
    controller->send(big);
    ASSERT_TRUE(eventually([&] { return !controller->getConnectionStatus(); }, 20000));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(300));
    EXPECT_NE(std::string::npos, logs.text().find("Error writing to socket: Connection timed out"));
}

// When the bound on waiting answers drops the link, the message still in
// flight is settled without a second close: the first reconnect holds.
TEST_F(AttendIoControllerTest, AfterTheWriteBoundDropsTheLinkTheFirstReconnectHolds)
{
    nettest::TestListener listener(0, false);
    nettest::TestPeer first(connectToSmallBuffer(AttendIoController::Periods(300, 60000, 300, 60000), listener));
    ASSERT_TRUE(first.isOpen());
    pos::XmlMessage help = typed("Help");
    controller->send(help);
    // Each message handled is many log lines: warnings only keep the flood quick.
    Logger::setReportLevel(Logger::WARNING);
    {
        nettest::Flood flood(first, attendtest::serverFrame("Remote resume", "3.5", "", 9), 1024 * 1024 * 1024);
        // On a loaded machine the buffers fill only after minutes.
        ASSERT_TRUE(eventually([&] { return !controller->getConnectionStatus(); }, testlimit::timeLeftMs()));
    }
    nettest::TestPeer second(listener.accept());
    ASSERT_TRUE(second.isOpen());
    EXPECT_FALSE(second.waitClosed(1500)) << "the station closed its own reconnect";
    EXPECT_TRUE(controller->getConnectionStatus());
}

// Each bad input closes the link, which comes back on the same port.
TEST_F(AttendIoControllerTest, BadAndOversizedFramesClose)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"not XML", "<ZARN_SCO><oops></ZARN_SCO>", "Exception constructing input "},
        {"unknown type", attendtest::serverFrame("No such message", "3.0", "", 7), "Exception constructing input "},
        {"unlisted version", attendtest::serverFrame("Remote resume", "9.9", "", 8), "Exception constructing input "},
        {"no delimiter within the bound", std::string(11000, 'x'), "Error in input: frame longer than 10240 bytes"},
        {"frame over the bound", "<ZARN_SCO>" + std::string(10300, ' ') + "</ZARN_SCO>",
         "Error in input: frame longer than 10240 bytes"},
    };
    AttendServer server;
    connect(server);
    for (const Case& c : cases)
    {
        ASSERT_TRUE(server.send(c.bytes)) << c.name;
        EXPECT_TRUE(server.peer().waitClosed(3000)) << c.name;
        EXPECT_NE(std::string::npos, logs.text().find(c.logged)) << c.name;
        ASSERT_TRUE(server.accept()) << c.name;
    }
    EXPECT_TRUE(receiver.types().empty());
    // A frame just inside the bound is read.
    const std::string padding(10240 - attendtest::serverFrame("Remote resume", "3.5", "", 9).size(), ' ');
    ASSERT_TRUE(server.send(attendtest::serverFrame("Remote resume", "3.5", padding, 9)));
    std::unique_ptr<pos::XmlMessage> reply = server.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ("ack", reply->getType());
}

TEST_F(AttendIoControllerTest, StatusFollowsTheLink)
{
    attend::AttendInterfaceHardwareStatusImplementation status(*controller);
    controller->setBlockFlag(true);
    EXPECT_EQ(HardwareStatusType::COMM, status.getHardwareStatus("").m_type);
    EXPECT_EQ("No connection with Halvek Server", status.getHardwareStatus("").m_text);
    AttendServer server;
    connect(server);
    EXPECT_EQ(HardwareStatusType::OK, status.getHardwareStatus("").m_type);
    EXPECT_EQ("Working", status.getHardwareStatus("").m_text);
    EXPECT_TRUE(status.getHardwareStatus("").m_block);
    EXPECT_EQ(HardwareStatusType::OK, status.getHardwareStatus("HalvekServer").m_type);
    server.peer().close();
    ASSERT_TRUE(eventually([&] { return status.getHardwareStatus("").m_type == HardwareStatusType::COMM; }));
    EXPECT_TRUE(status.getHardwareStatus("").m_block);
    EXPECT_EQ("HalvekServer", status.getName());
    EXPECT_TRUE(status.getNames().empty());
    EXPECT_EQ("", status.getFirmwareVersion(""));
    EXPECT_NE(std::string::npos, logs.text().find("Hardware status should not be called with name"));
}

TEST_F(AttendIoControllerTest, AMessageSentWhileDownIsNeverSent)
{
    attendtest::PortRow row(1);
    ASSERT_TRUE(row.ok());
    ASSERT_TRUE(controller->init(row.first(), 0, &receiver, "127.0.0.1"));
    controller->start();
    ASSERT_TRUE(eventually([&] { return logs.text().find("Error in connect to attend server") != std::string::npos; }));
    pos::XmlMessage help = typed("Help");
    controller->send(help);
    EXPECT_NE(std::string::npos, logs.text().find("Message: Help canceled since not connected to Attend Server"));
    nettest::TestPeer peer(acceptOn(row.listen(0)));
    ASSERT_TRUE(peer.isOpen());
    EXPECT_TRUE(peer.readUntil(pos::XmlMessage::delimiter(), 500).empty());
}

std::size_t occurrences(const std::string& text, const std::string& token)
{
    std::size_t n = 0;
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
    {
        ++n;
    }
    return n;
}

// A server that stays down is logged once at ERROR with the real error, then
// once a period while it lasts; its return is one INFO.
TEST_F(AttendIoControllerTest, AServerThatIsDownIsLoggedOnceAPeriodAndItsReturnOnce)
{
    AttendIoController::Periods periods(200, 60000, 20);
    periods.failureLogMs = 3600000;
    controller.reset(new AttendIoController(periods));
    attendtest::PortRow row(1);
    ASSERT_TRUE(row.ok());
    ASSERT_TRUE(controller->init(row.first(), 0, &receiver, "127.0.0.1"));
    controller->start();
    ASSERT_TRUE(eventually([&] { return attemptedPorts(logs.text()).size() >= 6; }));
    const std::string down = logs.text();
    EXPECT_EQ(1u, occurrences(down, "ERROR")) << down;
    EXPECT_NE(std::string::npos, down.find("Error in connect to attend server 127.0.0.1: Connection refused"));
    nettest::TestPeer peer(acceptOn(row.listen(0)));
    ASSERT_TRUE(peer.isOpen());
    // Back once the server has answered on the new connection.
    ASSERT_TRUE(peer.send(attendtest::serverFrame("Remote resume", "3.5", "", 5)));
    ASSERT_TRUE(nettest::readMessage(peer));
    ASSERT_TRUE(eventually([&] { return controller->getConnectionStatus(); }));
    EXPECT_EQ(1u, occurrences(logs.text(), "INFO  Connected to attend server 127.0.0.1 again"));
    EXPECT_EQ(1u, occurrences(logs.text(), "ERROR"));
}

// A server that accepts and drops at once, plainly or with a reset, is a
// failed connect: one ERROR naming the error, no line a drop, and one INFO
// once a connection works again; the loss of that one is an ERROR again.
TEST_F(AttendIoControllerTest, AServerThatAcceptsAndDropsIsLoggedLikeARefusedConnect)
{
    for (const bool reset : {false, true})
    {
        SCOPED_TRACE(reset ? "reset" : "close");
        test::ScopedLogDirectory caseLogs;
        AttendIoController::Periods periods(200, 60000, 20);
        periods.failureLogMs = 3600000;
        controller.reset(new AttendIoController(periods));
        AttendServer server;
        ASSERT_TRUE(controller->init(server.port(), 0, &receiver, "127.0.0.1"));
        controller->start();
        for (int drop = 0; drop < 20; ++drop)
        {
            ASSERT_TRUE(server.accept()) << drop;
            if (reset)
            {
                server.peer().reset();
            }
            else
            {
                server.peer().close();
            }
        }
        ASSERT_TRUE(server.accept());
        ASSERT_TRUE(server.send(attendtest::serverFrame("Remote resume", "3.5", "", 5)));
        ASSERT_TRUE(server.next());
        ASSERT_TRUE(eventually([&] { return occurrences(caseLogs.text(), " again") == 1; }));
        const std::string log = caseLogs.text();
        EXPECT_EQ(1u, occurrences(log, "ERROR")) << log;
        EXPECT_EQ(1u, occurrences(log, "INFO  Connected to attend server 127.0.0.1 again")) << log;
        // A connection that worked and is lost is an error of its own.
        server.peer().close();
        ASSERT_TRUE(eventually([&] { return occurrences(caseLogs.text(), "ERROR") == 2; })) << caseLogs.text();
        const std::string lost = caseLogs.text();
        EXPECT_EQ(lost.rfind("ERROR"), lost.rfind("ERROR Error in input: ")) << lost;
        controller->stop();
    }
}

TEST_F(AttendIoControllerTest, AServerThatStaysDownIsLoggedAgainAfterThePeriod)
{
    AttendIoController::Periods periods(200, 60000, 20);
    periods.failureLogMs = 300;
    controller.reset(new AttendIoController(periods));
    attendtest::PortRow row(1);
    ASSERT_TRUE(row.ok());
    ASSERT_TRUE(controller->init(row.first(), 0, &receiver, "127.0.0.1"));
    const auto start = std::chrono::steady_clock::now();
    controller->start();
    ASSERT_TRUE(eventually([&] { return occurrences(logs.text(), "ERROR") >= 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// A restart moves the link to the new server on the same I/O thread, with one
// connection attempt; after stop a restart changes nothing.
TEST_F(AttendIoControllerTest, RestartMovesTheLinkAndIsIgnoredAfterStop)
{
    AttendServer first;
    AttendServer second;
    connect(first);
    const int threads = nettest::threadCount();
    EXPECT_TRUE(controller->restart(second.port(), 0, &receiver, "127.0.0.1"));
    EXPECT_TRUE(first.peer().waitClosed(3000));
    ASSERT_TRUE(second.accept());
    ASSERT_TRUE(eventually([&] { return controller->getConnectionStatus(); }));
    EXPECT_EQ(threads, nettest::threadCount());
    EXPECT_EQ(-1, second.listener().accept(400)) << "no second attempt from a connect timer left armed";
    pos::XmlMessage help = typed("Help");
    controller->send(help);
    std::unique_ptr<pos::XmlMessage> message = second.next();
    ASSERT_TRUE(message);
    EXPECT_EQ("Help", message->getType());

    controller->stop();
    EXPECT_TRUE(second.peer().waitClosed(3000));
    EXPECT_TRUE(controller->restart(first.port(), 0, &receiver, "127.0.0.1"));
    EXPECT_EQ(-1, first.listener().accept(400));
    controller->send(help);
    EXPECT_NE(std::string::npos, logs.text().find("Message: Help canceled since request to stop"));
}

} // namespace
} // namespace sco
} // namespace zarn
