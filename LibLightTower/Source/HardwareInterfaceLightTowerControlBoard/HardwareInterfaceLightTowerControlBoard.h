#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "LibLightTower/Source/HardwareInterfaceLightTowerControlBoard/LightTowerParser.h"
#include "LibLightTower/Source/LightTowerHardwareInterface.h"
#include "LibLightTower/Source/StrandWork.h"

namespace zarn {
namespace sco {

// The tower's own board on a serial line: one command byte in flight, the
// next after its echo; unechoed bytes are resent and given up after ten sends.
// Everything that touches the port runs on one strand of the process-wide I/O
// service (shared with the controller when it creates the driver).
class HardwareInterfaceLightTowerControlBoard : public LightTowerHardwareInterface
{
public:
    typedef boost::asio::strand<boost::asio::io_context::executor_type> Strand;

    static const std::size_t m_maxReadSize = 10;
    static const std::size_t m_maxQueued = 100;
    static const int m_maxSends = 10;

    explicit HardwareInterfaceLightTowerControlBoard(
        std::shared_ptr<Strand> strand = nullptr,
        std::chrono::milliseconds commandSendInterval = std::chrono::milliseconds(100),
        std::chrono::milliseconds pingTimeout = std::chrono::milliseconds(500));
    ~HardwareInterfaceLightTowerControlBoard() override;

    bool init(const std::string& port) override;
    bool start() override;
    void stop() override;
    void setNotifierFunction(const NotifierFunction& notifier) override;
    bool sendCommandBuffered(HWInterfaceCommands command) override;
    bool sendCommandDirect(const std::vector<HWInterfaceCommands>& commands) override;
    bool isHardwareStatusOk(std::string& reason) override;
    bool setNewSerialPort(const std::string& port) override;

    static unsigned char HWIfCommand2LTControlCommand(int command);

private:
    bool serialInit(const std::string& port);
    bool openPort(const std::string& port);
    void closePort();
    bool addToSendBuffer(unsigned char byte);
    void armSendTimer();
    void sendCommandHandler(const boost::system::error_code& error, unsigned generation);
    void acknowledge();
    void advance();
    void writeLast();
    void writeHandler(const boost::system::error_code& error);
    void startRead();
    void readHandler(const boost::system::error_code& error, std::size_t count, unsigned generation);
    void setParserCommand(LightTowerParser::CommandType command);
    bool ping();
    void reconnect();

    std::shared_ptr<Strand> m_strand;
    const std::chrono::milliseconds m_commandSendInterval;
    const std::chrono::milliseconds m_pingTimeout;
    LightTowerParser m_parser;
    NotifierFunction m_notifierFunction;
    boost::asio::serial_port m_serialPort;
    boost::asio::steady_timer m_sendTimer;
    std::vector<unsigned char> m_readBuffer;
    std::deque<unsigned char> m_sendBuffer;
    unsigned char m_lastSentCommand;
    bool m_commandAcknowledged;
    bool m_hasSentCommand;
    int m_resendCnt;
    bool m_writeInFlight;
    unsigned m_timerGeneration;
    bool m_reading;
    bool m_readFailed;
    unsigned m_readGeneration;
    bool m_readCancelled; // the read ended by a cancel meant for a write
    std::atomic<bool> m_dataReceived;
    // Mirrors the port's state, set on the strand: the status poll reads it without a hop there.
    std::atomic<bool> m_portOpen;
    bool m_stopRequested;
    bool m_started;
    std::string m_portName;
    std::mutex m_portMutex; // one status question at a time
    PendingHandlers m_pending;
};

} // namespace sco
} // namespace zarn
