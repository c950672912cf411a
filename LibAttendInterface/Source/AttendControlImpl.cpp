#include "LibAttendInterface/Source/AttendControlImpl.h"

namespace zarn {
namespace sco {
namespace attend {

AttendControlImpl::~AttendControlImpl() {}

bool AttendControlImpl::setAddress(const std::string&, unsigned short, unsigned int)
{
    return true;
}

bool AttendControlImpl::signOn()
{
    return true;
}

bool AttendControlImpl::signOff()
{
    return true;
}

bool AttendControlImpl::help()
{
    return true;
}

bool AttendControlImpl::helpEnd()
{
    return true;
}

bool AttendControlImpl::ageAccepted()
{
    return true;
}

bool AttendControlImpl::removeArticle(const std::string&)
{
    return true;
}

bool AttendControlImpl::validArticle(const std::string&, bool, int, const std::string&, const std::string&, bool, bool,
                                     unsigned, bool, bool, unsigned, bool, const std::vector<WeightRangeMinMax>&)
{
    return true;
}

bool AttendControlImpl::resumeAttend()
{
    return true;
}

void AttendControlImpl::startSession(const std::string&) {}

void AttendControlImpl::paySession() {}

void AttendControlImpl::abortPaySession() {}

void AttendControlImpl::endSession(PayMethodType) {}

void AttendControlImpl::cashierEnter() {}

void AttendControlImpl::cashierEnd() {}

bool AttendControlImpl::attendantWeightAccepted()
{
    return true;
}

void AttendControlImpl::abortAttend() {}

void AttendControlImpl::posStatus(const std::string&, PosStatusType, const std::string&) {}

} // namespace attend
} // namespace sco
} // namespace zarn
