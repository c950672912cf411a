/*
 * Drives the divider arm and the two belts' modes from the fill levels reported for each belt.
 * Status reports come in through notifyBeltStatus, which records the status under m_statusMutex.
 * Depending on the co-operation mode, it then calls notifyBeltMode for the top belt, reports
 * fullness to the observer, or posts the switch back to DUAL onto the private worker. That switch
 * runs in two steps around a pause: arm and modes first, then the receipt transfer and the
 * internal runs. m_coOperationMutex serialises mode changes, and m_workerMutex guards the worker
 * pointer, which shutdown clears.
 */
#include "LibExitLogic/Source/StateMachine/SingleLineBeltManager.h"

#include <boost/asio/post.hpp>
#include <boost/thread/thread.hpp>

#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibExitLogic/Source/StateMachine/BeltManagerObserverInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// Starts in DUAL with the same mode pairing that setCoOperationMode(DUAL) gives: top in
// transportation, bottom in article mode, both recorded FULL.
SingleLineBeltManager::SingleLineBeltManager(BeltManagerObserverInterface* observer,
                                             ControlBoardControlInterface* controlBoard, LineEntry lineEntry,
                                             boost::posix_time::time_duration switchPause)
    : m_controlBoard(controlBoard)
    , m_coOperationMode(DUAL)
    , m_switchPause(switchPause)
    , m_worker(new IoServiceWorkClass("SingleLineBeltManager", 1))
{
    m_lineEntry = lineEntry;
    SCO_LOG("ExitLogic", DEBUG) << "SingleLineBeltManager constructor";
    m_observer = observer;
    m_status[BELT_TOP] = FULL;
    m_status[BELT_BOTTOM] = FULL;
    m_modes[BELT_TOP] = TRANSPORTATION;
    m_modes[BELT_BOTTOM] = ARTICLE;
}

SingleLineBeltManager::~SingleLineBeltManager()
{
    shutdown();
}

void SingleLineBeltManager::shutdown()
{
    // The worker is taken out under the lock, so later notifyBeltStatus calls see null and post
    // nothing. It is destroyed after the lock is released, so a status call waiting on
    // m_workerMutex is not held through its teardown. A second call swaps out null and does
    // nothing.
    std::unique_ptr<IoServiceWorkClass> worker;
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        worker.swap(m_worker);
    }
    worker.reset();
}

void SingleLineBeltManager::start()
{
    SCO_LOG("ExitLogic", TRACE) << "Belt Manager Start";
}

bool SingleLineBeltManager::isBeltsCoOperating()
{
    std::lock_guard<std::mutex> lock(m_coOperationMutex);
    const bool coOperating = m_coOperationMode == DUAL;
    SCO_LOG("ExitLogic", DEBUG) << "Is belt co-operating: " << coOperating;
    return coOperating;
}

void SingleLineBeltManager::setCoOperationMode(BeltCoOperationModeType mode)
{
    std::lock_guard<std::mutex> lock(m_coOperationMutex);
    SCO_LOG("ExitLogic", TRACE) << "Belt co-operation mode set to " << (mode == DUAL ? "DUAL" : "SINGLE");
    m_coOperationMode = mode;
    // DUAL lowers the arm and puts the top belt in transportation mode; SINGLE raises it and puts
    // the top belt in article mode.
    if (mode == DUAL)
    {
        SCO_LOG("ExitLogic", TRACE) << "Set arm down";
        m_controlBoard->moveDividerArm(ControlBoardTypes::DA_down);
        notifyBeltMode(BELT_TOP, TRANSPORTATION);
    }
    else
    {
        SCO_LOG("ExitLogic", TRACE) << "Set arm up";
        m_controlBoard->moveDividerArm(ControlBoardTypes::DA_up);
        notifyBeltMode(BELT_TOP, ARTICLE);
    }
    // The bottom belt is in article mode in either co-operation mode.
    notifyBeltMode(BELT_BOTTOM, ARTICLE);
}

