#include "LibExitLogic/Source/ExitLogic.h"

#include <algorithm>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

ExitLogic::ExitLogic() : m_controlBoard(nullptr), m_configurationInterface(nullptr), m_statistics(nullptr) {}

ExitLogic::~ExitLogic()
{
    try
    {
        SCO_LOG("ExitLogic", DEBUG) << "Destructor";
    }
    catch (...)
    {
    }
}

const std::string& ExitLogic::name()
{
    static const std::string moduleName("ExitLogic");
    return moduleName;
}

const std::string& ExitLogic::getName() const
{
    return name();
}

bool ExitLogic::init()
{
    return true;
}

void ExitLogic::start() {}

void ExitLogic::stop()
{
    m_controlBoard = nullptr;
    m_configurationInterface = nullptr;
    std::fill(m_observers.begin(), m_observers.end(), nullptr);
}

ExitLogicControlInterface* ExitLogic::getExitLogicControlInterface()
{
    return &m_controller;
}

void ExitLogic::setControlBoardControlInterface(ControlBoardControlInterface* controlBoard)
{
    m_controlBoard = controlBoard;
}

ControlBoardObserverInterface* ExitLogic::getControlBoardObserverInterface()
{
    return &m_controlBoardObserver;
}

void ExitLogic::addExitLogicObserver(ExitLogicObserverInterface* observer)
{
    m_observers.push_back(observer);
}

void ExitLogic::setConfigurationInterface(ConfigurationInterface* configuration)
{
    m_configurationInterface = configuration;
}

void ExitLogic::setScoStatisticsInterface(ScoStatisticsInterface* statistics)
{
    m_statistics = statistics;
}

} // namespace sco
} // namespace zarn
