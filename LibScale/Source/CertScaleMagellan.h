#pragma once

#include <string>
#include <vector>

#include "LibScale/Source/CertScaleBase.h"

namespace zarn {
namespace sco {

// The Magellan protocol of a certified scale: "W" asks, a CR-ended STX message
// answers with the weight in kilograms or pounds, or with a status.
class CertScaleMagellan : public CertScaleBase
{
public:
    explicit CertScaleMagellan(CertScaleController* controller);
    ~CertScaleMagellan() override;

    bool requestWeight() override;
    void handleIncomingMessage(const std::vector<unsigned char>& reply) override;
    const std::string& getName() override;

    void magellanParser(std::string message);
};

} // namespace sco
} // namespace zarn
