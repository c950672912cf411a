#pragma once

#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

namespace zarn {
namespace sco {

// The arithmetic of the statistic database's daily work (range recalculation,
// master backup, client synchronisation) as pure functions of a given now, in
// local time to the second.
class DailySchedule
{
public:
    struct FirstRun
    {
        boost::posix_time::ptime due;      // when the first run is due
        boost::posix_time::ptime previous; // the occurrence before the next one
        bool missed = false;               // the previous occurrence was not run
    };

    // The next occurrence of the time of day ("HH:MM", seconds allowed; an
    // unreadable text is 00:00) from now on; when the last run, read from its
    // "%Y%m%d_%H%M%S" text, lies strictly before the occurrence one day earlier,
    // that earlier (passed) occurrence instead, so the first check catches up.
    // A last run that does not read never counts as missed.
    static FirstRun firstRun(const std::string& timeOfDay, const std::string& lastRun,
                             const boost::posix_time::ptime& now);

    // Strictly past, at second resolution; a not-a-date-time is never due.
    static bool isDue(const boost::posix_time::ptime& due, const boost::posix_time::ptime& now);

    // The same time of day on the calendar day after the due time's own date.
    static boost::posix_time::ptime followingDay(const boost::posix_time::ptime& due);
};

} // namespace sco
} // namespace zarn
