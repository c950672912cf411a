/*
 * Maps the protocol number of the configuration to a new protocol object bound to the controller,
 * with one case per known number. Numbers 3 and 4 share one class. Numbers 5 and 6 also share one
 * class and differ only in the flag passed to the ICL/OMRON constructor.
 */
#include "LibScale/Source/CertScaleProtocolFactory.h"

#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/CertScaleFlintabDialog06.h"
#include "LibScale/Source/CertScaleFlintabNCR.h"
#include "LibScale/Source/CertScaleIBM.h"
#include "LibScale/Source/CertScaleICLOMRON.h"
#include "LibScale/Source/CertScaleMagellan.h"
#include "LibScale/Source/CertScaleNIXDORF.h"
#include "LibScale/Source/CertScaleSASI.h"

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
        // Only the Dialog 06 protocol gets the kilogram table file of the configuration.
        dialog06->setCsKwTableFile(config.csKwTableFile);
        return dialog06;
    }
    case 1:
        return std::make_shared<CertScaleFlintabNCR>(controller);
    case 2:
        return std::make_shared<CertScaleMagellan>(controller);
    case 5:
        return std::make_shared<CertScaleICLOMRON>(controller, false);
    case 6:
        return std::make_shared<CertScaleICLOMRON>(controller, true);
    case 7:
        return std::make_shared<CertScaleSASI>(controller);
    case 8:
        return std::make_shared<CertScaleNIXDORF>(controller);
    case 9:
        return std::make_shared<CertScaleIBM>(controller);
    default:
        // An empty pointer, which callers must check before use.
        return std::shared_ptr<CertScaleBase>();
    }
}

} // namespace sco
} // namespace zarn
