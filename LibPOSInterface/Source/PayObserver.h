#pragma once

#include "LibPayInterface/Source/PayObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

class MessageProxy;

// The POS link's observer of the payment server's answers to relayed requests.
class PayObserver : public PayObserverInterface
{
public:
    explicit PayObserver(MessageProxy& proxy) : m_proxy(proxy) {}
    ~PayObserver() override;

    void notifyMessageResponse(XmlMessage message) override;
    void notifyMessageAck(XmlMessage message) override;
    void notifyFirmwareVersion(const std::string& name, const std::string& version) override;

private:
    MessageProxy& m_proxy;
};

} // namespace pos
} // namespace sco
} // namespace zarn
