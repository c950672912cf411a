#pragma once

#include <cstdint>
#include <string>

namespace zarn {
namespace sco {

// Hook through which the test link drives the simulated curtains of test
// mode, by curtain id. An id without a simulated curtain changes nothing and
// answers false.
class LightCurtainTestInterface
{
public:
    virtual ~LightCurtainTestInterface() {}

    // True only when the curtain reported the object.
    virtual bool simulateObjectEnter(int id) = 0;
    virtual bool simulateObjectLeave(int id) = 0;
    // The minimum position of the next object.
    virtual bool setObjectDetails(int id, uint16_t minPos) = 0;
    // Applies to every simulated curtain.
    virtual void setContourDataPath(const std::string& path) = 0;
    virtual void simulateConnectionStatus(int id, bool connected) = 0;
    virtual void simulateSelectedLines(int id, uint16_t lines) = 0;
    virtual void simulateInactiveLines(int id, uint16_t lines) = 0;
};

} // namespace sco
} // namespace zarn
