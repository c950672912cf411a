#pragma once

#include "LibScale/Source/ScaleTestInterface.h"

namespace zarn {
namespace sco {
namespace test {

// The scale test hook of test mode. It holds no simulated scale yet, so every
// scale id is unknown.
class ScaleTestInterfaceImpl : public ScaleTestInterface
{
public:
    ~ScaleTestInterfaceImpl() override;

    bool setWeight(const std::string& scaleId, int weight, unsigned int time) override;
    bool setUnstable(const std::string& scaleId, int amplitude, int duration) override;
    std::list<std::string> listScales() override;
};

} // namespace test
} // namespace sco
} // namespace zarn
