#include "LibLightTower/Source/LightTowerControlInterfaceImpl.h"

namespace zarn {
namespace sco {

LightTowerControlInterfaceImpl::~LightTowerControlInterfaceImpl() {}

void LightTowerControlInterfaceImpl::lightOn(const LightColorDefinitions_t&, const LightTowerOperator_t&) {}

void LightTowerControlInterfaceImpl::lightOff(const LightTowerOperator_t&) {}

bool LightTowerControlInterfaceImpl::setSerialPort(const std::string&)
{
    return false;
}

void LightTowerControlInterfaceImpl::setOptionalOutput(bool, const LightTowerOperator_t&) {}

void LightTowerControlInterfaceImpl::setBell(bool, const LightTowerOperator_t&, unsigned int) {}

LightTowerControlInterface::LightColorDefinitions_t
LightTowerControlInterfaceImpl::getConfiguredColor(SignallingEvent_t&)
{
    return LIGHT_COLOR_NOT_AFFECTED;
}

int LightTowerControlInterfaceImpl::getConfiguredOptionalSignal(SignallingEvent_t&)
{
    return 0;
}

} // namespace sco
} // namespace zarn
