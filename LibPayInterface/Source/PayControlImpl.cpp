#include "LibPayInterface/Source/PayControlImpl.h"

#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace pay {

PayControlImpl::~PayControlImpl() {}

bool PayControlImpl::relayMessage(pos::XmlMessage)
{
    return false;
}

void PayControlImpl::sendNewStatisticsSessionId(std::string) {}

} // namespace pay
} // namespace sco
} // namespace zarn
