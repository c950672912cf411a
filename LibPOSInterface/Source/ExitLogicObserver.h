#pragma once

#include "LibExitLogic/Source/ExitLogicObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

class MessageProxy;

// The POS link's observer of the exit logic (Quobel model), on its thread.
class ExitLogicObserver : public ExitLogicObserverInterface
{
public:
    explicit ExitLogicObserver(MessageProxy& proxy) : m_proxy(proxy) {}
    ~ExitLogicObserver() override;

    void occupied(bool occupied) override;
    void dividerArmMoved() override;

private:
    MessageProxy& m_proxy;
};

} // namespace pos
} // namespace sco
} // namespace zarn
