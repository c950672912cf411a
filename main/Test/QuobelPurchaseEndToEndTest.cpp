// Whole purchases of the Quobel model and cashier-mode learning, driven over
// the POS and test links of the built controller by the shipped scenarios.
#include <string>

#include <gtest/gtest.h>

#include "main/Test/ScenarioStation.h"

namespace {

using namespace zarn::sco::e2e;

// Pack belts found empty after a second, not eight, before a sale may start.
const std::vector<Setting> kQuobelSettings = {{"EXIT", "PACK_BELT_EMPTY_TIMEOUT_SEC", "1"}};

// The Quobel scenarios one after the other on one station at weight security
// level 6: a purchase through belt and light curtain, the unscanned item and
// the blocked light curtain; each leaves the station with an empty scale.
TEST(QuobelPurchaseEndToEnd, ShippedQuobelScenariosPassOneAfterTheOther)
{
    Station station("QB", kQuobelSettings);
    ASSERT_TRUE(station.running()) << station.out();
    for (const char* file : {"qb_purchase.scn", "qb_abuse_ucl.scn", "qb_abuse_jam.scn", "qb_purchase.scn"})
    {
        ASSERT_TRUE(station.runFile(file));
    }
    EXPECT_EQ(0, station.stop());
}

// Signal 62 in the middle of a purchase with the infeed belt running, five
// times: each pass stops every module while the others may still call in,
// and starts again; the process ends cleanly, with nothing for the
// sanitizers to report.
TEST(QuobelPurchaseEndToEnd, RestartInTheMiddleOfAPurchaseFiveTimes)
{
    Station station("QB", kQuobelSettings);
    ASSERT_TRUE(station.running()) << station.out();
    for (int pass = 1; pass <= 5; ++pass)
    {
        const std::string receipt = "R" + std::to_string(3000 + pass);
        ASSERT_TRUE(station.run("negotiate 5.0\n"
                                "weight 0 100\n"
                                "poll every 500 within 60000\n"
                                "  pos Get session state\n"
                                "  expect pos \"Session state\" ref_id=$last occupied=false within 2000\n"
                                "  pos Start session receipt_id=" + receipt + "\n"
                                "  expect pos ack\n"
                                "end\n"
                                "pos Valid article article_barcode=4006381333931 weight_suppression=false "
                                "weight_priced=false article_name=Pens age=false bypass=false count=1 age_level=0 "
                                "weight_range[0].min=480 weight_range[0].max=520\n"
                                "expect pos ack\n"
                                "weight 500 200\n"
                                "expect log log.txt \"Command: 65(41)\" within 10000\n"
                                "signal 62\n"
                                "reconnected pos within 60000\n"
                                "reconnected test within 60000\n",
                                "pass " + std::to_string(pass)));
    }
    EXPECT_EQ(6u, count(station.out(), "[START]"));
    EXPECT_EQ(0, station.stop());
    for (const char* report : {"AddressSanitizer", "runtime error:", "LeakSanitizer"})
    {
        EXPECT_EQ(std::string::npos, station.out().find(report)) << tail(station.out(), 80);
    }
}

// Cashier mode learns an article's weight that the customer's session then
// holds it to.
TEST(QuobelPurchaseEndToEnd, CashierModeLearnsAWeightThatALaterSessionUses)
{
    Station station("ZK");
    ASSERT_TRUE(station.running()) << station.out();
    EXPECT_TRUE(station.runFile("zk_cashier_learning.scn"));
    EXPECT_EQ(0, station.stop());
}

} // namespace
