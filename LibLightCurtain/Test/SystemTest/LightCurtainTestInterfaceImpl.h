#pragma once

#include <map>
#include <memory>

#include "LibLightCurtain/Source/LightCurtainTestInterface.h"

namespace zarn {
namespace sco {

class LightCurtainConnectionBase;

namespace test {

class LightCurtainSimulatedConnection;

// The light-curtain test hook of test mode: passes each request to the
// simulated curtain registered under the id. The table is filled during the
// module's init and only read afterwards; it owns nothing.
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

    // The connection must be a simulated curtain; others are not registered.
    virtual void addSimulatedLightCurtain(int id, const std::shared_ptr<LightCurtainConnectionBase>& connection);

private:
    LightCurtainSimulatedConnection* find(int id) const;

    std::map<int, LightCurtainSimulatedConnection*> m_simulatedLightCurtains;
};

} // namespace test
} // namespace sco
} // namespace zarn
