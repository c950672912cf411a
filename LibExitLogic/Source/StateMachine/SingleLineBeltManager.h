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

// The single line's belts and their co-operation: apart (arm up) or as one
// (arm down). Going back to DUAL runs on a worker of its own.
class SingleLineBeltManager : public BeltManagerBase
{
public:
    // switchPause: between the arm move and the transfer (3 s; shorter in tests).
    SingleLineBeltManager(BeltManagerObserverInterface* observer, ControlBoardControlInterface* controlBoard,
                          LineEntry lineEntry = LineEntry(),
                          boost::posix_time::time_duration switchPause = boost::posix_time::seconds(3));
    ~SingleLineBeltManager() override;

    void start();
    bool isBeltsCoOperating();
    void setCoOperationMode(BeltCoOperationModeType mode);
    void notifyBeltStatus(BeltNameType belt, BeltStatusType status) override;
    void notifyArticleRemoved(BeltNameType belt, bool sameReceipt);
    void singleToDualCoOperationModeThread();
    // Ends the worker: a posted switch is dropped, one in its pause ends there.
    void shutdown();

private:
    ControlBoardControlInterface* m_controlBoard;
    std::atomic<int> m_coOperationMode;
    boost::posix_time::time_duration m_switchPause;
    std::mutex m_workerMutex;
    std::unique_ptr<IoServiceWorkClass> m_worker;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
