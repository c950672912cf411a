#pragma once

#include "LibPayInterface/Source/PayControlInterface.h"

namespace zarn {
namespace sco {
namespace pay {

// The payment link's control interface. With no connection to the payment
// server yet, no message can be relayed: each is reported as blocked.
class PayControlImpl : public PayControlInterface
{
public:
    ~PayControlImpl() override;

    bool relayMessage(pos::XmlMessage message) override;
    void sendNewStatisticsSessionId(std::string id) override;
};

} // namespace pay
} // namespace sco
} // namespace zarn
