#pragma once

#include <atomic>
#include <memory>

#include <boost/date_time/posix_time/posix_time_duration.hpp>

#include "LibExitLogic/Source/StateMachine/BeltManagerBase.h"

namespace zarn {
namespace sco {

class ControlBoardControlInterface;
class IoServiceWorkClass;

namespace exitLogic {

// The dual line's belts: which bottom belt takes the goods, the divider arm,
// and lane switches on a worker of its own.
class DualLineBeltManager : public BeltManagerBase
{
public:
    // switchPause: between the arm move and the transfer (3 s; shorter in tests).
    DualLineBeltManager(BeltManagerObserverInterface* observer, ControlBoardControlInterface* controlBoard,
                        bool invertedDividerArmDirection, LineEntry lineEntry = LineEntry(),
                        boost::posix_time::time_duration switchPause = boost::posix_time::seconds(3));
    ~DualLineBeltManager() override;

    void start();
    BeltNameType getActiveBelt() const;
    void setActiveBelt(BeltNameType belt);
    // Posts the switch to the worker and returns at once.
    void startSwitchBeltsThread(BeltNameType from, BeltNameType to);
    void switchBelts(BeltNameType from, BeltNameType to);
    void setBeltRunning(BeltNameType belt, bool running);
    bool haveRunningBelt(BeltNameType belt);
    // Ends the worker: a posted switch is dropped, one in its pause ends there.
    void shutdown();

private:
    std::mutex m_runningMutex;
    std::map<BeltNameType, bool> m_running;
    ControlBoardControlInterface* m_controlBoard;
    std::atomic<int> m_activeBelt;
    bool m_inverted;
    boost::posix_time::time_duration m_switchPause;
    std::mutex m_workerMutex;
    std::unique_ptr<IoServiceWorkClass> m_worker;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
