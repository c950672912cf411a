#pragma once

#include "LibExitLogic/Source/ExitLogicControlInterface.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// The exit logic's command handle for the flow logic. No belt line exists
// yet, so every command is dropped and no session may start.
class ExitLogicController : public ExitLogicControlInterface
{
public:
    ~ExitLogicController() override;

    void run() override;
    void stop() override;
    bool isOkToStartSession(const std::string& receiptId) override;
    void startSession(const std::string& receiptId) override;
    void endSession(bool flag) override;
    void setErrorFlag(bool error) override;
    bool switchExitBelt() override;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
