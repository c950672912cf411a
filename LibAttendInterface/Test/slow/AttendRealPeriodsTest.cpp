// The attendant link at its real periods (label slow): "System info" on
// connect, an unanswered message five times 5 s apart, then dropped and the
// link reopened 5 s later.
#include <chrono>
#include <memory>
#include <set>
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

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    // The elapsed time is kept as fractional seconds, so the 0.8 s tolerances below compare
    // against real time.
    return std::chrono::duration<double>(to - from).count();
}

TEST(AttendRealPeriodsTest, UnansweredMessageGoesFiveTimesFiveSecondsApartThenTheLinkReopens)
{
    test::ScopedLogDirectory logs(Logger::DEBUG);
    attendtest::AttendServer server;
    test::FakeConfigurationInterface configuration;
    // The link is pointed at the port of the local test server.
    configuration.set("ATTEND_INTERFACE", "ATTEND_START_PORT", std::to_string(server.port()));
    configuration.set("ATTEND_INTERFACE", "ATTEND_NBR_OF_PORTS", "0");
    configuration.set("ATTEND_INTERFACE", "ATTEND_SERVER_IP", "127.0.0.1");
    postest::FakeFlowLogic flow;
    Attend_Interface attend;  // the link's own periods
    attend.setConfigurationInterface(&configuration);
    attend.setFlowLogicControlInterface(&flow);
    ASSERT_TRUE(attend.init("ZK"));
    attend.start();

    ASSERT_TRUE(server.accept());
    std::unique_ptr<pos::XmlMessage> info = server.next();
    ASSERT_TRUE(info);
    EXPECT_EQ("System info", info->getType());
    // Only "System info" is answered; every "Sign on" below is left unanswered, and that drives
    // the retransmissions and the drop.
    server.answer(true, info->getId());

    // The first "Sign on" should arrive at once and each repeat about 5 s later, so an 8 s wait
    // leaves room over one period.
    attend.getAttendControlInterface()->signOn();
    std::vector<Clock::time_point> times;
    std::set<int> ids;
    for (int i = 0; i < 5; ++i)
    {
        std::unique_ptr<pos::XmlMessage> message = server.next(8000);
        ASSERT_TRUE(message) << "transmission " << i + 1;
        EXPECT_EQ("Sign on", message->getType());
        ids.insert(message->getId());
        times.push_back(Clock::now());
    }
    // Five distinct ids show that each retransmission goes out with a new message id rather than
    // repeating the first.
    EXPECT_EQ(5u, ids.size());
    for (std::size_t i = 1; i < times.size(); ++i)
    {
        // The four gaps between the five arrivals are each expected to be 5 s within 0.8 s.
        EXPECT_NEAR(5.0, secondsBetween(times[i - 1], times[i]), 0.8) << "transmission " << i + 1;
    }
    // One more period after the fifth unanswered transmission, the link closes the connection.
    ASSERT_TRUE(server.peer().waitClosed(8000));
    const Clock::time_point closed = Clock::now();
    EXPECT_NEAR(5.0, secondsBetween(times.back(), closed), 0.8);
    // The reconnect should come about 5 s after the close, and the new connection again starts
    // with "System info".
    ASSERT_TRUE(server.accept(8000));
    EXPECT_NEAR(5.0, secondsBetween(closed, Clock::now()), 0.8);
    std::unique_ptr<pos::XmlMessage> again = server.next();
    ASSERT_TRUE(again);
    EXPECT_EQ("System info", again->getType());
    attend.stop();
}

} // namespace
} // namespace sco
} // namespace zarn
