#pragma once

#include <cstdint>

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace zarn {
namespace sco {

// The machine direction shared by the control board's module, its control
// interface and its board drivers. Writers lock m_mutex and store the value.
struct SharedData
{
    SharedData() : m_machineDirection(-1) {}

    int32_t getMachineDirection()
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        return m_machineDirection;
    }

    boost::mutex m_mutex;
    int32_t m_machineDirection; // -1 until a direction is stored
};

} // namespace sco
} // namespace zarn
