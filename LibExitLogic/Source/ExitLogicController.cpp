#include "LibExitLogic/Source/ExitLogicController.h"

namespace zarn {
namespace sco {
namespace exitLogic {

ExitLogicController::~ExitLogicController() {}

void ExitLogicController::run() {}

void ExitLogicController::stop() {}

bool ExitLogicController::isOkToStartSession(const std::string&)
{
    return false;
}

void ExitLogicController::startSession(const std::string&) {}

void ExitLogicController::endSession(bool) {}

void ExitLogicController::setErrorFlag(bool) {}

bool ExitLogicController::switchExitBelt()
{
    return false;
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
