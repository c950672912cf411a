#pragma once

#include <list>
#include <string>

namespace zarn {
namespace sco {

// Status of the POS as the customer display's link reports it; from 2 on the
// POS cannot take a customer.
enum class KVDPOSStatus : int
{
    UNKNOWN = 0,
    READY = 1,
    BUSY = 2,
    OFFLINE = 3
};

enum class KVDTransactionState : int
{
    NONE = 0,
    STARTED = 1,
    ENDED = 2,
    CANCELED = 3
};

// Observer of the customer display's link.
class KVDObserverInterface
{
public:
    virtual ~KVDObserverInterface() {}
    virtual void notifyConnectionActive() {}
    virtual void notifyConnectionInactive() {}
    virtual void notifyQueueFull() {}
    virtual void notifyQueueNotFull() {}
    virtual void notifyQueueSize(int) {}
    virtual void notifyEvents(const std::list<std::string>&) {}
    virtual void notifyPosStatus(KVDPOSStatus) {}
    virtual void notifyTransaction(int, KVDTransactionState, const std::list<std::string>&,
                                   const std::list<std::string>&)
    {
    }
    virtual void notifyServerStatus(const std::list<int>&, const std::list<int>&) {}
};

} // namespace sco
} // namespace zarn
