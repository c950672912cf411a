#pragma once

#include "LibScale/Source/ScaleObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

// The POS link's observer of the scales. With no message proxy yet, the
// weights are not kept.
class ScaleObserver : public ScaleObserverInterface
{
public:
    ~ScaleObserver() override;

    void notifyWeight(const std::string& scaleId, const int& weight) override;
    void notifyWeightAndPrice(const std::string& scaleId, const int& weight, const int& price) override;
    void notifyTare(const std::string& scaleId) override;
    void notifyOverload(const std::string& scaleId, bool overload) override;
    void notifyOverloadLimit(const std::string& scaleId, const unsigned int& limit) override;
};

} // namespace pos
} // namespace sco
} // namespace zarn
