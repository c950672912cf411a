#pragma once

#include "LibExitLogic/Source/ExitLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace attend {

class AttendMessageProxy;

// The attendant link's observer of the exit logic (Quobel model): keeps the
// session's exit belt for the next "Start session" and reports arm moves.
class ExitLogicObserver : public ExitLogicObserverInterface
{
public:
    explicit ExitLogicObserver(AttendMessageProxy& proxy);
    ~ExitLogicObserver() override;

    void sessionExitBelt(ExitLogicTypes::BeltType belt, const std::string& customerId,
                         const std::string& receiptId) override;
    void dividerArmMoved() override;

private:
    AttendMessageProxy& m_proxy;
};

} // namespace attend
} // namespace sco
} // namespace zarn
