#pragma once

#include "LibScale/Source/ScaleObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

class MessageProxy;

// The POS link's observer of the scales: keeps the latest weight for "Get weight".
class ScaleObserver : public ScaleObserverInterface
{
public:
    explicit ScaleObserver(MessageProxy& proxy) : m_proxy(proxy) {}
    ~ScaleObserver() override;

    void notifyWeight(const std::string& scaleId, const int& weight) override;
    void notifyWeightAndPrice(const std::string& scaleId, const int& weight, const int& price) override;
    void notifyTare(const std::string& scaleId) override;
    void notifyOverload(const std::string& scaleId, bool overload) override;
    void notifyOverloadLimit(const std::string& scaleId, const unsigned int& limit) override;

private:
    MessageProxy& m_proxy;
};

} // namespace pos
} // namespace sco
} // namespace zarn
