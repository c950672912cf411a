#pragma once

#include <atomic>

#include "LibExitLogic/Source/ExitLogicControlInterface.h"

namespace zarn {
namespace sco {
namespace exitLogic {

class StateMachineInterface;

// The exit logic's command handle for the flow logic: every command goes to
// the line once it exists; before that commands are logged and dropped and no
// session may start.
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
    std::atomic<StateMachineInterface*> m_line;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
