#pragma once

#include <list>
#include <string>

#include "LibPOSInterface/Source/KVDObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

class MessageProxy;

// The POS link's observer of the customer display's link: the station counts
// as occupied while that link is down, its queue is full or the POS is busy.
class KVDObserver : public KVDObserverInterface
{
public:
    explicit KVDObserver(MessageProxy& proxy);
    ~KVDObserver() override;

    void notifyConnectionActive() override;
    void notifyConnectionInactive() override;
    void notifyQueueFull() override;
    void notifyQueueNotFull() override;
    void notifyQueueSize(int) override {}
    void notifyEvents(const std::list<std::string>&) override {}
    void notifyPosStatus(KVDPOSStatus status) override;
    void notifyTransaction(int, KVDTransactionState, const std::list<std::string>&,
                           const std::list<std::string>&) override
    {
    }
    void notifyServerStatus(const std::list<int>&, const std::list<int>&) override {}

    void updateKvdReadiness();

private:
    MessageProxy& m_proxy;
    bool m_connectionActive;
    bool m_queueFull;
    bool m_posStatusBlocking;
};

} // namespace pos
} // namespace sco
} // namespace zarn
