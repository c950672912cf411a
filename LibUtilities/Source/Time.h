#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace zarn {
namespace sco {

// Conversions between the local wall clock and the texts the station writes
// (log lines, backup names, database time stamps). Stateless and thread-safe.
class Time
{
public:
    struct AgeOfTimestamp
    {
        int32_t years = 0;
        int32_t months = 0;
        int32_t weeks = 0;
        int32_t days = 0;
        int32_t hours = 0;
    };

    Time() = default;
    virtual ~Time() = default;

    static std::string getCurrentISO8601Time(bool withUtcOffset);
    static std::string getCurrentISO8601SecondTime();
    static std::string getLocalTimeString();
    static std::string getLocalTimestampString();
    static boost::posix_time::time_duration getUtcOffset();
    static std::string getUtcOffsetString();
    static boost::posix_time::ptime getPosixTimeFromTimestamp(const std::string& timestamp);
    static std::string getPastTimestamp(AgeOfTimestamp age, const std::string& reference);
    static boost::posix_time::ptime getNextOccurenceOfAbsoluteTimeOfDay(const std::string& timeOfDay);
    static bool absoluteTimeHasPassed(const boost::posix_time::ptime& time);

    // Formatting helpers shared by the operations above.
    static std::string toTimestampString(const boost::posix_time::ptime& time);
    static boost::posix_time::ptime localTimeToSecond();

    // The clock-reading operations above with the clock reading passed in, so
    // that a given instant gives a known text.
    static std::string toISO8601String(std::time_t seconds, int32_t microseconds, bool withUtcOffset);
    static boost::posix_time::ptime toLocalTime(std::time_t seconds);
    static boost::posix_time::time_duration getUtcOffset(std::time_t at);
    static std::string toUtcOffsetString(const boost::posix_time::time_duration& offset);
    static boost::posix_time::ptime getNextOccurenceOfAbsoluteTimeOfDay(const std::string& timeOfDay,
                                                                         const boost::posix_time::ptime& now);
    static bool absoluteTimeHasPassed(const boost::posix_time::ptime& time, const boost::posix_time::ptime& now);
};

} // namespace sco
} // namespace zarn
