#include "LibPOSInterface/Source/AttendObserver.h"

namespace zarn {
namespace sco {
namespace pos {

AttendObserver::~AttendObserver() {}

void AttendObserver::remoteAcceptedAge(const std::string&, int, VerificationType) {}

bool AttendObserver::remoteAcceptWeight(const std::string&, const std::string&, const std::string&)
{
    return false;
}

void AttendObserver::remoteResume(const std::string&) {}

} // namespace pos
} // namespace sco
} // namespace zarn
