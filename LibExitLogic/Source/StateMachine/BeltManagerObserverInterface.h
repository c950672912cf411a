#pragma once

#include "LibExitLogic/Source/StateMachine/BeltTypes.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// What a belt manager asks of its line.
class BeltManagerObserverInterface
{
public:
    virtual ~BeltManagerObserverInterface() {}

    virtual void notifyBeltMode(BeltNameType belt, BeltMode mode) = 0;
    virtual void notifyInternalRunExit(BeltNameType belt) = 0;
    virtual void notifyFull(bool otherBeltEmpty) = 0;
    // The goods of one belt now lie on the other.
    virtual void notifyTransfer(BeltNameType from, BeltNameType to) = 0;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
