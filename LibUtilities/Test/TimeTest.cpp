/*
 * Tests Time, which writes and reads local times. It covers ISO 8601 text checked against boost,
 * UTC offsets, texts of the current time, the eight-digit, underscore, six-digit timestamp form,
 * stepping a timestamp back by an age, and the next occurrence of a time of day. ScopedTimeZone
 * sets TZ for one scope and calls tzset so that the C library's local time follows it, then
 * restores the previous TZ. Each case therefore runs in a known zone, written as a POSIX TZ
 * string.
 */
#include "LibUtilities/Source/Time.h"

#include <cstdlib>
#include <ctime>
#include <limits>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace zarn {
namespace sco {
namespace {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

// Zone strings that need no time zone database.
const char* const kUtc = "UTC0";
// A POSIX TZ string gives the offset west of UTC, so the minus sign marks a zone ahead of UTC:
// IST-5:30 writes as +0530.
const char* const kIndia = "IST-5:30";
const char* const kNewYork = "EST5";
const char* const kNewfoundland = "NST3:30";
// Daylight time begins on the last Sunday of March and ends on the last Sunday of October at
// 03:00, which is why July reads +0200 below.
const char* const kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Each constant is seconds since the epoch, named by the UTC time it stands for.
const std::time_t k20240131T080509Z = 1706688309;
const std::time_t k20240201T000000Z = 1706745600;
const std::time_t k20240701T120000Z = 1719835200;

class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const std::string& zone)
    {
        // The pointer from getenv may change with the next setenv, so the old value is copied into
        // m_old before TZ is set.
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had)
        {
            m_old = old;
        }
        setenv("TZ", zone.c_str(), 1);
        // tzset makes local-time conversion read the new TZ instead of the zone already loaded.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
        {
            setenv("TZ", m_old.c_str(), 1);
        }
        else
        {
            // With no TZ before, the variable is removed rather than set, so the process returns
            // to its default zone.
            unsetenv("TZ");
        }
        tzset();
    }
    // Copies are deleted because each copy's destructor would restore TZ again and could undo a
    // later change.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

pt::ptime at(int year, int month, int day, int hours, int minutes, int seconds)
{
    return pt::ptime(gr::date(year, month, day), pt::hours(hours) + pt::minutes(minutes) + pt::seconds(seconds));
}

TEST(TimeTest, Iso8601TextOfAGivenInstant)
{
    struct Case
    {
        std::string zone;
        std::time_t seconds;
        int32_t microseconds;
        bool withOffset;
        std::string expected;
    };
    // Seconds are shifted so that the local clock reads the time in the constant's name: -19800 s
    // is 5 h 30 min for India, -3600 is Berlin in winter, and +18000 is 5 h for New York. The six
    // digits of microseconds appear only when the fraction is non-zero, and 999999 one second
    // before midnight stays on 31 January. The offset appears only when it is asked for.
    const std::vector<Case> cases = {
        {kUtc, k20240131T080509Z, 0, false, "2024-01-31T08:05:09"},
        {kUtc, k20240131T080509Z, 5, false, "2024-01-31T08:05:09.000005"},
        {kUtc, k20240131T080509Z, 42, true, "2024-01-31T08:05:09.000042+0000"},
        {kUtc, k20240201T000000Z - 1, 999999, false, "2024-01-31T23:59:59.999999"},
        {kUtc, k20240201T000000Z, 0, false, "2024-02-01T00:00:00"},
        {kIndia, k20240131T080509Z - 19800, 0, false, "2024-01-31T08:05:09"},
        {kIndia, k20240201T000000Z - 19800, 0, true, "2024-02-01T00:00:00+0530"},
        {kBerlin, k20240131T080509Z - 3600, 42, true, "2024-01-31T08:05:09.000042+0100"},
        {kNewYork, k20240131T080509Z + 18000, 0, true, "2024-01-31T08:05:09-0500"},
    };
    for (const Case& c : cases)
    {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(c.expected, Time::toISO8601String(c.seconds, c.microseconds, c.withOffset)) << c.zone;
    }
}

