#include "LibScale/Source/CertScaleProtocolFactory.h"

#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/CertScaleFlintabDialog06.h"

namespace zarn {
namespace sco {

std::shared_ptr<CertScaleBase> createCertScaleProtocol(const ScaleHWInterface::ScaleControllerConfig& config,
                                                       CertScaleController* controller)
{
    switch (config.certScaleProtocol)
    {
    case 3:
    case 4:
    {
        std::shared_ptr<CertScaleFlintabDialog06> dialog06 = std::make_shared<CertScaleFlintabDialog06>(controller);
        dialog06->setCsKwTableFile(config.csKwTableFile);
        return dialog06;
    }
    // Each of these gets its protocol object here when its driver is built.
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
        SCO_LOG("CertScaleController", ERROR) << "Certified scale protocol " << config.certScaleProtocol
                                              << " is not available in this build";
        return std::shared_ptr<CertScaleBase>();
    default:
        return std::shared_ptr<CertScaleBase>();
    }
}

} // namespace sco
} // namespace zarn
