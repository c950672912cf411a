/*
 * Test-mode medium with no device behind it: start stores the port name under a mutex and sets the
 * atomic open flag, and close leaves that flag set, so is_open stays true once start has run.
 * Sends are logged in hex and refused, and getPortName reads the name under the same mutex.
 */
#include "LibControlBoard/Source/SimulatedMedium.h"

#include <boost/thread/locks.hpp>

#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/ByteArrayConversionHelperFunctions.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "SimulatedMedium";
}

// Starts closed, so is_open returns false until start is called.
SimulatedMedium::SimulatedMedium() : m_open(false) {}

SimulatedMedium::~SimulatedMedium() {}

bool SimulatedMedium::start(const std::string& port)
{
    SCO_LOG(Component, TRACE) << "Received request to open new simulated port: " << port;
    {
        boost::lock_guard<boost::mutex> lock(m_nameMutex);
        m_portName = port;
    }
    m_open = true;
    return true;
}

void SimulatedMedium::stop()
{
    SCO_LOG(Component, TRACE) << "stop()";
}

// The open mark stays: a simulated board cannot be unplugged.
bool SimulatedMedium::close()
{
    SCO_LOG(Component, TRACE) << "close()";
    return true;
}

bool SimulatedMedium::is_open()
{
    return m_open;
}

bool SimulatedMedium::asyncSend(const std::string& bytes)
{
    SCO_LOG(Component, TRACE) << "Async send message: " << ByteArrayConversionHelperFunctions::hexToString(bytes);
    // Always false, so callers see every send as not delivered.
    return false;
}

std::string SimulatedMedium::getPortName()
{
    boost::lock_guard<boost::mutex> lock(m_nameMutex);
    return m_portName;
}

} // namespace sco
} // namespace zarn
