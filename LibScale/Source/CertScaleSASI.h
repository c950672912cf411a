#pragma once

#include <string>
#include <vector>

#include "LibScale/Source/CertScaleBase.h"

namespace zarn {
namespace sco {

// The SASI protocol of a certified scale: "W" asks, a CR-ended STX message
// answers with the weight in kilograms or pounds, or with a status.
class CertScaleSASI : public CertScaleBase
{
public:
    explicit CertScaleSASI(CertScaleController* controller);
    ~CertScaleSASI() override;

    bool requestWeight() override;
    void handleIncomingMessage(const std::vector<unsigned char>& reply) override;
    const std::string& getName() override;

    void SASIParser(std::string message);
};

} // namespace sco
} // namespace zarn