void SingleLineBeltManager::notifyBeltStatus(BeltNameType belt, BeltStatusType status)
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    recordStatus(belt, status);
    // Read once from the atomic without m_coOperationMutex, so the whole report is judged against
    // a single mode even if setCoOperationMode runs meanwhile.
    const int mode = m_coOperationMode;
    if (mode == DUAL)
    {
        if (belt == BELT_BOTTOM && status == FULL)
        {
            // SEMI counts as not empty here: bottom FULL with top SEMI moves the top belt to
            // article mode, while with top EMPTY nothing changes.
            if (m_status[BELT_TOP] != EMPTY)
            {
                SCO_LOG("ExitLogic", TRACE)
                    << "Bottom belt full and top not empty in dual mode => set Top belt to Article mode";
                notifyBeltMode(BELT_TOP, ARTICLE);
            }
        }
        else if (belt == BELT_BOTTOM && (status == EMPTY || status == SEMI))
        {
            SCO_LOG("ExitLogic", TRACE)
                << "Bottom belt empty or semi in dual mode => set Top belt to Transportation mode ";
            notifyBeltMode(BELT_TOP, TRANSPORTATION);
        }
        else if (belt == BELT_TOP && status == EMPTY)
        {
            SCO_LOG("ExitLogic", TRACE) << "Top belt empty in dual mode => set Top belt to Transportation mode";
            notifyBeltMode(BELT_TOP, TRANSPORTATION);
        }
        // Checked after every report in DUAL, not only on a change, so a repeated FULL on either
        // belt while the other is FULL reports full again.
        if (m_status[BELT_BOTTOM] == FULL && m_status[BELT_TOP] == FULL)
        {
            SCO_LOG("ExitLogic", TRACE) << "Notify both belts full in Co-operation mode Dual";
            m_observer->notifyFull(false);
        }
    }
    else if (mode == SINGLE)
    {
        if (belt == BELT_BOTTOM && status == EMPTY)
        {
            SCO_LOG("ExitLogic", TRACE) << "Bottom belt is empty in Co-operation mode Single, switch to "
                                           "Co-operation mode Dual in own thread";
            // Holding m_workerMutex keeps shutdown from destroying the worker between the null
            // check and the post.
            std::lock_guard<std::mutex> workerLock(m_workerMutex);
            if (m_worker)
            {
                // The switch sleeps, so it runs on the worker instead of blocking here under
                // m_statusMutex.
                boost::asio::post(*m_worker->m_ioService, [this] { singleToDualCoOperationModeThread(); });
            }
        }
        else if (belt == BELT_TOP && status == FULL)
        {
            SCO_LOG("ExitLogic", TRACE) << "Notify top belt full in Co-operation mode Single";
            m_observer->notifyFull(false);
        }
    }
}

void SingleLineBeltManager::notifyArticleRemoved(BeltNameType belt, bool sameReceipt)
{
    // Acts only when both belts hold the same receipt; the co-operation mode is not checked, and
    // the run always goes to the top belt, whichever belt reported.
    if (!sameReceipt)
    {
        return;
    }
    SCO_LOG("ExitLogic", TRACE) << "Article removed on belt " << beltNameToString(belt)
                                << " in Co-operation mode Dual. Send RunInternalExit to TOP";
    m_observer->notifyInternalRunExit(BELT_TOP);
}

void SingleLineBeltManager::singleToDualCoOperationModeThread()
{
    // Mode, arm and mode events are set under m_coOperationMutex, as in setCoOperationMode, so a
    // concurrent mode change cannot interleave with them.
    runInLine([this] {
        std::lock_guard<std::mutex> lock(m_coOperationMutex);
        SCO_LOG("ExitLogic", TRACE) << "Belt co-operation mode set to " << "DUAL";
        m_coOperationMode = DUAL;
        SCO_LOG("ExitLogic", TRACE) << "Set arm down";
        m_controlBoard->moveDividerArm(ControlBoardTypes::DA_down);
        notifyBeltMode(BELT_TOP, TRANSPORTATION);
        notifyBeltMode(BELT_BOTTOM, ARTICLE);
    });
    // An interruption point: stopping the worker ends the switch here.
    boost::this_thread::sleep_for(boost::chrono::microseconds(m_switchPause.total_microseconds()));
    // After the pause (3,000,000 µs with the default 3 s), the top belt's receipt record is copied
    // to the bottom and both belts get an internal run.
    runInLine([this] {
        m_observer->notifyTransfer(BELT_TOP, BELT_BOTTOM);
        m_observer->notifyInternalRunExit(BELT_TOP);
        m_observer->notifyInternalRunExit(BELT_BOTTOM);
    });
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
