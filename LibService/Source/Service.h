#pragma once

#include <string>

#include "LibInterfaces/Source/Module.h"
#include "LibService/Source/ServiceImplementation.h"

namespace zarn {
namespace sco {

class ControlBoardControlInterface;

// The service module of the Quobel model: belt and divider-arm commands
// carried out on the control board.
class Service : public Module
{
public:
    Service();
    ~Service() override;

    static const std::string& name();
    const std::string& getName() const override;
    using Module::init;
    // Fails without a control-board interface.
    bool init() override;
    void start() override;
    void stop() override;

    // Valid for the module's life; not owned by the caller.
    virtual ServiceControlInterface* getServiceControlInterface();
    // Not owned.
    virtual void setControlBoardControlInterface(ControlBoardControlInterface* controlBoard);

private:
    ServiceImplementation m_serviceImplementation;
    ControlBoardControlInterface* m_controlBoard; // not owned
};

} // namespace sco
} // namespace zarn
