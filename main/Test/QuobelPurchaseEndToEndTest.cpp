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
