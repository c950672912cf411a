#pragma once

#include "LibPayInterface/Source/PayControlInterface.h"

namespace zarn {
namespace sco {
namespace pay {

class PayController;

// The payment link's control interface: relays through the pay-session filter.
class PayControlImpl : public PayControlInterface
{
public:
    explicit PayControlImpl(PayController& payController);
    ~PayControlImpl() override;
    bool relayMessage(pos::XmlMessage message) override;
    void sendNewStatisticsSessionId(std::string id) override;

private:
    PayController& m_payController;
};

} // namespace pay
} // namespace sco
} // namespace zarn
