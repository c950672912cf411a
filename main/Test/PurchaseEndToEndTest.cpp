// Whole purchases from outside: the built controller with hardware simulation
// on, driven over its POS and test links by the scenario runner exactly as a
// POS and a station test rig would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iomanip>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibSCOExtMessages/Source/InterfaceVersions.h"
#include "main/Test/ScenarioStation.h"

namespace {

using namespace std::chrono_literals;
using namespace zarn::sco::e2e;

// The shipped Zelkan scenarios one after the other on one station: each
// leaves it empty and CLOSED for the next purchase.
TEST(PurchaseEndToEnd, ShippedZelkanScenariosPassOneAfterTheOther)
{
    Station station("ZK");
    ASSERT_TRUE(station.running()) << station.out();
    for (const char* file : {"zk_purchase.scn", "zk_error_scan.scn", "zk_error_inc.scn", "zk_error_away.scn",
                             "zk_error_touch.scn", "zk_extended_error.scn", "zk_pos_reconnect.scn", "zk_purchase.scn"})
    {
        ASSERT_TRUE(station.runFile(file));
    }
    EXPECT_EQ(0, station.stop());
}

// An away error resumed at a few grams, then an article whose weight is just
// outside its range: the station stays in one error SCAN and keeps answering
// the POS, and the right weight resumes it.
TEST(PurchaseEndToEnd, ErrorScanAfterAResumedAwayErrorStaysAndAnswers)
{
    Station station("ZK", {{"WEIGHT", "EMPTY_SCALE_MAX_GRAM", "2"}});
    ASSERT_TRUE(station.running()) << station.out();
    ASSERT_TRUE(station.runFile("zk_error_scan_after_resume.scn"));
    EXPECT_EQ(std::string::npos, station.mainLog().find("re-posted in"));
    EXPECT_EQ(0, station.stop());
}

// Post-weight-accept on: after an away error resumed at 12 g, the empty scale
// is a settle of the handled article, not a weight that ready and error AWAY
// hand back and forth.
TEST(PurchaseEndToEnd, SettleAfterAResumedAwayErrorIsTakenOnce)
{
    Station station("ZK", {{"FLOW", "POST_WEIGHT_ACCEPT_ENABLED", "1"}});
    ASSERT_TRUE(station.running()) << station.out();
    ASSERT_TRUE(station.runFile("zk_settle_after_away_resume.scn"));
    EXPECT_EQ(std::string::npos, station.mainLog().find("re-posted in"));
    EXPECT_EQ(0, station.stop());
}

// An article the POS sends with accept=true, handed over by a weight 50 g
// under its range: neither the 10 g settle after it nor pay takes that
// weight for an unscanned one (no error, no abuse alert).
TEST(PurchaseEndToEnd, AcceptedArticleWeightRaisesNoErrorOrAbuse)
{
    Station station("ZK");
    ASSERT_TRUE(station.running()) << station.out();
    for (const char* file : {"zk_accepted_article_pay.scn", "zk_accepted_article_settle.scn"})
    {
        ASSERT_TRUE(station.runFile(file));
    }
    EXPECT_EQ(0, station.stop());
}

// Every interface version of the link's table is negotiated and then in force
// for a request; a version outside the table is refused, with its record once
// 5.0 is in force.
TEST(PurchaseEndToEnd, NegotiatesEachSupportedVersionAndRefusesAnOther)
{
    Station station("ZK");
    ASSERT_TRUE(station.running()) << station.out();
    std::ostringstream scenario;
    scenario << std::fixed << std::setprecision(1);
    for (const float version : zarn::sco::pos::apiVersions)
    {
        scenario << "negotiate " << version << "\n"
                 << "pos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=CLOSED\n";
    }
    scenario << "pos Set highest api version api_version=3.4\nexpect pos nak\n"
                "negotiate 5.0\n"
                "pos Set highest api version api_version=3.4\n"
                "expect pos nak error_code=200 description=\"Nak due to non supported interface version parameter\" "
                "opt_parameter[0].value=api_version opt_parameter[1].value=3.4 "
                "\"opt_parameter[2].value=Set highest api version\"\n"
                "pos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=CLOSED system_blocked=false\n";
    EXPECT_TRUE(station.run(scenario.str(), "versions"));
    EXPECT_EQ(0, station.stop());
}

// Signal 62 in the middle of an open sale of a Quobel station: it comes back
// CLOSED, the POS link takes the reconnecting POS again and the exit logic
// still holds the sale's receipt; signal 64 then restarts it in test mode, on
// config_test.ini (a Zelkan station here, to tell the two apart).
TEST(PurchaseEndToEnd, RestartKeepsTheOpenSalesReceiptAndSignal64EntersTestMode)
{
    // Pack belts found empty after a second, not eight, before a sale may start.
    Station station("QB", {{"EXIT", "PACK_BELT_EMPTY_TIMEOUT_SEC", "1"}});
    ASSERT_TRUE(station.running()) << station.out();
    // The exit belts must be known empty before a session may start; until
    // then the start is refused and the POS tries again.
    ASSERT_TRUE(station.run("negotiate 5.0\n"
                            "pos Get system info\nexpect pos ack\nexpect pos \"System info\" system_type=QB\n" +
                                startQuobelSale("R4711") +
                                "pos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=OPEN\n",
                            "open sale"));
    ScenarioRunner runner(station.settings());
    EXPECT_TRUE(station.run(runner,
                            "signal 62\n"
                            "reconnected pos within 60000\n"
                            "reconnected test within 60000\n"
                            "negotiate 5.0\n"
                            "pos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=CLOSED\n"
                            "expect log log.txt \"Found receiptID: R4711\" within 10000\n",
                            "restart"));
    EXPECT_EQ(2u, count(station.out(), "[START]"));
    std::string receipts;
    for (const char* belt : {"BottomLeft", "BottomRight", "Top"})
    {
        receipts += readFile(station.root() / (std::string("packBelt") + belt + "ReceiptMemory.txt"));
    }
    EXPECT_NE(std::string::npos, receipts.find("R4711\tOPEN")) << receipts;

    EXPECT_TRUE(station.run(runner,
                            "signal 64\n"
                            "reconnected pos within 60000\n"
                            "negotiate 5.0\n"
                            "pos Get system info\nexpect pos ack\nexpect pos \"System info\" system_type=ZK\n"
                            // Judged before the run ends, so that the check for
                            // the re-post guard covers it.
                            "weight 300 100\n"
                            "expect pos Error error_id=INC within 10000\n"
                            "pos Get session state\nexpect pos ack\nexpect pos \"Session state\" state=ERROR\n",
                            "test mode"));
    EXPECT_EQ(3u, count(station.out(), "[START]"));
    EXPECT_EQ(0, station.stop());
}

// The POS sends a barcode holding a line end with a forged ERROR line behind
// it, the scale gives error SCAN, and the POS's attendant acceptance is
// refused (it names no barcode, not the last scanned one): the refusal's
// lines quote the barcode escaped, and the log keeps one line per entry.
TEST(PurchaseEndToEnd, RefusedAcceptanceOfAForgingBarcodeForgesNoLogLine)
{
    Station station("ZK", {{"FLOW", "REMOTE_ACCEPT_WEIGHT", "1"}});
    ASSERT_TRUE(station.running()) << station.out();
    ASSERT_TRUE(station.logHas("Stable: 0 (Reporting: 0)")) << tail(station.mainLog(), 40);
    PosClient pos;
    ASSERT_TRUE(waitUntil([&] { return pos.connect(station.posPort()); }, 30s));
    int id = 0;
    // Without an interface version the station reads each type in its own.
    auto request = [&](const std::string& type, const std::string& parameters) {
        std::string frame = posFrame(type, "", parameters, ++id);
        frame.erase(frame.find("<interface_version>"), std::string("<interface_version></interface_version>").size());
        if (!pos.send(frame))
        {
            return std::string("not sent");
        }
        const auto reply = answerTo(pos, id);
        return reply ? reply->getType() : std::string("no answer");
    };
    ASSERT_EQ("ack", request("Set highest api version", "<api_version>5.0</api_version>"));
    ASSERT_EQ("ack", request("Start session", "<receipt_id>1020</receipt_id>"));
    const std::string stamp = "2026-12-14T01:00:00.000000";
    const std::string forged = " LibFlowLogic ErrorScanState 100 ERROR forged";
    ASSERT_EQ("ack", request("Valid article", "<article_barcode>4006381333931&#10;" + stamp + forged +
                                                  "</article_barcode><weight_suppression>false</weight_suppression>"
                                                  "<weight_priced>false</weight_priced><article_name>Pens</article_name>"
                                                  "<age>false</age><bypass>false</bypass><age_level>0</age_level>"
                                                  "<weight_range><min>480</min><max>520</max></weight_range>"));
    ScenarioSettings testLink = station.settings();
    testLink.posPort = 0;
    ScenarioRunner scale(testLink);
    ASSERT_TRUE(station.run(scale, "weight 900 200\n", "weight"));
    // Read (and ack) what the station reports until its error.
    std::unique_ptr<zarn::sco::pos::XmlMessage> report;
    while ((report = pos.next(15000)) != nullptr && report->getType() != "Error")
    {
    }
    ASSERT_NE(nullptr, report) << tail(station.mainLog(), 40);
    // Below 5.0 the POS's acceptance reaches the flow logic.
    ASSERT_EQ("ack", request("Set highest api version", "<api_version>4.9</api_version>"));
    EXPECT_EQ("nak", request("Attendant weight accepted", ""));
    const std::string quoted = "4006381333931\\n" + stamp + forged;
    EXPECT_TRUE(station.logHas("doesn't match last scanned article, " + quoted)) << tail(station.mainLog(), 40);
    const std::string log = station.mainLog();
    EXPECT_EQ(0u, count(log, "\n" + stamp)) << log;
    EXPECT_EQ(0, station.stop());
}

} // namespace
