#include "LibLightCurtain/Source/LightCurtainInterfaceImplementation.h"

namespace zarn {
namespace sco {

LightCurtainInterfaceImplementation::~LightCurtainInterfaceImplementation() {}

bool LightCurtainInterfaceImplementation::setSerialPort(const std::string&)
{
    return false;
}

bool LightCurtainInterfaceImplementation::closeCurrentSerialPort()
{
    return false;
}

void LightCurtainInterfaceImplementation::setContourDataSampling(int, bool) {}

void LightCurtainInterfaceImplementation::setTimestamp(const std::string&) {}

} // namespace sco
} // namespace zarn
