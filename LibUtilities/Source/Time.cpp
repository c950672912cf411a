#include "LibUtilities/Source/Time.h"

#include <sys/time.h>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace zarn {
namespace sco {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

namespace {

pt::ptime fromTm(const std::tm& t)
{
    return pt::ptime(gr::date(static_cast<unsigned short>(t.tm_year + 1900),
                              static_cast<unsigned short>(t.tm_mon + 1),
                              static_cast<unsigned short>(t.tm_mday)),
                     pt::hours(t.tm_hour) + pt::minutes(t.tm_min) + pt::seconds(t.tm_sec));
}

std::string twoDigits(long v)
{
    std::ostringstream s;
    s << std::setw(2) << std::setfill('0') << v;
    return s.str();
}

} // namespace

pt::ptime Time::localTimeToSecond()
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return fromTm(t);
}

std::string Time::toTimestampString(const pt::ptime& time)
{
    std::ostringstream s;
    s.imbue(std::locale(s.getloc(), new pt::time_facet("%Y%m%d_%H%M%S")));
    s << time;
    return s.str();
}

std::string Time::getCurrentISO8601Time(bool withUtcOffset)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::time_t secs = tv.tv_sec;
    std::tm t{};
    localtime_r(&secs, &t);
    const pt::ptime point = fromTm(t) + pt::microseconds(tv.tv_usec);
    std::string text = pt::to_iso_extended_string(point);
    if (withUtcOffset)
    {
        text += getUtcOffsetString();
    }
    return text;
}

std::string Time::getCurrentISO8601SecondTime()
{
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

pt::time_duration Time::getUtcOffset()
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::tm local{};
    localtime_r(&now, &local);
    return fromTm(local) - fromTm(utc);
}

std::string Time::getUtcOffsetString()
{
    const pt::time_duration offset = getUtcOffset();
    const bool negative = offset.is_negative();
    const pt::time_duration magnitude = negative ? offset.invert_sign() : offset;
    return std::string(negative ? "-" : "+") + twoDigits(magnitude.hours()) + twoDigits(magnitude.minutes());
}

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
        result = pt::ptime(boost::date_time::not_a_date_time);
    }
    return result;
}

std::string Time::getPastTimestamp(AgeOfTimestamp age, const std::string& reference)
{
    pt::ptime point = reference.empty() ? localTimeToSecond() : getPosixTimeFromTimestamp(reference);
    if (point.is_special() && (age.years != 0 || age.months != 0))
    {
        // Calendar steps are undefined on a time that did not read.
        return toTimestampString(pt::ptime(boost::date_time::not_a_date_time));
    }
    if (age.years != 0)
    {
        point -= gr::months(12 * age.years);
    }
    if (age.months != 0)
    {
        point -= gr::months(age.months);
    }
    if (age.weeks != 0)
    {
        point -= pt::hours(24 * 7 * static_cast<long>(age.weeks));
    }
    if (age.days != 0)
    {
        point -= pt::hours(24 * static_cast<long>(age.days));
    }
    if (age.hours != 0)
    {
        point -= pt::hours(age.hours);
    }
    return toTimestampString(point);
}

pt::ptime Time::getNextOccurenceOfAbsoluteTimeOfDay(const std::string& timeOfDay)
{
    const pt::ptime now = localTimeToSecond();
    pt::ptime result(now.date());
    try
    {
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
    const pt::ptime again = localTimeToSecond();
    if (result >= again)
    {
        return result;
    }
    return result + pt::hours(24);
}

bool Time::absoluteTimeHasPassed(const pt::ptime& time)
{
    if (time.is_not_a_date_time())
    {
        return false;
    }
    return time < localTimeToSecond();
}

} // namespace sco
} // namespace zarn
