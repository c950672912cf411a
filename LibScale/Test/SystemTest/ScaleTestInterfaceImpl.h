#pragma once

#include <vector>

#include "LibScale/Source/ScaleTestInterface.h"

namespace zarn {
namespace sco {

class ScaleHWInterface;

namespace test {

class SimulatedHWScale;

// The scale test hook of test mode: forwards the test link's weight commands
// to the simulated scale with the id. The scales belong to their controllers;
// the list is filled while the module initialises and only read afterwards.
class ScaleTestInterfaceImpl : public ScaleTestInterface
{
public:
    ~ScaleTestInterfaceImpl() override;

    bool setWeight(const std::string& scaleId, int weight, unsigned int time) override;
    bool setUnstable(const std::string& scaleId, int amplitude, int duration) override;
    std::list<std::string> listScales() override;
    // Only a simulated scale is added.
    virtual void addSimulatedScale(ScaleHWInterface* scale);

private:
    SimulatedHWScale* find(const std::string& scaleId);

    std::vector<SimulatedHWScale*> m_scales;
};

} // namespace test
} // namespace sco
} // namespace zarn
