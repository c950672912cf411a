#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "LibLightCurtain/Source/LightCurtainConfig.h"
#include "LibLightCurtain/Source/LightCurtainConnectionBase.h"
#include "LibLightCurtain/Source/LightCurtainDeliveryQueue.h"
#include "LibUtilities/Source/StopWatch.h"

namespace zarn {
namespace sco {

class LightCurtainObserverInterface;

namespace test {

// The light curtain of test mode: answers the controller's commands like a
// curtain (version and status frames) and, on request, produces the frames of
// an object passing. A virtual cable can be unplugged. Frames and contour
// announcements leave in order from one delivery thread, ended by stop().
class LightCurtainSimulatedConnection : public LightCurtainConnectionBase
{
public:
    LightCurtainSimulatedConnection(LightCurtainConfig config,
                                    std::list<LightCurtainObserverInterface*>* controllerObservers);
    virtual ~LightCurtainSimulatedConnection();
    LightCurtainSimulatedConnection(const LightCurtainSimulatedConnection&) = delete;
    LightCurtainSimulatedConnection& operator=(const LightCurtainSimulatedConnection&) = delete;

    bool connectToLC(std::string portName) override;
    void start() override;
    void stop() override;
    bool writeData(const std::string& data) override;
    std::string getPortName() override;
    bool isOpen() override;
    void setReportDataFunction(const LightCurtainReportDataFunction& function) override;

    bool simulateObjectEnter();
    void simulateObjectLeave();
    void setObjectDetails(uint16_t minPos);
    void setContourDataPath(const std::string& path);
    void setConnectionStatus(bool connected);
    void setSelectedLines(uint16_t lines);
    void setInactiveLines(uint16_t lines);

    // Tests: waits until every frame sent so far has been delivered.
    void drain();

private:
    void generateStatus();
    void generateTrigger(bool on);
    void generateObject(uint16_t minPos);
    void generateContour(const std::string& path, const std::string& imagePath);
    void logData(const std::vector<uint8_t>& frame);
    void sendBack(const std::vector<uint8_t>& frame);

    const LightCurtainConfig m_config;
    std::atomic<uint16_t> m_objectDetails;
    std::atomic<uint16_t> m_reportedSelectedLines;
    std::atomic<uint16_t> m_reportedInactiveLines;
    std::atomic<bool> m_contourDataEnabled;
    std::atomic<bool> m_objectDataEnabled;
    std::atomic<bool> m_binaryDataEnabled;
    std::atomic<bool> m_isOpen;
    std::atomic<bool> m_blocked;
    std::atomic<bool> m_connectionStatus;
    std::mutex m_mutex; // texts, the report function and the stop watch
    std::string m_portName;
    std::string m_contourDataPath;
    std::string m_contourDataImagePath;
    LightCurtainReportDataFunction m_reportDataFunction;
    std::list<LightCurtainObserverInterface*>* m_controllerObservers;
    StopWatch m_triggerStopWatch;
    LightCurtainDeliveryQueue m_deliveries;
};

} // namespace test
} // namespace sco
} // namespace zarn
