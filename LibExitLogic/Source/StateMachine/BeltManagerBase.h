#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "LibExitLogic/Source/StateMachine/BeltTypes.h"

namespace zarn {
namespace sco {
namespace exitLogic {

class BeltManagerObserverInterface;

// The recorded filling and mode of each belt of a line.
class BeltManagerBase
{
public:
    // Runs a piece of work inside the line's lock (work of a manager's own
    // thread that calls the line and takes a manager lock).
    typedef std::function<void(const std::function<void()>&)> LineEntry;

    BeltManagerBase();
    virtual ~BeltManagerBase();
    BeltManagerBase(const BeltManagerBase&) = delete;
    BeltManagerBase& operator=(const BeltManagerBase&) = delete;

    virtual void notifyBeltStatus(BeltNameType belt, BeltStatusType status);
    // Throw std::out_of_range for a belt the manager does not track.
    virtual bool isFull(BeltNameType belt);
    virtual bool isEmpty(BeltNameType belt);
    // Appends the EMPTY belts in ascending order.
    virtual void getEmptyBelts(std::vector<BeltNameType>& belts);

    static std::string beltNameToString(BeltNameType belt);
    // 0 for a belt without a speed.
    static uint16_t getBeltSpeedMMS(BeltNameType belt);
    void notifyBeltMode(BeltNameType belt, BeltMode mode);

protected:
    void recordStatus(BeltNameType belt, BeltStatusType status);
    void runInLine(const std::function<void()>& work);

    std::mutex m_statusMutex;
    std::mutex m_coOperationMutex;
    BeltManagerObserverInterface* m_observer;
    std::map<BeltNameType, BeltStatusType> m_status;
    std::map<BeltNameType, BeltMode> m_modes;
    std::mutex m_modeMutex;
    LineEntry m_lineEntry;

    static const std::map<BeltNameType, uint16_t> BeltSpeedsMMS;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
