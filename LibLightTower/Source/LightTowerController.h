#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "LibLightTower/Source/BellConfig.h"
#include "LibLightTower/Source/LightTowerControlInterface.h"
#include "LibLightTower/Source/LightTowerHardwareInterface.h"
#include "LibLightTower/Source/StrandWork.h"

namespace zarn {
namespace sco {

class ControlBoardControlInterface;

// Turns lamp and bell requests into output commands: steady or flashing lamps
// and timed bell sounds. Requests and the flash and bell handlers all run on
// one strand of the process-wide I/O service; a request waits for its turn.
class LightTowerController
{
public:
    typedef LightTowerControlInterface::ColorType_t ColorType_t;
    typedef LightTowerHardwareInterface::HWInterfaceCommands Command;
    typedef boost::asio::strand<boost::asio::io_context::executor_type> Strand;
    // Creates the hardware interface of a type; tests hand in their own.
    typedef std::function<std::shared_ptr<LightTowerHardwareInterface>(int type, std::shared_ptr<Strand>)>
        HardwareFactory;

    struct LampInfoType
    {
        bool flashing;
        Command onCommand;
        Command offCommand;
    };

    explicit LightTowerController(const HardwareFactory& factory = HardwareFactory());
    virtual ~LightTowerController();
    LightTowerController(const LightTowerController&) = delete;
    LightTowerController& operator=(const LightTowerController&) = delete;

    bool init(LightTowerHardwareInterface::LightTowerHardwareInterfaceType type,
              ControlBoardControlInterface* controlBoard, const std::string& port);
    bool start();
    // Switches everything off, stops the hardware and both timers; no handler
    // runs afterwards.
    void stop();

    void lightOn(ColorType_t color, bool flash);
    void lightOff();
    void allLightsOff();
    void setOptionalOutput(bool on);
    void setBell(bool active, unsigned sound);

    void setFlashInterval(int ms);
    void setMultipleColorMode(bool on);
    void setBlockFlag(bool block);
    bool getBlockFlag() const;
    void setBellControlConfig(bool bellControl, std::vector<BellConfig>& sounds);
    void addLightTowerObserver(LightTowerObserverInterface* observer);
    void removeAllLightTowerObservers();
    void notifyObservers(LightTowerObserverInterface::HWButtonType button);
    bool setNewSerialPort(const std::string& port);
    bool getHardwareStatusOk(std::string& text);

private:
    void send(Command command);
    void doLightOn(ColorType_t color, bool flash);
    void doLightOff();
    void doAllLightsOff();
    void doSetBell(bool active, unsigned sound);
    void setBellSound(unsigned sound);
    void startBell();
    void stopBell();
    void armFlash();
    void armFlashWhileFlashing();
    void flashHandler(const boost::system::error_code& error);
    void armBell(std::chrono::microseconds time, BellState_t state);
    void bellTimerHandler(const boost::system::error_code& error, BellState_t state);
    void finishBell();
    const BellConfig& cfg() const;

    HardwareFactory m_factory;
    std::shared_ptr<Strand> m_strand;
    boost::asio::steady_timer m_flashTimer;
    boost::asio::steady_timer m_bellTimer;
    std::vector<LightTowerObserverInterface*> m_observers;
    std::mutex m_observerMutex;
    std::map<ColorType_t, LampInfoType> m_lamps;
    std::chrono::milliseconds m_flashInterval;
    bool m_flashPhase;
    // The flash timer runs only while a lamp flashes, after start.
    bool m_flashArmed;
    bool m_flashStarted;
    bool m_bellControl;
    std::vector<BellConfig> m_bellConfigs;
    unsigned m_currentBellSound;
    unsigned m_nextBellSound;
    BellState_t m_bellState;
    int32_t m_cyclesLeft;
    int32_t m_repeatsLeft;
    bool m_ringing;
    bool m_stopRequested;
    std::atomic<bool> m_blockFlag;
    bool m_multipleColorMode;
    ColorType_t m_currentColor;
    bool m_stopped;
    std::shared_ptr<LightTowerHardwareInterface> m_hardwareInterface;
    PendingHandlers m_pending;
};

} // namespace sco
} // namespace zarn
