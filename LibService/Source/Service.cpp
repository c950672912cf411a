/*
 * A module that owns a ServiceImplementation and passes it the control-board interface set before
 * init. init logs and fails when no board was set; start and stop go straight through. The
 * implementation itself is returned as the control interface, so that pointer lives as long as the
 * module.
 */
#include "LibService/Source/Service.h"

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "Service";
}

Service::Service() : m_controlBoard(nullptr) {}

Service::~Service() {}

const std::string& Service::name()
{
    // Built once on first use; name and getName return the same string.
    static const std::string moduleName("Service");
    return moduleName;
}

const std::string& Service::getName() const
{
    return name();
}

bool Service::init()
{
    if (m_controlBoard == nullptr)
    {
        SCO_LOG(kComponent, ERROR) << "Interfaces not correctly initialized";
        return false;
    }
    SCO_LOG(kComponent, TRACE) << "Initialized";
    // The board pointer is handed over here, so it must be set before init to reach the
    // implementation.
    return m_serviceImplementation.init(m_controlBoard);
}

void Service::start()
{
    SCO_LOG(kComponent, TRACE) << "Started";
    m_serviceImplementation.start();
}

void Service::stop()
{
    SCO_LOG(kComponent, TRACE) << "Stopped";
    m_serviceImplementation.stop();
}

ServiceControlInterface* Service::getServiceControlInterface()
{
    return &m_serviceImplementation;
}

void Service::setControlBoardControlInterface(ControlBoardControlInterface* controlBoard)
{
    m_controlBoard = controlBoard;
}

} // namespace sco
} // namespace zarn
