#pragma once

#include "LibExitLogic/Source/ExitLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace flowLogic {

class StateMachineInterface;

// The flow logic's receiver of the exit logic's reports (Quobel model).
class ExitLogicObserver : public ExitLogicObserverInterface
{
public:
    explicit ExitLogicObserver(StateMachineInterface& stateMachine);
    ~ExitLogicObserver() override;

    void occupied(bool occupied) override;
    void sessionExitBelt(ExitLogicTypes::BeltType belt, const std::string& customerId,
                         const std::string& receiptId) override;
    void dividerArmMoved() override;
    void notifyExitBeltFull(bool otherBeltEmpty) override;

private:
    StateMachineInterface& m_stateMachine;
};

} // namespace flowLogic
} // namespace sco
} // namespace zarn
