/*
 * Forwards the flow logic's commands to the line through an atomic pointer. run and stop take
 * m_runMutex and either call the line at once or record themselves as the pending command.
 * setStateMachineInterface takes the same mutex, installs the line and replays the pending run or
 * stop, so a command that races the line's arrival is neither lost nor given twice. The session,
 * error and switch commands read the pointer without the lock and are logged and dropped while no
 * line is set. Receipt ids are cleaned before they reach the line.
 */
#include "LibExitLogic/Source/ExitLogicController.h"

#include "LibExitLogic/Source/StateMachine/ReceiptManager.h"
#include "LibExitLogic/Source/StateMachine/StateMachineInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

ExitLogicController::ExitLogicController() : m_line(nullptr), m_pending(Pending::NONE) {}

ExitLogicController::~ExitLogicController() {}

void ExitLogicController::setStateMachineInterface(StateMachineInterface* line)
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    m_line = line;
    // The pending command is cleared even when the new line is null, so it is not replayed to a
    // line set later.
    const Pending pending = m_pending;
    m_pending = Pending::NONE;
    if (line == nullptr || pending == Pending::NONE)
    {
        return;
    }
    SCO_LOG("ExitLogic", DEBUG) << "Kept " << (pending == Pending::RUN ? "run" : "stop")
                                << " command given to the new StateMachine";
    // The replay runs while m_runMutex is held: a run or stop that comes in meanwhile waits, then
    // finds m_line set and goes straight to the line, after the replayed command.
    if (pending == Pending::RUN)
    {
        line->runExit();
    }
    else
    {
        line->stopExit();
    }
}

void ExitLogicController::run()
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    if (StateMachineInterface* line = m_line.load())
    {
        line->runExit();
        return;
    }
    SCO_LOG("ExitLogic", DEBUG) << "run command kept until the StateMachine is created";
    // Only the latest command is kept: run and then stop before the line exists leaves STOP.
    m_pending = Pending::RUN;
}

void ExitLogicController::stop()
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    if (StateMachineInterface* line = m_line.load())
    {
        line->stopExit();
        return;
    }
    SCO_LOG("ExitLogic", DEBUG) << "stop command kept until the StateMachine is created";
    m_pending = Pending::STOP;
}

bool ExitLogicController::isOkToStartSession(const std::string& receiptId)
{
    // Without a line the answer is false, so no session can start before the line exists.
    StateMachineInterface* line = m_line.load();
    // Cleaned where it enters, so that it matches the stored receipts.
    return line != nullptr && line->isOkToStartSession(ReceiptManager::cleanReceiptId(receiptId));
}

void ExitLogicController::startSession(const std::string& receiptId)
{
    if (StateMachineInterface* line = m_line.load())
    {
        line->startSession(ReceiptManager::cleanReceiptId(receiptId));
        return;
    }
    SCO_LOG("ExitLogic", ERROR) << "startSession command ignored since StateMachine NOT created yet";
}

void ExitLogicController::endSession(bool flag)
{
    if (StateMachineInterface* line = m_line.load())
    {
        line->endSession(flag);
        return;
    }
    SCO_LOG("ExitLogic", ERROR) << "endSession command ignored since StateMachine NOT created yet";
}

void ExitLogicController::setErrorFlag(bool error)
{
    if (StateMachineInterface* line = m_line.load())
    {
        if (error)
        {
            line->error();
        }
        else
        {
            line->autoResume();
        }
        return;
    }
    SCO_LOG("ExitLogic", ERROR) << "setErrorFlag command ignored since StateMachine NOT created yet";
}

bool ExitLogicController::switchExitBelt()
{
    if (StateMachineInterface* line = m_line.load())
    {
        return line->switchExitBelt();
    }
    SCO_LOG("ExitLogic", ERROR) << "switchExitBelt command ignored since StateMachine NOT created yet";
    // Without a line this reports the same as an arm that was not moved.
    return false;
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
