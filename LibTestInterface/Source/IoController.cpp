/*
 * Configures the test link server to log its traffic to the service log, with the two ends
 * labelled SCO and SERVICE, and gives the server a fixed name.
 */
#include "LibTestInterface/Source/IoController.h"

namespace zarn {
namespace sco {
namespace test {

IoController::IoController()
{
    m_commLogEnabled = true;
    m_commLogType = Logger::SERVICE_LOG;
    m_localName = "SCO";
    m_peerName = "SERVICE";
}

IoController::~IoController() {}

const std::string& IoController::getName() const
{
    static const std::string name("TestIoController");
    return name;
}

} // namespace test
} // namespace sco
} // namespace zarn
