#pragma once

#include <string>

#include "LibExitLogic/Source/ExitLogicTypes.h"

namespace zarn {
namespace sco {

// Reports of the exit logic, made on its own threads: do not block and do not
// wait for the exit logic from inside a report. Every report does nothing by
// default.
class ExitLogicObserverInterface
{
public:
    virtual ~ExitLogicObserverInterface() {}

    // True while the exit can take no further session.
    virtual void occupied(bool /*occupied*/) {}
    virtual void sessionExitBelt(ExitLogicTypes::BeltType /*belt*/, const std::string& /*customerId*/,
                                 const std::string& /*receiptId*/)
    {
    }
    virtual void dividerArmMoved() {}
    // The belt taking the goods is full; otherBeltEmpty tells whether the other
    // bottom belt could take over.
    virtual void notifyExitBeltFull(bool /*otherBeltEmpty*/) {}
};

} // namespace sco
} // namespace zarn
