#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include "LibControlBoard/Source/CommunicationMediumInterface.h"
#include "LibControlBoard/Source/ControlBoardObserverInterface.h"
#include "LibControlBoard/Source/ControlBoardTiming.h"
#include "LibControlBoard/Source/ControlBoardTypes.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"
#include "LibUtilities/Source/SharedData.h"

namespace zarn {
namespace sco {

class ControlBoardMKIITestInterface;

namespace test {
class ControlBoardMKIITestInterfaceImpl;
}

// Base of a controller-board driver: configuration, observers, medium, the
// ping supervision, the status check and the first step of every stop (all
// belts off). Board operations answer 1 done, 0 failed, -1 not supported.
//
// A driver arms the supervision at the end of its init and, in its
// destructor, calls shutdownBase() before any of its own members go, so no
// worker calls into a half-destroyed driver.
class ControlBoardHardwareInterface
{
public:
    ControlBoardHardwareInterface(const ControlBoardConfig& config,
                                  const std::vector<ControlBoardObserverInterface*>& observers,
                                  boost::shared_ptr<SharedData> sharedData, bool testMode,
                                  const ControlBoardTiming& timing = ControlBoardTiming());
    virtual ~ControlBoardHardwareInterface();
    ControlBoardHardwareInterface(const ControlBoardHardwareInterface&) = delete;
    ControlBoardHardwareInterface& operator=(const ControlBoardHardwareInterface&) = delete;

    virtual void stop();
    virtual bool init() = 0;
    virtual bool start() = 0;
    virtual bool startCommunication(const std::string& port) = 0;
    virtual ControlBoardResponseStatusType getLastResponse() = 0;
    virtual std::string getMotorOverloadStatusDetails() = 0;
    virtual int setBeltSpeed(const ControlBoardTypes::BeltIdType& belt, const ControlBoardTypes::BeltSpeedType& speed,
                             const unsigned char& value, const ControlBoardTypes::MotorDirectionType& direction) = 0;
    virtual int setBeltSpeedAll(
        const ControlBoardTypes::BeltSpeedType& speed, const unsigned char& value,
        const std::map<ControlBoardTypes::BeltIdType, ControlBoardTypes::MotorDirectionType>& directions) = 0;
    virtual int setLed(const ControlBoardTypes::LedIdType& led, const ControlBoardTypes::LedStateType& state) = 0;
    virtual int moveDividerArm(const ControlBoardTypes::DividerArmDirectionType& direction) = 0;
    virtual ControlBoardTypes::DividerArmDirectionType getDividerArmDirection() = 0;
    virtual int moveReferenceArm(const ControlBoardTypes::ReferenceArmDirectionType& direction) = 0;
    virtual ControlBoardTypes::ReferenceArmDirectionType getReferenceArmDirection() = 0;
    virtual int getLightIntensity() = 0;
    virtual int setPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>& status) = 0;
    virtual int getPowerControlStatus() = 0;
    virtual int getMotorOverloadStatus() = 0;
    virtual int getTemperature() = 0;
    virtual int getBeltMotorStatus() = 0;
    virtual int setDigitalOutput(
        const std::map<ControlBoardTypes::DigitalOutputIdType, ControlBoardTypes::DigitalOutputStateType>& outputs) = 0;
    virtual int getDigitalOutputStatus() = 0;
    virtual int getDigitalInputStatus() = 0;
    // True when the board answered since the previous ping.
    virtual bool ping() = 0;
    virtual void handleIncomingMessage(const std::vector<unsigned char>& bytes) = 0;

    bool controlBoardIsOK() const;
    bool getBlockFlag() const;
    // A copy: a driver may replace the text on its receiving thread.
    std::string getFirmwareVersion() const;
    boost::asio::io_service& getControllerIO_service();
    ControlBoardConfig getConfig() const;
    std::string getSerialPortName();
    bool closeSerial();
    bool getPortOpen();
    // False when the medium is closed (status untouched) or two pings in a row failed.
    bool checkStatus(ControlBoardResponseStatusType& status);
    void setControlBoardTestInterface(boost::weak_ptr<ControlBoardMKIITestInterface> testInterface);

protected:
    // Starts pinging; a second call or a call after the end does nothing.
    void armPingSupervision();
    // Ends pinging; returns once no ping runs or will run.
    void endPingSupervision();
    // Stops the supervision and lets a start posted on the controller worker
    // finish; drivers call it first in their destructor.
    void shutdownBase();
    // Waits until a start posted on the controller worker has run.
    void waitForControllerWorker();
    // Runs the function on the worker's thread and waits for it.
    static void runOn(IoServiceWorkClass& worker, const std::function<void()>& function);

    boost::weak_ptr<test::ControlBoardMKIITestInterfaceImpl> m_testInterface;
    void setFirmwareVersion(const std::string& version);

    std::string m_firmwareVersion; // guarded by m_firmwareMutex
    mutable std::mutex m_firmwareMutex;
    std::atomic<bool> m_testMode;
    const ControlBoardConfig m_config;
    const std::vector<ControlBoardObserverInterface*> m_observers;
    std::shared_ptr<CommunicationMediumInterface> m_medium;
    std::shared_ptr<IoServiceWorkClass> m_pingWorker;
    std::shared_ptr<IoServiceWorkClass> m_controllerWorker;
    std::unique_ptr<boost::asio::deadline_timer> m_pingTimer;
    std::atomic<bool> m_controlBoardOk;
    std::atomic<int32_t> m_missedPingCount;
    boost::shared_ptr<SharedData> m_sharedData;
    const ControlBoardTiming m_timing;

private:
    void pingTimerHandler(const boost::system::error_code& error);
    void armPingTimer(); // on the ping worker

    std::atomic<bool> m_pingArmed;
    std::atomic<bool> m_pingEnded;
};

} // namespace sco
} // namespace zarn
