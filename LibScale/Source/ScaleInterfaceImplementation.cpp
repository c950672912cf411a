#include "LibScale/Source/ScaleInterfaceImplementation.h"

namespace zarn {
namespace sco {

ScaleInterfaceImplementation::~ScaleInterfaceImplementation() {}

bool ScaleInterfaceImplementation::setSerialPort(const std::string&, const std::string&)
{
    return false;
}

bool ScaleInterfaceImplementation::closeCurrentSerialPort(const std::string&)
{
    return false;
}

bool ScaleInterfaceImplementation::tare(const std::string&)
{
    return false;
}

bool ScaleInterfaceImplementation::secureTare(const std::string&)
{
    return false;
}

bool ScaleInterfaceImplementation::setUnitPrice(const std::string&, int)
{
    return false;
}

bool ScaleInterfaceImplementation::setWeightLogicStatus(const std::string&, WeightLogicStatus_t)
{
    return false;
}

bool ScaleInterfaceImplementation::sendAutomaticWeighingCommand(const std::string&, AutoWeighingCommand)
{
    return false;
}

bool ScaleInterfaceImplementation::requestCertifiedWeight(const std::string&)
{
    return false;
}

std::list<std::pair<std::string, bool>> ScaleInterfaceImplementation::listScales()
{
    return {};
}

} // namespace sco
} // namespace zarn
