#pragma once

#include <string>

namespace zarn {
namespace sco {

// Reports of the scales, addressed by scale id ("ControlScale_1", "CertScale_1",
// ...). They arrive on the reporting driver's thread: return quickly and do
// your own locking. Weights are grams.
class ScaleObserverInterface
{
public:
    virtual ~ScaleObserverInterface() {}

    virtual void notifyWeight(const std::string& scaleId, const int& weight) = 0;
    virtual void notifyWeightAndPrice(const std::string& scaleId, const int& weight, const int& price) = 0;
    virtual void notifyTare(const std::string& scaleId) = 0;
    virtual void notifyOverload(const std::string& scaleId, bool overload) = 0;
    virtual void notifyOverloadLimit(const std::string& scaleId, const unsigned int& limit) = 0;
};

} // namespace sco
} // namespace zarn