TEST(TimeTest, Iso8601TextIsTheOneBoostWrites)
{
    ScopedTimeZone zone(kBerlin);
    const std::time_t instants[] = {0, 1000000000, k20240131T080509Z, 253402300799, -10000000000LL};
    // -1 and 1000000 lie outside a second, and whatever boost makes of them, toISO8601String must
    // write the same text.
    const int32_t fractions[] = {0, 1, 500000, 999999, -1, 1000000};
    for (const std::time_t seconds : instants)
    {
        for (const int32_t microseconds : fractions)
        {
            std::string boostText;
            // Where boost cannot hold the instant it throws out_of_range, and toISO8601String must
            // throw the same.
            try
            {
                boostText = pt::to_iso_extended_string(Time::toLocalTime(seconds) + pt::microseconds(microseconds));
            }
            catch (const std::out_of_range&)
            {
                EXPECT_THROW(Time::toISO8601String(seconds, microseconds, false), std::out_of_range) << seconds;
                continue;
            }
            EXPECT_EQ(boostText, Time::toISO8601String(seconds, microseconds, false)) << seconds << " " << microseconds;
        }
    }
}

TEST(TimeTest, UtcOffsetTexts)
{
    struct Case
    {
        std::string zone;
        std::time_t at;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {kUtc, k20240131T080509Z, "+0000"},
        {kIndia, k20240131T080509Z, "+0530"},
        {kNewYork, k20240131T080509Z, "-0500"},
        {kNewfoundland, k20240131T080509Z, "-0330"},
        {kBerlin, k20240131T080509Z, "+0100"},
        {kBerlin, k20240701T120000Z, "+0200"}, // daylight saving included
    };
    for (const Case& c : cases)
    {
        ScopedTimeZone zone(c.zone);
        // getUtcOffset takes the instant, so one zone gives +0100 in January and +0200 in July.
        // Half-hour zones show their minutes, including -0330.
        EXPECT_EQ(c.expected, Time::toUtcOffsetString(Time::getUtcOffset(c.at))) << c.zone;
    }
    ScopedTimeZone zone(kIndia);
    // Called without an argument, it gives the offset of the current moment.
    EXPECT_EQ(pt::hours(5) + pt::minutes(30), Time::getUtcOffset());
    EXPECT_EQ("+0530", Time::getUtcOffsetString());
}

