#pragma once

#include "LibPayInterface/Source/PayObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

// The POS link's observer of the payment server's answers. With no message
// proxy yet, nothing is relayed to the POS.
class PayObserver : public PayObserverInterface
{
public:
    ~PayObserver() override;

    void notifyMessageResponse(XmlMessage message) override;
    void notifyMessageAck(XmlMessage message) override;
    void notifyFirmwareVersion(const std::string& name, const std::string& version) override;
};

} // namespace pos
} // namespace sco
} // namespace zarn
