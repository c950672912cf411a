/*
 * Works out when a daily job first falls due, whether a due time has passed, and the next due
 * time, all from a now the caller passes in.
 */
#include "LibWeightDatabase/Source/StatisticDatabase/Common/DailySchedule.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "LibUtilities/Source/Time.h"

namespace zarn {
namespace sco {

namespace pt = boost::posix_time;

DailySchedule::FirstRun DailySchedule::firstRun(const std::string& timeOfDay, const std::string& lastRun,
                                                const pt::ptime& now)
{
    FirstRun run;
    run.due = Time::getNextOccurenceOfAbsoluteTimeOfDay(timeOfDay, now);
    run.previous = run.due - pt::hours(24);
    const pt::ptime last = Time::getPosixTimeFromTimestamp(lastRun);
    // E.g. time 02:00, now D 10:00, last run D-1 03:00: previous is D 02:00, which is later than
    // the last run, so due drops back to D 02:00, already passed.
    if (!last.is_special() && last < run.previous)
    {
        run.missed = true;
        run.due = run.previous;
    }
    return run;
}

bool DailySchedule::isDue(const pt::ptime& due, const pt::ptime& now)
{
    return Time::absoluteTimeHasPassed(due, now);
}

pt::ptime DailySchedule::followingDay(const pt::ptime& due)
{
    return due + pt::hours(24);
}

} // namespace sco
} // namespace zarn
