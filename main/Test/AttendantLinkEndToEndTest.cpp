// Runs the controller with the attendant and payment links on against scripted
// servers: the POS's "Sign on" reaches the attendant server, its cash request
// the payment server, and both links come back after a restart by signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibAttendInterface/Test/AttendTestSupport.h"
#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using namespace zarn::sco;
using attendtest::AttendServer;

// Reads and acks the link's documents until one of the type comes; null when
// none came in time.
std::unique_ptr<pos::XmlMessage> until(AttendServer& server, const std::string& type, int timeoutMs = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::unique_ptr<pos::XmlMessage> message = server.next(1000);
        if (!message)
        {
            continue;
        }
        server.answer(true, message->getId());
        if (message->getType() == type)
        {
            return message;
        }
    }
    return nullptr;
}

TEST(AttendantLinkEndToEnd, SignOnReachesTheAttendantServerAndBothLinksComeBackAfterARestart)
{
    AttendServer attendant;
    AttendServer payment;
    const uint16_t posPort = nettest::freePort();
    StationProcess station("sco-att-%%%%-%%%%-%%%%");
    const fs::path& root = station.root();
    std::string config = "[CONFIG]\nDATA_DIRECTORY=" + (root / "dat").string() + "/\n[LOG]\nLOG_LEVEL=DEBUG\n" +
                         "[FLOW]\nMACHINE_TYPE=ZK\n[SCALE]\nNUMBER_OF_SCALES=1\n1_CERT_SCALE=0\n" +
                         "[EXTENDED_FUNCTION]\nHW_SIMULATION=1\nHALVEK=1\nTORMEL=1\n" +
                         "[POS_INTERFACE]\nPOS_PORT=" + std::to_string(posPort) + "\n" +
                         "[ATTEND_INTERFACE]\nATTEND_START_PORT=" + std::to_string(attendant.port()) +
                         "\nATTEND_NBR_OF_PORTS=0\nATTEND_SERVER_IP=127.0.0.1\n" +
                         "[PAY_INTERFACE]\nPAY_PORT=" + std::to_string(payment.port()) + "\nPAY_SERVER_IP=127.0.0.1\n";
    useFreePorts(config);
    std::ofstream((root / "cfg" / "config.ini").string(), std::ios::binary) << config;

    station.start();
    const pid_t pid = station.pid();
    ASSERT_GT(pid, 0);

    ASSERT_TRUE(attendant.accept(30000)) << station.out();
    ASSERT_TRUE(until(attendant, "System info")) << "announced on connect";
    ASSERT_TRUE(payment.accept(30000));
    ASSERT_TRUE(until(payment, "Set highest api version"));

    PosClient posClient;
    ASSERT_TRUE(waitUntil([&] { return posClient.connect(posPort); }, 30s));
    // "Sign on" is taken once the flow has reached a closed session.
    int id = 100;
    ASSERT_TRUE(signOnOnceClosed(posClient, id)) << station.mainLog();
    EXPECT_TRUE(until(attendant, "Sign on"));

    // The payment path: the POS's request under its id, the server's ack back.
    ASSERT_TRUE(posClient.send(posFrame("Get cash inventory", "3.2", "", 500)));
    std::unique_ptr<pos::XmlMessage> relayed = until(payment, "Get cash inventory");
    ASSERT_TRUE(relayed);
    EXPECT_EQ(500, relayed->getId());
    std::unique_ptr<pos::XmlMessage> cashAnswer = answerTo(posClient, 500);
    ASSERT_TRUE(cashAnswer);
    EXPECT_EQ("ack", cashAnswer->getType());

    kill(pid, 62);
    EXPECT_TRUE(attendant.peer().waitClosed(30000));
    EXPECT_TRUE(payment.peer().waitClosed(30000));
    ASSERT_TRUE(attendant.accept(30000)) << station.out();
    EXPECT_TRUE(until(attendant, "System info"));
    ASSERT_TRUE(payment.accept(30000));
    EXPECT_TRUE(until(payment, "Set highest api version"));

    EXPECT_EQ(0, station.stop()) << station.out();
}

} // namespace
