#pragma once

#include <atomic>
#include <string>

#include "LibInterfaces/Source/ServiceControlInterface.h"

namespace zarn {
namespace sco {

class ControlBoardControlInterface;

// Turns the service commands into control-board commands. Runs on the
// requesting thread; keeps no state besides the board interface and whether
// it was stopped (the board stops before it, so nothing is sent after).
class ServiceImplementation : public ServiceControlInterface
{
public:
    ServiceImplementation();
    ~ServiceImplementation() override;

    bool startAllBelts() override;
    bool stopAllBelts() override;
    // belt: 0 to 6; speed: "Zero", "Low" or "High" (exact letters).
    bool controlBelt(int belt, const std::string& speed) override;
    bool moveDividerArm() override;

    bool init(ControlBoardControlInterface* controlBoard);
    void start();
    void stop();

private:
    bool unavailable(const char* command);

    ControlBoardControlInterface* m_controlBoard; // not owned
    std::atomic<bool> m_stopped;
};

} // namespace sco
} // namespace zarn
