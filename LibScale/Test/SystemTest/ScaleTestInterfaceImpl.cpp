#include "LibScale/Test/SystemTest/ScaleTestInterfaceImpl.h"

namespace zarn {
namespace sco {
namespace test {

ScaleTestInterfaceImpl::~ScaleTestInterfaceImpl() {}

bool ScaleTestInterfaceImpl::setWeight(const std::string&, int, unsigned int)
{
    return false;
}

bool ScaleTestInterfaceImpl::setUnstable(const std::string&, int, int)
{
    return false;
}

std::list<std::string> ScaleTestInterfaceImpl::listScales()
{
    return {};
}

} // namespace test
} // namespace sco
} // namespace zarn
