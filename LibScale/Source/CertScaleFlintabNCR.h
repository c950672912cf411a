#pragma once

#include <string>
#include <vector>

#include "LibScale/Source/CertScaleBase.h"

namespace zarn {
namespace sco {

// The NCR protocol of a certified scale: "W" CR asks, a CR-ended reply holds
// the weight field and three status characters.
class CertScaleFlintabNCR : public CertScaleBase
{
public:
    explicit CertScaleFlintabNCR(CertScaleController* controller);
    ~CertScaleFlintabNCR() override;

    bool requestWeight() override;
    void handleIncomingMessage(const std::vector<unsigned char>& reply) override;
    const std::string& getName() override;

    // True when the reply was accepted (weight reported or pending).
    bool flintabNCRParser(const std::vector<unsigned char>& reply);
};

} // namespace sco
} // namespace zarn
