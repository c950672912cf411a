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
    // forTestLink: relays of the test link, whose answers reach nobody.
    explicit PayControlImpl(PayController& payController, bool forTestLink = false);
    ~PayControlImpl() override;
    bool relayMessage(pos::XmlMessage message) override;
    void sendNewStatisticsSessionId(std::string id) override;

private:
    PayController& m_payController;
    bool m_forTestLink;
};

} // namespace pay
} // namespace sco
} // namespace zarn
