/*
 * Tracks a dual line's top belt and two bottom belts and drives the divider arm between the bottom
 * belts. It starts with the top empty, both bottom belts full, bottom right active and no belt
 * running. A lane switch is posted to a one-thread worker: switchBelts sets the new active belt
 * inside the line's lock, sleeps for the switch pause and then reports the transfer to the
 * observer. shutdown takes the worker out under m_workerMutex, so startSwitchBeltsThread never
 * posts to a worker that is being destroyed.
 */
#include "LibExitLogic/Source/StateMachine/DualLineBeltManager.h"

#include <boost/asio/post.hpp>
#include <boost/thread/thread.hpp>

#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibExitLogic/Source/StateMachine/BeltManagerObserverInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"

namespace zarn {
namespace sco {
namespace exitLogic {

DualLineBeltManager::DualLineBeltManager(BeltManagerObserverInterface* observer,
                                         ControlBoardControlInterface* controlBoard,
                                         bool invertedDividerArmDirection, LineEntry lineEntry,
                                         boost::posix_time::time_duration switchPause)
    : m_controlBoard(controlBoard)
    , m_activeBelt(BELT_BOTTOM_RIGHT)
    , m_inverted(invertedDividerArmDirection)
    , m_switchPause(switchPause)
    , m_worker(new IoServiceWorkClass("DualLineBeltManager", 1))
{
    m_lineEntry = lineEntry;
    SCO_LOG("ExitLogic", DEBUG) << "DualLineBeltManager constructor, inverted divider arm direction: "
                                << invertedDividerArmDirection;
    m_observer = observer;
    m_status[BELT_TOP] = EMPTY;
    m_status[BELT_BOTTOM_LEFT] = FULL;
    m_status[BELT_BOTTOM_RIGHT] = FULL;
    m_modes[BELT_TOP] = TRANSPORTATION;
    m_modes[BELT_BOTTOM_LEFT] = ARTICLE;
    m_modes[BELT_BOTTOM_RIGHT] = ARTICLE;
    m_running[BELT_TOP] = false;
    m_running[BELT_BOTTOM_LEFT] = false;
    m_running[BELT_BOTTOM_RIGHT] = false;
}

DualLineBeltManager::~DualLineBeltManager()
{
    shutdown();
}

void DualLineBeltManager::shutdown()
{
    std::unique_ptr<IoServiceWorkClass> worker;
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        // The worker is swapped out under the lock and destroyed outside it, so a concurrent
        // startSwitchBeltsThread finds an empty pointer and posts nothing.
        worker.swap(m_worker);
    }
    // A second call, such as the destructor's, finds the pointer empty and does nothing.
    worker.reset();
}

void DualLineBeltManager::start()
{
    SCO_LOG("ExitLogic", TRACE) << "One belt dual line belt Manager Start";
}

BeltNameType DualLineBeltManager::getActiveBelt() const
{
    return static_cast<BeltNameType>(m_activeBelt.load());
}

void DualLineBeltManager::setActiveBelt(BeltNameType belt)
{
    SCO_LOG("ExitLogic", TRACE) << "Active belt set to: "
                                << (belt == BELT_BOTTOM_LEFT ? "Bottom left" : "Bottom right");
    m_activeBelt = belt;
    ControlBoardTypes::DividerArmDirectionType direction;
    if (belt == BELT_BOTTOM_LEFT)
    {
        // The inverted flag swaps the two directions: with it set, Bottom left sends the arm
        // DA_right.
        direction = m_inverted ? ControlBoardTypes::DA_right : ControlBoardTypes::DA_left;
    }
    else if (belt == BELT_BOTTOM_RIGHT)
    {
        direction = m_inverted ? ControlBoardTypes::DA_left : ControlBoardTypes::DA_right;
    }
    else
    {
        // For the top belt, the bottom belt or any other value, the arm does not move and no mode
        // is reported.
        return;
    }
    m_controlBoard->moveDividerArm(direction);
    // After every arm move the top belt is reported as TRANSPORTATION and both bottom belts as
    // ARTICLE, in this order.
    notifyBeltMode(BELT_TOP, TRANSPORTATION);
    notifyBeltMode(BELT_BOTTOM_RIGHT, ARTICLE);
    notifyBeltMode(BELT_BOTTOM_LEFT, ARTICLE);
}

void DualLineBeltManager::startSwitchBeltsThread(BeltNameType from, BeltNameType to)
{
    SCO_LOG("ExitLogic", DEBUG) << "Post work to switch belt";
    std::lock_guard<std::mutex> lock(m_workerMutex);
    if (m_worker)
    {
        // The lambda captures this; switchBelts runs on the worker's thread, not the caller's.
        boost::asio::post(*m_worker->m_ioService, [this, from, to] { switchBelts(from, to); });
    }
}

void DualLineBeltManager::switchBelts(BeltNameType from, BeltNameType to)
{
    // Only the arm move and the mode reports run inside the line's lock; the pause and the
    // transfer report run outside it.
    runInLine([this, to] { setActiveBelt(to); });
    // An interruption point: stopping the worker ends the switch here.
    boost::this_thread::sleep_for(boost::chrono::microseconds(m_switchPause.total_microseconds()));
    // Reported only after the full pause, 3 s by default, unless the sleep was interrupted.
    m_observer->notifyTransfer(from, to);
}

void DualLineBeltManager::setBeltRunning(BeltNameType belt, bool running)
{
    std::lock_guard<std::mutex> lock(m_runningMutex);
    // at throws std::out_of_range for BELT_BOTTOM, which this manager does not track.
    m_running.at(belt) = running;
}

bool DualLineBeltManager::haveRunningBelt(BeltNameType belt)
{
    std::lock_guard<std::mutex> lock(m_runningMutex);
    const auto it = m_running.find(belt);
    if (it == m_running.end())
    {
        SCO_LOG("ExitLogic", DEBUG) << "haveRunningBelt, not keeping track of belt: " << beltNameToString(belt);
        // An untracked belt, for example BELT_BOTTOM, reads as not running.
        return false;
    }
    return it->second;
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
