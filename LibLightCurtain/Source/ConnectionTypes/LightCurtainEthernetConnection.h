/*
 * Declares the TCP connection to a light curtain. The nested DataReceiver turns the client's
 * callbacks into calls on its owner, and the members are ordered so that the receiver outlives the
 * client that calls it.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "LibLightCurtain/Source/LightCurtainConfig.h"
#include "LibLightCurtain/Source/LightCurtainConnectionBase.h"
#include "LibUtilities/Source/Network/IoControllerClient.h"

namespace zarn {
namespace sco {

// A light curtain reached over TCP; the curtain is the server. Text mode
// delivers one message per carriage return, binary mode the chunks as read.
// The client reconnects by itself until stopped.
class LightCurtainEthernetConnection : public LightCurtainConnectionBase
{
public:
    // connectWaitMs is how long connectToLC waits before it reads the connection status;
    // reconnectDelayMs is handed to the client as its delay between connection attempts.
    explicit LightCurtainEthernetConnection(LightCurtainConfig config, unsigned connectWaitMs = 1000,
                                            uint32_t reconnectDelayMs = IoControllerClient::kDefaultReconnectDelayMs);
    virtual ~LightCurtainEthernetConnection();
    LightCurtainEthernetConnection(const LightCurtainEthernetConnection&) = delete;
    LightCurtainEthernetConnection& operator=(const LightCurtainEthernetConnection&) = delete;

    bool connectToLC(std::string portName) override;
    void start() override;
    void stop() override;
    bool writeData(const std::string& data) override;
    std::string getPortName() override;
    bool isOpen() override;
    void setReportDataFunction(const LightCurtainReportDataFunction& function) override;

private:
    // Gets text messages, raw chunks and connection changes from the client and forwards data to
    // the owner's report function.
    class DataReceiver : public IoControllerClient::Receiver
    {
    public:
        explicit DataReceiver(LightCurtainEthernetConnection* owner) : m_owner(owner) {}
        void notifyMessage(const std::string& message) override;
        void notifyRawData(const signed char* data, int length) override;
        void notifyConnection(bool connected) override;

    private:
        LightCurtainEthernetConnection* m_owner;
    };

    const LightCurtainConfig m_config;
    const unsigned m_connectWaitMs;
    // Declared before m_tcpClient, so the receiver is built before the client and destroyed after
    // it.
    DataReceiver m_dataReceiver;
    LightCurtainReportDataFunction m_reportDataFunction;
    // Guards only m_portName; the other members are not locked.
    std::mutex m_portNameMutex;
    std::string m_portName;
    IoControllerClient m_tcpClient;
};

} // namespace sco
} // namespace zarn
