#pragma once

#include "LibLightCurtain/Source/LightCurtainTestInterface.h"

namespace zarn {
namespace sco {
namespace test {

// The light-curtain test hook of test mode. No simulated curtain is registered
// yet, so every curtain id is unknown.
class LightCurtainTestInterfaceImpl : public LightCurtainTestInterface
{
public:
    ~LightCurtainTestInterfaceImpl() override;

    bool simulateObjectEnter(int id) override;
    bool simulateObjectLeave(int id) override;
    bool setObjectDetails(int id, uint16_t minPos) override;
    void setContourDataPath(const std::string& path) override;
    void simulateConnectionStatus(int id, bool connected) override;
    void simulateSelectedLines(int id, uint16_t lines) override;
    void simulateInactiveLines(int id, uint16_t lines) override;
};

} // namespace test
} // namespace sco
} // namespace zarn
