#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

#include "LibLightCurtain/Source/ConnectionTypes/CanMessageAssembler.h"
#include "LibLightCurtain/Source/ConnectionTypes/CanSocket.h"
#include "LibLightCurtain/Source/LightCurtainConfig.h"
#include "LibLightCurtain/Source/LightCurtainConnectionBase.h"
#include "LibLightCurtain/Source/LightCurtainDeliveryQueue.h"

namespace zarn {
namespace sco {

// A light curtain on a CAN bus. Each open restarts and checks the interface
// (programs run with argument lists, never through a shell), then binds a raw
// socket and starts a read thread. Commands go out in frames of up to eight
// bytes under the send identifier; frames under the receive identifier are
// put together into messages, each closed by a short frame and delivered with
// a carriage return added, in order, from one delivery thread.
class LightCurtainCANConnection : public LightCurtainConnectionBase
{
public:
    struct Platform
    {
        std::shared_ptr<CanSocketInterface> m_socket;
        std::shared_ptr<CommandRunnerInterface> m_runner;
        std::string m_checkDirectory = "/tmp";
        unsigned m_readTimeoutMs = 1000;
        unsigned m_checkPauseMs = 100;
    };

    explicit LightCurtainCANConnection(LightCurtainConfig config);
    LightCurtainCANConnection(LightCurtainConfig config, const Platform& platform);
    virtual ~LightCurtainCANConnection();
    LightCurtainCANConnection(const LightCurtainCANConnection&) = delete;
    LightCurtainCANConnection& operator=(const LightCurtainCANConnection&) = delete;

    bool connectToLC(std::string portName) override;
    void start() override;
    void stop() override;
    // False when the link is closed or a frame could not be written.
    bool writeData(const std::string& data) override;
    std::string getPortName() override;
    bool isOpen() override;
    void setReportDataFunction(const LightCurtainReportDataFunction& function) override;

    uint32_t getSendCanId() const { return m_sendCanId; }
    uint32_t getReceiveCanId() const { return m_receiveCanId; }
    // Network interface names the connection accepts: 1 to 15 of [A-Za-z0-9_.-].
    static bool validInterfaceName(const std::string& name);
    static std::vector<std::string> restartCommand(const std::string& interfaceName);
    static std::vector<std::string> checkCommand(const std::string& interfaceName);

private:
    void stopReadThread();
    void read_thread();
    int reader();

    const LightCurtainConfig m_config;
    Platform m_platform;
    std::mutex m_connectMutex;
    boost::thread m_readThread;
    LightCurtainReportDataFunction m_reportDataFunction;
    std::atomic<bool> m_readThreadRunning;
    std::atomic<bool> m_socketOpen;
    std::string m_portName;
    uint32_t m_sendCanId;
    uint32_t m_receiveCanId;
    CanMessageAssembler m_assembler; // read thread only, and connect/stop with it ended
    LightCurtainDeliveryQueue m_deliveries;
};

} // namespace sco
} // namespace zarn