TEST(TimeTest, CurrentTimeTextsFollowTheClockAndZone)
{
    ScopedTimeZone zone(kIndia);
    // Local now in India is UTC plus 5 h 30 min. second_clock has no fraction, so this lower bound
    // is a whole second.
    const pt::ptime before = pt::second_clock::universal_time() + pt::hours(5) + pt::minutes(30);
    const std::string iso = Time::getCurrentISO8601Time(false);
    const std::string isoWithOffset = Time::getCurrentISO8601Time(true);
    const std::string second = Time::getCurrentISO8601SecondTime();
    const std::string basic = Time::getLocalTimeString();
    const std::string stamp = Time::getLocalTimestampString();
    // time() reads the kernel's coarse clock, which can lag gettimeofday() by
    // a tick across a second's edge: the upper bound takes the fine clock.
    const pt::ptime fine = pt::microsec_clock::universal_time();
    // The fine clock is cut to whole seconds so it can be compared with the texts, read back
    // without fractions.
    const pt::ptime after =
        pt::ptime(fine.date(), pt::seconds(fine.time_of_day().total_seconds())) + pt::hours(5) + pt::minutes(30);

    EXPECT_TRUE(std::regex_match(iso, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?)"))) << iso;
    EXPECT_TRUE(std::regex_match(isoWithOffset, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?\+0530)")))
        << isoWithOffset;
    EXPECT_TRUE(std::regex_match(second, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})"))) << second;
    EXPECT_TRUE(std::regex_match(basic, std::regex(R"(\d{8}T\d{6})"))) << basic;
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{8}_\d{6})"))) << stamp;

    // Each text is read back into a ptime and must lie between the two bounds. Only the date and
    // time of the ISO text are kept, which drops its fraction.
    for (const pt::ptime& read : {pt::time_from_string(iso.substr(0, 10) + " " + iso.substr(11, 8)),
                                  pt::time_from_string(second.substr(0, 10) + " " + second.substr(11)),
                                  pt::from_iso_string(basic), Time::getPosixTimeFromTimestamp(stamp)})
    {
        EXPECT_LE(before, read);
        EXPECT_GE(after, read);
    }
}

TEST(TimeTest, ReadingTimestamps)
{
    EXPECT_EQ(at(2024, 1, 31, 23, 59, 59), Time::getPosixTimeFromTimestamp("20240131_235959"));
    EXPECT_EQ("20240131_235959", Time::toTimestampString(Time::getPosixTimeFromTimestamp("20240131_235959")));
    // A text not in the form, or one naming a day that does not exist (30 February, month 13),
    // reads as not-a-date-time.
    for (const std::string text : {"abc", "", "20240230_000000", "2024-01-31", "20241301_000000"})
    {
        EXPECT_TRUE(Time::getPosixTimeFromTimestamp(text).is_not_a_date_time()) << text;
    }
    // not-a-date-time is written as boost's own text for it.
    EXPECT_EQ("not-a-date-time", Time::toTimestampString(pt::ptime(boost::date_time::not_a_date_time)));
}

TEST(TimeTest, PastTimestamps)
{
    struct Case
    {
        int32_t years, months, weeks, days, hours;
        std::string reference;
        std::string expected;
    };
    const int32_t most = std::numeric_limits<int32_t>::max();
    // The age is applied as years first, then months, then weeks, days and hours. A month step
    // keeps a month's last day on the last day and clips a later day to the end: 31 March 2024
    // minus one year is 31 March 2023, and minus one month that becomes 28 February. Negative
    // values move forward. An unreadable reference, a step that overflows, or a result before the
    // calendar's first year gives not-a-date-time.
    const std::vector<Case> cases = {
        {0, 1, 0, 0, 0, "20240331_120000", "20240229_120000"},
        {0, 1, 0, 0, 0, "20240229_080000", "20240131_080000"}, // last day stays last day
        {0, 1, 0, 0, 0, "20230330_000000", "20230228_000000"}, // clipped
        {1, 0, 0, 0, 0, "20240229_080000", "20230228_080000"},
        {1, 1, 0, 0, 0, "20240331_120000", "20230228_120000"}, // the month step starts from the year step
        {0, 0, 0, 0, 1, "20240115_003000", "20240114_233000"},
        {0, 0, 2, 0, 0, "20240310_101010", "20240225_101010"},
        {0, 0, 0, 30, 0, "20240301_000000", "20240131_000000"},
        {0, 0, 0, -1, 0, "20240131_120000", "20240201_120000"}, // negative moves forward
        {0, 0, 0, 0, 0, "20240131_120000", "20240131_120000"},
        {0, 0, 0, 1, 0, "abc", "not-a-date-time"},
        {0, 1, 0, 0, 0, "abc", "not-a-date-time"},
        {700, 0, 0, 0, 0, "20240101_000000", "not-a-date-time"}, // before the calendar's first year
        {most, 0, 0, 0, 0, "20240101_000000", "not-a-date-time"},
        {0, most, 0, 0, 0, "20240101_000000", "not-a-date-time"},
        {0, 0, most, 0, 0, "20240101_000000", "not-a-date-time"},
        {0, 0, 0, -most, 0, "20240101_000000", "not-a-date-time"},
        {0, 0, 0, 0, most, "20240101_000000", "not-a-date-time"},
        {0, 0, 0, 3000000, 0, "20240101_000000", "not-a-date-time"}, // within the step limit, before 1400
    };
    for (const Case& c : cases)
    {
        Time::AgeOfTimestamp age;
        age.years = c.years;
        age.months = c.months;
        age.weeks = c.weeks;
        age.days = c.days;
        age.hours = c.hours;
        EXPECT_EQ(c.expected, Time::getPastTimestamp(age, c.reference))
            << c.reference << " " << c.years << "y " << c.months << "m " << c.weeks << "w " << c.days << "d "
            << c.hours << "h";
    }
}

TEST(TimeTest, PastTimestampOfNowIsTheCurrentTimestamp)
{
    const std::string before = Time::getLocalTimestampString();
    // An empty reference stands for now and an empty age moves nothing, so the result lies between
    // two readings of the current timestamp. Digit texts of equal width compare in time order as
    // strings.
    const std::string now = Time::getPastTimestamp(Time::AgeOfTimestamp(), "");
    const std::string after = Time::getLocalTimestampString();
    EXPECT_LE(before, now);
    EXPECT_GE(after, now);
}

TEST(TimeTest, NextOccurrenceOfATimeOfDay)
{
    struct Case
    {
        std::string timeOfDay;
        pt::ptime now;
        pt::ptime expected;
    };
    // A time equal to now has not passed and gives today, while one second later gives tomorrow.
    // Hours alone are read, as are seconds. 25:00 is taken as 25 hours after today's midnight.
    // Unreadable text counts as 00:00, which is today only when now is exactly midnight, and 29
    // February rolls on to 1 March.
    const std::vector<Case> cases = {
        {"08:30", at(2024, 1, 31, 8, 30, 0), at(2024, 1, 31, 8, 30, 0)}, // equal to now: not passed
        {"08:30", at(2024, 1, 31, 8, 30, 1), at(2024, 2, 1, 8, 30, 0)},
        {"08:30:15", at(2024, 1, 31, 8, 30, 1), at(2024, 1, 31, 8, 30, 15)},
        {"8", at(2024, 1, 31, 7, 0, 0), at(2024, 1, 31, 8, 0, 0)},
        {"8", at(2024, 2, 29, 9, 0, 0), at(2024, 3, 1, 8, 0, 0)},
        {"25:00", at(2024, 1, 31, 8, 30, 0), at(2024, 2, 1, 1, 0, 0)}, // not folded into one day
        {"abc", at(2024, 1, 31, 8, 30, 0), at(2024, 2, 1, 0, 0, 0)},   // unreadable: midnight
        {"", at(2024, 1, 31, 0, 0, 0), at(2024, 1, 31, 0, 0, 0)},
        {"08:3x", at(2024, 1, 31, 8, 30, 0), at(2024, 2, 1, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, Time::getNextOccurenceOfAbsoluteTimeOfDay(c.timeOfDay, c.now))
            << "'" << c.timeOfDay << "' at " << c.now;
    }

    const pt::ptime before = Time::localTimeToSecond();
    const pt::ptime next = Time::getNextOccurenceOfAbsoluteTimeOfDay("12:00");
    // Without a now argument, the current local time to the second is used, so 12:00 falls within
    // the next 24 hours.
    EXPECT_EQ(pt::hours(12), next.time_of_day());
    EXPECT_LE(before, next);
    EXPECT_GT(before + pt::hours(24), next);
}

TEST(TimeTest, HasATimePassed)
{
    const pt::ptime now = at(2024, 1, 31, 8, 30, 0);
    // Passed means strictly earlier than now: an equal time has not passed, and not-a-date-time
    // never counts as passed, with or without a given now.
    EXPECT_FALSE(Time::absoluteTimeHasPassed(now, now));
    EXPECT_TRUE(Time::absoluteTimeHasPassed(now - pt::seconds(1), now));
    EXPECT_FALSE(Time::absoluteTimeHasPassed(now + pt::seconds(1), now));
    EXPECT_FALSE(Time::absoluteTimeHasPassed(pt::ptime(boost::date_time::not_a_date_time), now));

    EXPECT_TRUE(Time::absoluteTimeHasPassed(Time::localTimeToSecond() - pt::seconds(1)));
    EXPECT_FALSE(Time::absoluteTimeHasPassed(Time::localTimeToSecond() + pt::seconds(60)));
    EXPECT_FALSE(Time::absoluteTimeHasPassed(pt::ptime(boost::date_time::not_a_date_time)));
}

} // namespace
} // namespace sco
} // namespace zarn
