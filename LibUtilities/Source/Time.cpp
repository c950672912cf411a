/*
 * Turns clock readings into local wall-clock ptime values and writes them as ISO 8601 text,
 * compact YYYYMMDD_HHMMSS stamps and ±HHMM offsets, and reads those stamps back. Each method that
 * reads the clock reads it once and passes the reading on to a method that takes it. That method
 * goes through toLocalTime (localtime_r, then fromTm) and a formatter. getPastTimestamp and the
 * time-of-day helpers do their arithmetic on ptime, with step sizes bounded before Boost sees
 * them. No state is kept between calls.
 */
#include "LibUtilities/Source/Time.h"

#include <sys/time.h>

#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace zarn {
namespace sco {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

namespace {

// Broken-down time counts years from 1900 and months from 0, so tm_year 125 and tm_mon 0 become
// year 2025, month 1. The time of day is added as a duration, so tm_sec 60 rolls into the next
// minute. The Boost date constructor throws on a year outside 1400 to 9999.
pt::ptime fromTm(const std::tm& t)
{
    return pt::ptime(gr::date(static_cast<unsigned short>(t.tm_year + 1900),
                              static_cast<unsigned short>(t.tm_mon + 1),
                              static_cast<unsigned short>(t.tm_mday)),
                     pt::hours(t.tm_hour) + pt::minutes(t.tm_min) + pt::seconds(t.tm_sec));
}

// setw is a minimum width: 5 gives "05", while 123 stays "123".
std::string twoDigits(long v)
{
    std::ostringstream s;
    s << std::setw(2) << std::setfill('0') << v;
    return s.str();
}

// Steps that reach beyond the calendar's years (1400 to 9999) are refused
// before Boost computes them, where they would overflow.
const int64_t kMaxMonths = 12 * 10000;
// 24 * 366 * 10000 = 87,840,000 hours, at least the length of 10000 years; likewise 12 * 10000 =
// 120,000 months.
const int64_t kMaxHours = 24 * 366 * 10000LL;

// The check comes before the narrowing cast, so a step that passes fits an int exactly. A rejected
// step throws std::out_of_range, which getPastTimestamp turns into the not-a-date-time stamp.
gr::months monthStep(int64_t months)
{
    if (months > kMaxMonths || months < -kMaxMonths)
    {
        throw std::out_of_range("month step out of range");
    }
    return gr::months(static_cast<int>(months));
}

// Same bound in hours; weeks and days arrive here already converted to hours.
pt::hours hourStep(int64_t hours)
{
    if (hours > kMaxHours || hours < -kMaxHours)
    {
        throw std::out_of_range("hour step out of range");
    }
    return pt::hours(hours);
}

} // namespace

// Uses the process time zone, so the result is local wall-clock time in whole seconds.
pt::ptime Time::toLocalTime(std::time_t seconds)
{
    std::tm t{};
    localtime_r(&seconds, &t);
    return fromTm(t);
}

pt::ptime Time::localTimeToSecond()
{
    return toLocalTime(std::time(nullptr));
}

// The locale takes ownership of the facet, so it is not deleted here. A normal time gives 15
// characters such as 20250102_030405; a special value is written as the facet's special-value text
// instead of digits.
std::string Time::toTimestampString(const pt::ptime& time)
{
    std::ostringstream s;
    s.imbue(std::locale(s.getloc(), new pt::time_facet("%Y%m%d_%H%M%S")));
    s << time;
    return s.str();
}

std::string Time::toISO8601String(std::time_t seconds, int32_t microseconds, bool withUtcOffset)
{
    // The fraction is written only when it is not zero. Every log line takes
    // this text: the common case is written directly, the same as Boost writes
    // it; a leap second, a fraction out of range and years outside the
    // calendar's go through Boost.
    std::tm t{};
    std::string text;
    // Each guard keeps the direct path to cases where it writes what Boost would: a fraction in
    // range, a successful conversion, no leap second (tm_sec 60) and a year within Boost's 1400 to
    // 9999.
    if (microseconds >= 0 && microseconds < 1000000 && localtime_r(&seconds, &t) != nullptr && t.tm_sec < 60 &&
        t.tm_year + 1900 >= 1400 && t.tm_year + 1900 <= 9999)
    {
        char buffer[64];
        // 19 characters for date and time. The fraction below adds 7, e.g. 5000 microseconds as
        // ".005000", so at most 26 reach the 64-byte buffer.
        int length = std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900,
                                   t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        if (microseconds != 0 && length > 0)
        {
            length += std::snprintf(buffer + length, sizeof(buffer) - static_cast<std::size_t>(length), ".%06d",
                                    static_cast<int>(microseconds));
        }
        // A negative length means snprintf failed, and the text is then left empty.
        text.assign(buffer, length > 0 ? static_cast<std::size_t>(length) : 0u);
    }
    else
    {
        // Here the microseconds are added as a duration, so 1500000 carries 1.5 seconds into the
        // time and a negative value moves it back. Boost writes the fraction only when it is not
        // zero.
        text = pt::to_iso_extended_string(toLocalTime(seconds) + pt::microseconds(microseconds));
    }
    if (withUtcOffset)
    {
        // The offset is taken at the same instant, so a reading on either side of a
        // daylight-saving change gets its own offset, written like +0100.
        text += toUtcOffsetString(getUtcOffset(seconds));
    }
    return text;
}

std::string Time::getCurrentISO8601Time(bool withUtcOffset)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return toISO8601String(tv.tv_sec, static_cast<int32_t>(tv.tv_usec), withUtcOffset);
}

