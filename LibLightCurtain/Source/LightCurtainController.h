#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

#include "LibLightCurtain/Source/LightCurtainConfig.h"
#include "LibLightCurtain/Source/LightCurtainConnectionBase.h"
#include "LibLightCurtain/Source/LightCurtainParser.h"
#include "LibLightCurtain/Source/LightCurtainTiming.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"

namespace zarn {
namespace sco {

class LightCurtainObserverInterface;

// One configured light curtain: opens its link, feeds received bytes to its
// parser, configures and starts the curtain, and supervises it from a thread
// of its own (a ping every period; reconnects after silence, a power loss, a
// closed port or too many inactive lines).
//
// Locks: m_commandMutex for everything that writes commands, m_dataMutex for
// the data path; never both at once. A command waiting for an answer polls the
// flag the data path sets.
class LightCurtainController
{
public:
    typedef std::list<LightCurtainObserverInterface*> Observers;

    LightCurtainController(Observers observers, LightCurtainConfig config, bool threadedStartup,
                           const LightCurtainTiming& timing = LightCurtainTiming());
    virtual ~LightCurtainController();
    LightCurtainController(const LightCurtainController&) = delete;
    LightCurtainController& operator=(const LightCurtainController&) = delete;

    bool init(bool testMode);
    // Tests: a link made by the caller instead of the one of the connection type.
    bool init(const std::shared_ptr<LightCurtainConnectionBase>& connection, const std::string& portName);
    bool start();
    void stop();

    bool ping();
    bool reconnect(const std::string& portName);
    // Moves the curtain to another port for good: later reconnects use it too.
    bool setSerialPort(const std::string& portName);
    // Closes the link; the supervision reopens it.
    void closeConnection();
    // Closes the link for a port switch: the supervision leaves it closed
    // until setSerialPort, or the hold-off has passed.
    void closeForPortSwitch();

    void dataHandler(std::vector<uint8_t> bytes, uint32_t count);
    void addLightCurtainObserver(LightCurtainObserverInterface* observer);
    void removeAllLightCurtainObservers();

    bool getBlockFlag() const { return m_blockFlag; }
    void setBlockFlag(bool block) { m_blockFlag = block; }
    bool lightcurtainIsOK() const { return m_lightCurtainOK; }
    bool powerFailure() const { return m_parser.unexpectedIdleStatusReceived(); }
    bool getInactiveLinesError() const { return m_parser.getInactiveLinesError(); }
    bool jammed() { return m_parser.jammed(); }
    std::string getFirmwareVersion() { return m_parser.getFirmwareVersion(); }
    void setTimestamp(const std::string& timestamp) { m_parser.setTimestamp(timestamp); }
    void setContourDataSampling(bool on) { m_parser.setContourDataSampling(on); }
    LightCurtainConfig getConfig() const { return m_config; }
    std::shared_ptr<LightCurtainConnectionBase> getConnection() const;
    std::string getPortName();
    bool getPortOpen();
    int getFailedPings() const { return m_failedPings; }
    bool inConfiguration() const { return m_inConfiguration; }

private:
    void startThread();
    bool configure();
    bool startCommand();
    bool reconnectLocked(const std::string& portName);
    void ping_thread();
    void logNoLink(const char* component);
    // Sleeps; false when the controller is stopping. An interruption point.
    bool pause(unsigned ms);
    bool awaitAnswer(unsigned polls);

    const LightCurtainConfig m_config;
    const LightCurtainTiming m_timing;
    std::atomic<bool> m_answerReceived;
    std::atomic<bool> m_stopRequested;
    std::atomic<bool> m_inConfiguration;
    std::atomic<bool> m_blockFlag;
    std::atomic<bool> m_lightCurtainOK;
    std::atomic<int> m_failedPings;
    std::string m_portName; // under m_commandMutex once started
    // End of the hold-off of a port switch, under m_commandMutex.
    std::chrono::steady_clock::time_point m_portSwitchUntil;
    LightCurtainParser m_parser;
    std::shared_ptr<LightCurtainConnectionBase> m_connection;
    std::mutex m_commandMutex;
    std::mutex m_dataMutex;
    std::mutex m_threadMutex; // the supervision thread handle and the start-up state
    boost::thread m_pingThread;
    bool m_startupPending;
    std::condition_variable m_startupDone;
    Observers m_observers;
    bool m_threadedStartup;
    IoServiceWorkClass m_startupWorker;
};

} // namespace sco
} // namespace zarn
