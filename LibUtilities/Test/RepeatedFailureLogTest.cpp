#include "LibUtilities/Source/RepeatedFailureLog.h"

#include <chrono>

#include <gtest/gtest.h>

#include "LibLogger/Test/WaitFor.h"

namespace zarn {
namespace sco {
namespace {

// The first failure is written, the next ones only counted until a period has
// passed; the recovery tells how many were not written.
TEST(RepeatedFailureLogTest, CountsTheFailuresItDoesNotWrite)
{
    RepeatedFailureLog log(std::chrono::milliseconds(50));
    std::size_t since = 0;
    EXPECT_TRUE(log.failed(&since));
    EXPECT_EQ(1u, since);
    EXPECT_FALSE(log.failed());
    EXPECT_FALSE(log.failed(&since));
    EXPECT_TRUE(test::waitFor([&] { return log.failed(&since); }));
    EXPECT_GE(since, 3u);

    EXPECT_FALSE(log.failed());
    std::size_t unwritten = 0;
    EXPECT_TRUE(log.recovered(&unwritten));
    EXPECT_EQ(1u, unwritten);
    EXPECT_FALSE(log.recovered(&unwritten));
    EXPECT_EQ(0u, unwritten);
    EXPECT_TRUE(log.failed(&since));
    EXPECT_EQ(1u, since);
}

} // namespace
} // namespace sco
} // namespace zarn
