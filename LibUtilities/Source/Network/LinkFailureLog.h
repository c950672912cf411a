#pragma once

#include <chrono>

#include "LibUtilities/Source/RepeatedFailureLog.h"

namespace zarn {
namespace sco {

// A client link to a server that stays away is logged like a device that does:
// its first failure, then one a period, and its return once. A connection
// that ends before it ever worked (a server that accepts and drops at once,
// or never answers) is one more failed connect, not a return; the loss of a
// connection that worked is always written.
//
// Threads: the link's I/O thread only.
class LinkFailureLog
{
public:
    explicit LinkFailureLog(std::chrono::milliseconds period) : m_failures(period), m_live(false) {}

    // A connection attempt failed: true when it is to be written.
    bool connectFailed() { return m_failures.failed(); }
    // A new connection, not yet known to work.
    void connected() { m_live = false; }
    // The connection works (a frame read, an alive period passed): true once
    // after failures, to write the return.
    bool worked()
    {
        if (m_live)
        {
            return false;
        }
        m_live = true;
        return m_failures.recovered();
    }
    // The connection ended by an error: true when it is to be written.
    bool lost()
    {
        const bool firstInPeriod = m_failures.failed();
        return firstInPeriod || m_live;
    }

private:
    RepeatedFailureLog m_failures;
    bool m_live;
};

} // namespace sco
} // namespace zarn
