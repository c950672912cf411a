// Two controllers on one machine, each with its own ports and data folder,
// sharing learnt article weights over the weight database's station protocol.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "main/Test/ScenarioStation.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::sco::e2e;

const std::string kPens = "pos Valid article article_barcode=4006381333931 weight_suppression=false weight_priced=false "
                          "article_name=Pens age=false bypass=false count=1 age_level=0\nexpect pos ack\n";

const std::string kPayAndEnd = "pos Pay session\nexpect pos ack\n"
                               "pos End session pay_method=CARD\nexpect pos ack\n"
                               "weight 0 200\n";

// Station A holds the master database and learns an article's weight at
// level 5; station B, new to the article, names A (as 127.0.0.2, which is not
// one of its own addresses) as its master and weighs the article against what
// A learnt from its first scan on. Both use one database port: B's own
// server finds it taken, which leaves B's client and store alone.
TEST(TwoStationEndToEnd, TheSecondStationUsesTheWeightTheFirstLearnt)
{
    const uint16_t databasePort = zarn::sco::nettest::freePort();
    Station master("ZK",
                   {{"FLOW", "WEIGHT_SECURITY_LEVEL", "5"},
                    {"STORAGE", "DATABASE_ADDRESS", "127.0.0.1"},
                    {"STORAGE", "DATABASE_ALLOWED_CLIENTS", "127.0.0.0/8"}},
                   "ZK", databasePort);
    ASSERT_TRUE(master.running()) << master.out();
    ASSERT_TRUE(master.logHas("I'm classified as having the Master Database")) << tail(master.mainLog(), 40);
    // The empty scale's first stable weight must come before the scan: coming
    // after it, it would end the article's wait for its weight unlearnt.
    ASSERT_TRUE(master.logHas("Stable: 0 (Reporting: 0)")) << tail(master.mainLog(), 40);
    ASSERT_TRUE(master.run("negotiate 5.0\npos Start session receipt_id=A1\nexpect pos ack\n" + kPens +
                               "weight 500 200\n"
                               "expect pos \"Article handled\" article_barcode=4006381333931 within 10000\n",
                           "learn"));
    ASSERT_TRUE(master.logHas("Update weight in database: 4006381333931 500")) << tail(master.mainLog(), 60);
    ASSERT_TRUE(master.run("negotiate 5.0\n" + kPayAndEnd, "pay"));

    Station client("ZK", {{"STORAGE", "DATABASE_ADDRESS", "127.0.0.2"}}, "ZK", databasePort);
    ASSERT_TRUE(client.running()) << client.out();
    ASSERT_TRUE(client.logHas("Connection to remote weight database 127.0.0.2", 30s)) << tail(client.mainLog(), 60);
    ASSERT_TRUE(client.logHas("Stable: 0 (Reporting: 0)")) << tail(client.mainLog(), 40);
    // A weight far from what A learnt is refused; the learnt one is taken.
    EXPECT_TRUE(client.run("negotiate 5.0\n"
                           "pos Get system info\nexpect pos ack\nexpect pos \"System info\" database=MASTER\n"
                           "pos Start session receipt_id=B1\nexpect pos ack\n" +
                               kPens +
                               "weight 900 200\n"
                               "expect pos Error error_id=SCAN within 10000\n"
                               "weight 500 200\n"
                               "expect pos \"Auto resume\" within 10000\n"
                               "expect pos \"Article handled\" article_barcode=4006381333931 weight=500 within 10000\n" +
                               kPayAndEnd,
                           "use"));
    const std::string clientLog = client.mainLog();
    EXPECT_NE(std::string::npos, clientLog.find("Got article, returning weight 500")) << tail(clientLog, 80);
    // The weight was known at the first scan, before B had learnt anything.
    const auto added = clientLog.find("Adding article: 4006381333931");
    ASSERT_NE(std::string::npos, added) << tail(clientLog, 80);
    EXPECT_NE(std::string::npos, clientLog.substr(added, clientLog.find('\n', added) - added).find("weightRanges: (500, "))
        << clientLog.substr(added, 300);
    EXPECT_LT(added, clientLog.find("Update weight in database"));

    EXPECT_EQ(0, client.stop());
    EXPECT_EQ(0, master.stop());
}

} // namespace
