/*
 * Routes test-link weight and swing commands to simulated scales chosen by id, and lists their
 * ids. addSimulatedScale fills a vector of pointers the scale controllers own. setWeight and
 * setUnstable look the scale up through find and return false when no scale has the id.
 */
#include "LibScale/Test/SystemTest/ScaleTestInterfaceImpl.h"

#include "LibScale/Test/SystemTest/SimulatedHWScale.h"

namespace zarn {
namespace sco {
namespace test {

ScaleTestInterfaceImpl::~ScaleTestInterfaceImpl() {}

// Linear search in insertion order; if two scales share an id, the first one added wins.
SimulatedHWScale* ScaleTestInterfaceImpl::find(const std::string& scaleId)
{
    for (SimulatedHWScale* scale : m_scales)
    {
        if (scale->getId() == scaleId)
        {
            return scale;
        }
    }
    return nullptr;
}

bool ScaleTestInterfaceImpl::setWeight(const std::string& scaleId, int weight, unsigned int time)
{
    SimulatedHWScale* scale = find(scaleId);
    return scale ? scale->setWeight(weight, time) : false;
}

bool ScaleTestInterfaceImpl::setUnstable(const std::string& scaleId, int amplitude, int duration)
{
    SimulatedHWScale* scale = find(scaleId);
    return scale ? scale->setUnstable(amplitude, duration) : false;
}

std::list<std::string> ScaleTestInterfaceImpl::listScales()
{
    std::list<std::string> ids;
    for (SimulatedHWScale* scale : m_scales)
    {
        ids.push_back(scale->getId());
    }
    return ids;
}

void ScaleTestInterfaceImpl::addSimulatedScale(ScaleHWInterface* scale)
{
    // A scale of any other hardware type fails the cast and is dropped, so find only ever yields
    // simulated scales.
    SimulatedHWScale* simulated = dynamic_cast<SimulatedHWScale*>(scale);
    if (simulated)
    {
        m_scales.push_back(simulated);
    }
}

} // namespace test
} // namespace sco
} // namespace zarn
