#pragma once

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityReportType.h"

namespace zarn {
namespace sco {
namespace flowLogic {

// Calls of the security handler that not every handler build offers yet; a
// handler without them answers as the base level does (nothing to report,
// nothing to do).
namespace handlerCalls {

template <typename Handler>
auto timerEvent(Handler& handler, int) -> decltype(handler.timerEvent())
{
    return handler.timerEvent();
}
template <typename Handler>
SecurityReportType timerEvent(Handler&, long)
{
    return SecurityReport::NoReport;
}

template <typename Handler>
auto notifyInfeedTimedOut(Handler& handler, int& weight, int& diff, int)
    -> decltype(handler.notifyInfeedTimedOut(weight, diff))
{
    return handler.notifyInfeedTimedOut(weight, diff);
}
template <typename Handler>
bool notifyInfeedTimedOut(Handler&, int&, int&, long)
{
    return false;
}

template <typename Handler>
auto resumeEvent(Handler& handler, int) -> decltype(handler.resumeEvent())
{
    handler.resumeEvent();
}
template <typename Handler>
void resumeEvent(Handler&, long)
{
}

} // namespace handlerCalls

inline SecurityReportType handlerTimerEvent(SecurityLevelHandlerBase& handler)
{
    return handlerCalls::timerEvent(handler, 0);
}

inline bool handlerNotifyInfeedTimedOut(SecurityLevelHandlerBase& handler, int& weight, int& diff)
{
    return handlerCalls::notifyInfeedTimedOut(handler, weight, diff, 0);
}

inline void handlerResumeEvent(SecurityLevelHandlerBase& handler)
{
    handlerCalls::resumeEvent(handler, 0);
}

} // namespace flowLogic
} // namespace sco
} // namespace zarn
