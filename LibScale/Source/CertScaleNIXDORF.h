#pragma once

#include <string>
#include <vector>

#include "LibScale/Source/CertScaleBase.h"

namespace zarn {
namespace sco {

// The NIXDORF protocol of a certified scale: "W" ETX asks, an ETX-ended reply
// holds the weight at fixed positions and two status flags.
class CertScaleNIXDORF : public CertScaleBase
{
public:
    explicit CertScaleNIXDORF(CertScaleController* controller);
    ~CertScaleNIXDORF() override;

    bool requestWeight() override;
    void handleIncomingMessage(const std::vector<unsigned char>& reply) override;
    const std::string& getName() override;

    // True when a weight was reported.
    bool NIXDORFParser(const std::vector<unsigned char>& reply);
};

} // namespace sco
} // namespace zarn
