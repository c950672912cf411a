#pragma once

#include <functional>
#include <memory>

#include "LibScale/Source/ScaleHWInterface.h"

namespace zarn {
namespace sco {

class CertScaleBase;
class CertScaleController;

// Creates the protocol object of a certified scale for its protocol number
// (1 NCR, 2 Magellan, 3 and 4 Dialog 06, 5 and 6 ICL/OMRON, 7 SASI,
// 8 NIXDORF, 9 IBM); null for a number it does not know. The controller logs
// the scale type of each number it creates.
typedef std::function<std::shared_ptr<CertScaleBase>(const ScaleHWInterface::ScaleControllerConfig& config,
                                                     CertScaleController* controller)>
    CertScaleProtocolFactory;

// The protocol object of the number; null for an unknown number.
std::shared_ptr<CertScaleBase> createCertScaleProtocol(const ScaleHWInterface::ScaleControllerConfig& config,
                                                       CertScaleController* controller);

} // namespace sco
} // namespace zarn
