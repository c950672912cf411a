/*
 * Keeps the recorded filling and mode of each belt for the derived managers, which fill both maps
 * in their constructors. Filling is read and written under m_statusMutex and modes under
 * m_modeMutex. notifyBeltMode records the mode and then passes it to the observer outside the mode
 * lock. runInLine sends work through the line entry when one is set, otherwise it runs it on the
 * caller's thread.
 */
#include "LibExitLogic/Source/StateMachine/BeltManagerBase.h"

#include "LibExitLogic/Source/StateMachine/BeltManagerObserverInterface.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// Belt speeds in mm/s: the top belt runs at 240, each bottom belt at 180.
const std::map<BeltNameType, uint16_t> BeltManagerBase::BeltSpeedsMMS = {
    {BELT_TOP, 240}, {BELT_BOTTOM, 180}, {BELT_BOTTOM_LEFT, 180}, {BELT_BOTTOM_RIGHT, 180}};

BeltManagerBase::BeltManagerBase() : m_observer(nullptr)
{
    SCO_LOG("ExitLogic", TRACE) << "BeltManagerBase constructor";
}

BeltManagerBase::~BeltManagerBase() {}

std::string BeltManagerBase::beltNameToString(BeltNameType belt)
{
    return beltDisplayName(belt);
}

uint16_t BeltManagerBase::getBeltSpeedMMS(BeltNameType belt)
{
    const auto it = BeltSpeedsMMS.find(belt);
    if (it == BeltSpeedsMMS.end())
    {
        SCO_LOG("ExitLogic", DEBUG) << "Failed to get beltspeed for belt: " << static_cast<int>(belt);
        // A value outside the enum, for example 9, lands here and gives 0.
        return 0;
    }
    return it->second;
}

// The caller must hold m_statusMutex; notifyBeltStatus does so.
void BeltManagerBase::recordStatus(BeltNameType belt, BeltStatusType status)
{
    m_status[belt] = status;
    SCO_LOG("ExitLogic", TRACE) << "Belt " << beltNameToString(belt) << " reporting status "
                                << beltStatusText(status);
}

void BeltManagerBase::notifyBeltStatus(BeltNameType belt, BeltStatusType status)
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    recordStatus(belt, status);
}

bool BeltManagerBase::isFull(BeltNameType belt)
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    // at throws std::out_of_range for an untracked belt; the lock guard still releases the mutex.
    const bool full = m_status.at(belt) == FULL;
    SCO_LOG("ExitLogic", TRACE) << "Is belt " << beltNameToString(belt) << " full: " << full;
    return full;
}

bool BeltManagerBase::isEmpty(BeltNameType belt)
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    const bool empty = m_status.at(belt) == EMPTY;
    SCO_LOG("ExitLogic", TRACE) << "Is belt " << beltNameToString(belt) << " empty: " << empty;
    return empty;
}

void BeltManagerBase::getEmptyBelts(std::vector<BeltNameType>& belts)
{
    std::lock_guard<std::mutex> lock(m_statusMutex);
    // std::map visits keys in ascending order: with Top and Bottom right empty, BELT_TOP is
    // appended before BELT_BOTTOM_RIGHT. The vector is not cleared first.
    for (const auto& entry : m_status)
    {
        if (entry.second == EMPTY)
        {
            belts.push_back(entry.first);
        }
    }
}

void BeltManagerBase::notifyBeltMode(BeltNameType belt, BeltMode mode)
{
    {
        std::lock_guard<std::mutex> lock(m_modeMutex);
        m_modes[belt] = mode;
    }
    SCO_LOG("ExitLogic", DEBUG) << "Notifying belt " << beltNameToString(belt) << " mode is " << beltModeText(mode);
    // The observer is called after the mode lock is released.
    m_observer->notifyBeltMode(belt, mode);
}

void BeltManagerBase::runInLine(const std::function<void()>& work)
{
    // An empty LineEntry tests false, so the work then runs directly on the caller's thread.
    if (m_lineEntry)
    {
        m_lineEntry(work);
    }
    else
    {
        work();
    }
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
