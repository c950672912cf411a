#include "LibScale/Source/HWScale.h"

namespace zarn {
namespace sco {

HWScale::HWScale(bool tareAtStartup, bool automaticWeighing)
    : m_tareAtStartup(tareAtStartup), m_automaticWeighing(automaticWeighing)
{
}

HWScale::~HWScale() {}

bool HWScale::init(const std::string& id, const std::string& port, bool)
{
    m_id = id;
    m_portName = port;
    return true;
}

bool HWScale::start(bool)
{
    return false;
}

bool HWScale::stop()
{
    return true;
}

bool HWScale::closeSerialPort()
{
    return false;
}

void HWScale::setReportWeightFunction(const ReportWeightFunction&) {}
void HWScale::setReportWeightAndPriceFunction(const ReportWeightAndPriceFunction&) {}
void HWScale::setReportOverloadFunction(const ReportOverloadFunction&) {}
void HWScale::setReportOverloadLimitFunction(const ReportOverloadLimitFunction&) {}

bool HWScale::tare()
{
    return false;
}

bool HWScale::secureTare()
{
    return false;
}

bool HWScale::ping()
{
    return false;
}

void HWScale::reconnect() {}

int HWScale::getScaleStatus()
{
    return -1;
}

std::string HWScale::getFirmwareVersion()
{
    return std::string();
}

const std::string& HWScale::getPortName()
{
    return m_portName;
}

const std::string& HWScale::getId()
{
    return m_id;
}

bool HWScale::isCertified()
{
    return false;
}

void HWScale::setUnitPrice(int) {}

bool HWScale::sendAutomaticWeighingCommand(ScaleInterface::AutoWeighingCommand)
{
    return false;
}

bool HWScale::requestCertifiedWeight()
{
    return false;
}

} // namespace sco
} // namespace zarn
