/*
 * Routes each test request to the simulated light curtain registered under its id, looked up in a
 * map of raw pointers that addSimulatedLightCurtain fills. An unknown id is logged and answered
 * with false, or just ignored by the methods that return nothing. setContourDataPath takes no id
 * and goes to every registered curtain. The map only points at the connections, so each registered
 * curtain must outlive its use through this object.
 */
#include "LibLightCurtain/Test/SystemTest/LightCurtainTestInterfaceImpl.h"

#include "LibLightCurtain/Test/SystemTest/LightCurtainSimulatedConnection.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace test {

namespace {
const char* const Component = "LightCurtainTestInterfaceImpl";
}

LightCurtainTestInterfaceImpl::~LightCurtainTestInterfaceImpl()
{
    // Exceptions from logging are swallowed so the destructor never throws.
    try
    {
        SCO_LOG("Lightcurtain", DEBUG) << " Destructor finished";
    }
    catch (...)
    {
    }
    // Clearing drops the pointers only; the curtains themselves are not deleted here.
    m_simulatedLightCurtains.clear();
}

LightCurtainSimulatedConnection* LightCurtainTestInterfaceImpl::find(int id) const
{
    const auto it = m_simulatedLightCurtains.find(id);
    // Gives nullptr for an unknown id; every caller checks for it before using the curtain.
    return it == m_simulatedLightCurtains.end() ? nullptr : it->second;
}

bool LightCurtainTestInterfaceImpl::simulateObjectEnter(int id)
{
    SCO_LOG(Component, DEBUG) << "Simulate Object Enter: id=" << id;
    LightCurtainSimulatedConnection* curtain = find(id);
    if (!curtain)
    {
        SCO_LOG(Component, ERROR) << " Failed to simulate object enter since no simulated lightcurtain with id: " << id
                                  << " has been initiated";
        return false;
    }
    // The curtain's own result is passed on, so a found curtain can still answer false.
    return curtain->simulateObjectEnter();
}

bool LightCurtainTestInterfaceImpl::simulateObjectLeave(int id)
{
    SCO_LOG(Component, DEBUG) << "Simulate Object leave: id=" << id;
    LightCurtainSimulatedConnection* curtain = find(id);
    if (!curtain)
    {
        SCO_LOG(Component, ERROR) << " Failed to simulate object leave since no simulated lightcurtain with id: " << id
                                  << " has been initiated";
        return false;
    }
    curtain->simulateObjectLeave();
    // Leave has no result of its own, so a found curtain always counts as success.
    return true;
}

bool LightCurtainTestInterfaceImpl::setObjectDetails(int id, uint16_t minPos)
{
    SCO_LOG(Component, DEBUG) << "Simulate Object details: id=" << id << " minPos=" << minPos;
    LightCurtainSimulatedConnection* curtain = find(id);
    if (!curtain)
    {
        // Unlike the other lookups, an unknown id here returns false without an error log.
        return false;
    }
    curtain->setObjectDetails(minPos);
    return true;
}

void LightCurtainTestInterfaceImpl::setContourDataPath(const std::string& path)
{
    SCO_LOG(Component, DEBUG) << " Set contour data file path to: " << path;
    // With no curtains registered the path is dropped without a log of its own.
    for (auto& entry : m_simulatedLightCurtains)
    {
        entry.second->setContourDataPath(path);
    }
}

void LightCurtainTestInterfaceImpl::simulateConnectionStatus(int id, bool connected)
{
    // The method returns nothing, so an unknown id shows only in the log.
    LightCurtainSimulatedConnection* curtain = find(id);
    if (!curtain)
    {
        SCO_LOG(Component, ERROR) << " Failed to simulate connection status since no simulated lightcurtain with id: "
                                  << id << " has been initiated";
        return;
    }
    curtain->setConnectionStatus(connected);
}

void LightCurtainTestInterfaceImpl::simulateSelectedLines(int id, uint16_t lines)
{
    LightCurtainSimulatedConnection* curtain = find(id);
    if (!curtain)
    {
        SCO_LOG(Component, ERROR) << " Failed to set selected lines since no simulated lightcurtain with id: " << id
                                  << " has been initiated";
        return;
    }
    curtain->setSelectedLines(lines);
}

void LightCurtainTestInterfaceImpl::simulateInactiveLines(int id, uint16_t lines)
{
    LightCurtainSimulatedConnection* curtain = find(id);
    if (!curtain)
    {
        SCO_LOG(Component, ERROR) << " Failed to set inactive lines since no simulated lightcurtain with id: " << id
                                  << " has been initiated";
        return;
    }
    curtain->setInactiveLines(lines);
}

void LightCurtainTestInterfaceImpl::addSimulatedLightCurtain(int id,
                                                             const std::shared_ptr<LightCurtainConnectionBase>& connection)
{
    SCO_LOG(Component, DEBUG) << " Adding simulated LC with id: " << id << " in local map";
    // Only simulated curtains are made in test mode; anything else is refused.
    LightCurtainSimulatedConnection* simulated = dynamic_cast<LightCurtainSimulatedConnection*>(connection.get());
    // A null connection also fails the cast and is refused the same way.
    if (!simulated)
    {
        SCO_LOG(Component, ERROR) << " Connection of light curtain " << id << " is not a simulated one, not added";
        return;
    }
    // Only the raw pointer is kept, not the shared_ptr, so the caller keeps the curtain alive; a
    // second registration under the same id replaces the first.
    m_simulatedLightCurtains[id] = simulated;
}

} // namespace test
} // namespace sco
} // namespace zarn
