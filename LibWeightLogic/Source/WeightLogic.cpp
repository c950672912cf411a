#include "LibWeightLogic/Source/WeightLogic.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

WeightLogic::WeightLogic() : m_configurationInterface(nullptr) {}

WeightLogic::~WeightLogic()
{
    try
    {
        SCO_LOG("WeightLogic", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& WeightLogic::name()
{
    static const std::string moduleName("WeightLogic");
    return moduleName;
}

const std::string& WeightLogic::getName() const
{
    return name();
}

bool WeightLogic::init(const std::string&)
{
    return true;
}

void WeightLogic::start() {}

void WeightLogic::stop()
{
    m_configurationInterface = nullptr;
}

ScaleObserverInterface* WeightLogic::getScaleObserverInterface()
{
    return &m_implementation;
}

WeightLogicControlInterface* WeightLogic::getWeightLogicControlInterface()
{
    return &m_weightLogicControlInterface;
}

void WeightLogic::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void WeightLogic::addStableWeightObserver(StableWeightObserverInterface* observer)
{
    m_implementation.addStableWeightObserver(observer);
}

} // namespace sco
} // namespace zarn
