#include "LibLightCurtain/Test/SystemTest/LightCurtainTestInterfaceImpl.h"

namespace zarn {
namespace sco {
namespace test {

LightCurtainTestInterfaceImpl::~LightCurtainTestInterfaceImpl() {}

bool LightCurtainTestInterfaceImpl::simulateObjectEnter(int)
{
    return false;
}

bool LightCurtainTestInterfaceImpl::simulateObjectLeave(int)
{
    return false;
}

bool LightCurtainTestInterfaceImpl::setObjectDetails(int, uint16_t)
{
    return false;
}

void LightCurtainTestInterfaceImpl::setContourDataPath(const std::string&) {}

void LightCurtainTestInterfaceImpl::simulateConnectionStatus(int, bool) {}

void LightCurtainTestInterfaceImpl::simulateSelectedLines(int, uint16_t) {}

void LightCurtainTestInterfaceImpl::simulateInactiveLines(int, uint16_t) {}

} // namespace test
} // namespace sco
} // namespace zarn