std::string Time::getCurrentISO8601SecondTime()
{
    // Whole seconds, so the extended text has no fraction, as in 2025-01-02T03:04:05;
    // getLocalTimeString below gives the form without separators, 20250102T030405.
    return pt::to_iso_extended_string(localTimeToSecond());
}

std::string Time::getLocalTimeString()
{
    return pt::to_iso_string(localTimeToSecond());
}

std::string Time::getLocalTimestampString()
{
    return toTimestampString(localTimeToSecond());
}

// Both broken-down times are taken as naive wall-clock values and subtracted, dates included.
// Local 00:30 against UTC 23:30 of the day before gives +1 hour.
pt::time_duration Time::getUtcOffset(std::time_t at)
{
    std::tm utc{};
    gmtime_r(&at, &utc);
    return toLocalTime(at) - fromTm(utc);
}

pt::time_duration Time::getUtcOffset()
{
    return getUtcOffset(std::time(nullptr));
}

// Sign and magnitude are split so hours and minutes print without a minus of their own: -5:30
// becomes "-0530", and zero becomes "+0000".
std::string Time::toUtcOffsetString(const pt::time_duration& offset)
{
    const bool negative = offset.is_negative();
    const pt::time_duration magnitude = negative ? offset.invert_sign() : offset;
    return std::string(negative ? "-" : "+") + twoDigits(magnitude.hours()) + twoDigits(magnitude.minutes());
}

std::string Time::getUtcOffsetString()
{
    return toUtcOffsetString(getUtcOffset());
}

// Reads the toTimestampString layout back. Text that does not read, or that Boost rejects by
// throwing, gives not_a_date_time instead of an exception.
pt::ptime Time::getPosixTimeFromTimestamp(const std::string& timestamp)
{
    pt::ptime result(boost::date_time::not_a_date_time);
    try
    {
        std::istringstream s(timestamp);
        s.imbue(std::locale(s.getloc(), new pt::time_input_facet("%Y%m%d_%H%M%S")));
        s >> result;
        if (s.fail())
        {
            result = pt::ptime(boost::date_time::not_a_date_time);
        }
    }
    catch (...)
    {
        // Out-of-range fields (month 13, 30 February) read as nothing.
        result = pt::ptime(boost::date_time::not_a_date_time);
    }
    return result;
}

// An empty reference means now, to the second. Month steps go by the calendar and come first.
// Weeks, days and hours then go back in fixed hours, a week being 168 of them. A reference that
// did not read, with only hour steps, stays not_a_date_time through the subtractions and is
// written as such.
std::string Time::getPastTimestamp(AgeOfTimestamp age, const std::string& reference)
{
    pt::ptime point = reference.empty() ? localTimeToSecond() : getPosixTimeFromTimestamp(reference);
    const pt::ptime notADateTime(boost::date_time::not_a_date_time);
    if (point.is_special() && (age.years != 0 || age.months != 0))
    {
        // Calendar steps are undefined on a time that did not read.
        return toTimestampString(notADateTime);
    }
    try
    {
        if (age.years != 0)
        {
            // The widening comes before the multiplication: 2147483647 years is 25,769,803,764
            // months in 64 bits. That is above kMaxMonths, so it throws and is caught below
            // instead of overflowing an int.
            point -= monthStep(12 * static_cast<int64_t>(age.years));
        }
        if (age.months != 0)
        {
            point -= monthStep(age.months);
        }
        if (age.weeks != 0)
        {
            point -= hourStep(24 * 7 * static_cast<int64_t>(age.weeks));
        }
        if (age.days != 0)
        {
            point -= hourStep(24 * static_cast<int64_t>(age.days));
        }
        if (age.hours != 0)
        {
            point -= hourStep(age.hours);
        }
        return toTimestampString(point);
    }
    catch (const std::exception&)
    {
        // A result outside the calendar's years cannot be written as a time stamp.
        return toTimestampString(notADateTime);
    }
}

// Starts at midnight of now's date and adds the parsed time of day. With now at 10:00, "09:00" is
// already behind and gives 09:00 the next day; "10:00" equals now and is returned as it is.
pt::ptime Time::getNextOccurenceOfAbsoluteTimeOfDay(const std::string& timeOfDay, const pt::ptime& now)
{
    pt::ptime result(now.date());
    try
    {
        // Not folded into one day: "25:00" is tomorrow at 01:00.
        const pt::time_duration offset = pt::duration_from_string(timeOfDay);
        if (!offset.is_special())
        {
            result += offset;
        }
    }
    catch (...)
    {
        // An unreadable time of day means midnight.
    }
    if (result >= now)
    {
        return result;
    }
    return result + pt::hours(24);
}

pt::ptime Time::getNextOccurenceOfAbsoluteTimeOfDay(const std::string& timeOfDay)
{
    return getNextOccurenceOfAbsoluteTimeOfDay(timeOfDay, localTimeToSecond());
}

bool Time::absoluteTimeHasPassed(const pt::ptime& time, const pt::ptime& now)
{
    // A time that never read counts as not passed.
    if (time.is_not_a_date_time())
    {
        return false;
    }
    return time < now;
}

bool Time::absoluteTimeHasPassed(const pt::ptime& time)
{
    return absoluteTimeHasPassed(time, localTimeToSecond());
}

} // namespace sco
} // namespace zarn
