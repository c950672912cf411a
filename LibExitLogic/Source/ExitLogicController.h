#pragma once

#include <atomic>
#include <mutex>

#include "LibExitLogic/Source/ExitLogicControlInterface.h"

namespace zarn {
namespace sco {
namespace exitLogic {

class StateMachineInterface;

// The exit logic's command handle for the flow logic: every command goes to
// the line once it exists. The line is made only once the control board has
// reported the machine, after the flow has already given its first run or
// stop command: the last of these is kept and given to the line when it comes.
// Other commands before that are logged and dropped and no session may start.
class ExitLogicController : public ExitLogicControlInterface
{
public:
    ExitLogicController();
    ~ExitLogicController() override;

    void run() override;
    void stop() override;
    bool isOkToStartSession(const std::string& receiptId) override;
    void startSession(const std::string& receiptId) override;
    void endSession(bool flag) override;
    void setErrorFlag(bool error) override;
    bool switchExitBelt() override;

    // Not owned; set once the line's init has succeeded.
    void setStateMachineInterface(StateMachineInterface* line);

private:
    enum class Pending
    {
        NONE,
        RUN,
        STOP
    };

    std::atomic<StateMachineInterface*> m_line;
    // Orders run/stop against the line's arrival: none is lost in between.
    std::mutex m_runMutex;
    Pending m_pending;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
