#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/WaitFor.h"
#include "LibWeightDatabase/Source/ConnectionRefusalLog.h"

namespace zarn {
namespace sco {
namespace {

TEST(ConnectionRefusalLogTest, ALineNamesAFewAddressesAndCountsTheOthers)
{
    struct Case
    {
        std::vector<std::string> named;
        std::size_t distinct;
        bool more;
        std::string reason;
        std::size_t count;
        const char* line;
    };
    const Case cases[] = {
        {{"127.0.0.9"}, 1, false, "", 1, "Refused weight database connection from 127.0.0.9 (1 time since the last line)"},
        {{"127.0.0.9"}, 1, false, "", 7, "Refused weight database connection from 127.0.0.9 (7 times since the last line)"},
        {{"a", "b"}, 2, false, "", 2, "Refused weight database connection from a and b (2 times since the last line)"},
        {{"a", "b", "c"}, 3, false, "5 connections are open", 9,
         "Refused weight database connection from a, b and c: 5 connections are open (9 times since the last line)"},
        {{"a", "b", "c"}, 4, false, "", 200000,
         "Refused weight database connection from a, b, c and 1 more address (200000 times since the last line)"},
        {{"a", "b", "c"}, 1024, true, "", 5000,
         "Refused weight database connection from a, b, c and over 1021 more addresses (5000 times since the last line)"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.line, ConnectionRefusalLog::line(c.named, c.distinct, c.more, c.reason, c.count));
    }
}

// The first refusal is written at once, the rest of its period when the
// period ends, however long no refusal follows; a quiet period ends the run.
TEST(ConnectionRefusalLogTest, APeriodsCountIsWrittenWhenItEnds)
{
    std::mutex mutex;
    std::vector<std::string> lines;
    const auto written = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    };
    ConnectionRefusalLog log(std::chrono::milliseconds(200), [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    EXPECT_FALSE(log.running());
    log.refused("127.0.0.9");
    ASSERT_EQ(std::vector<std::string>{"Refused weight database connection from 127.0.0.9"}, written());
    for (const char* address : {"127.0.0.9", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.2"})
    {
        log.refused(address);
    }
    EXPECT_TRUE(log.tick());
    EXPECT_EQ(1u, written().size());
    ASSERT_TRUE(test::waitFor([&] {
        log.tick();
        return written().size() == 2;
    }));
    EXPECT_EQ("Refused weight database connection from 127.0.0.9, 127.0.0.2, 127.0.0.3 and 1 more address "
              "(5 times since the last line)",
              written()[1]);
    // A period with none ends the run: the next refusal is written at once.
    EXPECT_TRUE(test::waitFor([&] { return !log.tick(); }));
    EXPECT_EQ(2u, written().size());
    log.refused("127.0.0.5", "3 connections from this address are open");
    EXPECT_EQ("Refused weight database connection from 127.0.0.5: 3 connections from this address are open",
              written().back());
    // At stop: what is counted is written, the period's end not awaited.
    log.flush();
    EXPECT_EQ(3u, written().size());
    log.refused("127.0.0.6");
    log.refused("127.0.0.6");
    // A period's line says its count, also a count of one.
    log.flush();
    EXPECT_EQ("Refused weight database connection from 127.0.0.6 (1 time since the last line)", written().back());
    EXPECT_EQ(5u, written().size());
    EXPECT_FALSE(log.running());
}

} // namespace
} // namespace sco
} // namespace zarn
