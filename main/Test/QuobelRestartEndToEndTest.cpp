// Restarts of a Quobel station in the middle of a sale, with its belts
// running and POS requests still on the way while the modules stop.
#include <string>

#include <gtest/gtest.h>

#include "main/Test/ScenarioStation.h"

namespace {

using namespace zarn::sco::e2e;

// One pass: a sale with an article on the scale, the infeed belt running and
// every belt moved; requests go on around the restart signal, so that some
// reach the station while its modules stop; then the station is back and
// closed.
const std::string kSaleThenRestart =
    "negotiate 5.0\n"
    "weight 0 100\n" +
    startQuobelSale("R4711") +
    "pos Valid article article_barcode=4006381333931 weight_suppression=false weight_priced=false "
    "article_name=Pens age=false bypass=false count=1 age_level=0 weight_range[0].min=480 weight_range[0].max=520\n"
    "expect pos ack\n"
    "weight 500 200\n"
    "expect log log.txt \"Command: 65(41)\" within 10000\n"
    "pos Move all belts\n"
    "expect pos ack\n"
    "pos Move belt belt_id=3 belt_speed=High\n"
    "pos Help\n"
    "pos Move divider arm\n"
    "signal 62\n"
    // Requests while the modules stop: the POS link stops after the flow
    // logic, so some reach a stopped flow logic.
    "sleep 100\npos Move all belts\npos Help\n"
    "sleep 100\npos Move all belts\npos Help\n"
    "sleep 100\npos Move all belts\npos Help\n"
    "reconnected pos within 60000\n"
    "reconnected test within 60000\n"
    "negotiate 5.0\n"
    "pos Get session state\n"
    "expect pos ack\n"
    "expect pos \"Session state\" state=CLOSED\n";

TEST(QuobelRestartEndToEnd, RestartsInASaleWithTheBeltsRunningFiveTimes)
{
    // Pack belts found empty after a second, not eight, before a sale may start.
    Station station("QB", {{"EXIT", "PACK_BELT_EMPTY_TIMEOUT_SEC", "1"}});
    ASSERT_TRUE(station.running()) << station.out();
    ScenarioRunner runner(station.settings());
    const int passes = 5;
    for (int pass = 1; pass <= passes; ++pass)
    {
        ASSERT_TRUE(station.run(runner, kSaleThenRestart, "pass " + std::to_string(pass)));
    }
    EXPECT_EQ(static_cast<std::size_t>(passes + 1), count(station.out(), "[START]"));
    // A sanitizer finding ends the process with an error code, or before this.
    EXPECT_EQ(0, station.stop());
    const std::string log = station.mainLog();
    EXPECT_EQ(0u, count(log, "Unexpected exception")) << tail(log, 60);
    EXPECT_EQ(0u, count(log, "not finished in time")) << tail(log, 60);
}

} // namespace
