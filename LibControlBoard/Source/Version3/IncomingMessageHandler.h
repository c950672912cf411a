#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/system/error_code.hpp>

#include "LibControlBoard/Source/SensorInfo.h"
#include "LibControlBoard/Source/Version3/Version3Interface.h"

namespace zarn {
namespace sco {

// Turns what an MKIII board reports into board state and observer calls. The
// handle operations run on the board's receiving thread; observers are called
// with no driver lock held.
class Version3Interface::IncomingMessageHandler : public std::enable_shared_from_this<IncomingMessageHandler>
{
public:
    static const std::map<int32_t, std::set<SensorInfo>>& ControlTargetSensorInfos();
    static const std::map<int32_t, std::map<Version3Defs::DigitalOutputParameterIdType, std::string>>&
    ControlTargetDigitalOutputDescriptions();
    static const std::map<Version3Defs::ExitBeltSettingType,
                          std::pair<ControlBoardTypes::MachineConfiguration::ExitBeltType, uint16_t>>&
    ExitBeltSettingToExitBeltTypesAndLengths();
    static const std::chrono::seconds ClearMotorOverloadStatusTimeout_S;

    IncomingMessageHandler(Version3Interface* board, std::chrono::milliseconds clearTimeout);
    ~IncomingMessageHandler();
    IncomingMessageHandler(const IncomingMessageHandler&) = delete;
    IncomingMessageHandler& operator=(const IncomingMessageHandler&) = delete;

    void handleMachineConfiguration(const std::map<Version3Defs::MachineConfigurationType, bool>& bits);
    void handleFirmwareVersion(const std::string& version);
    void handleTemperature(const unsigned short& external1, const unsigned short& external2,
                           const unsigned short& onBoard);
    void handleLightIntensity(const unsigned short& intensity);
    void handleDigitalInput(const std::map<Version3Defs::DigitalInputParameterIdType, bool>& inputs);
    void handleDigitalOutput(const std::map<Version3Defs::DigitalOutputParameterIdType, bool>& outputs);
    void handleMotorStatus(const std::vector<Version3Defs::Motor>& motors);
    void handlePowerControlStatus(const std::map<Version3Defs::SetPowerControlParameterIdType, bool>& statuses);
    void handleFingerGuardStatus(const Version3Defs::FingerGuardStatusParameterType& status);
    void handleFingerGuardInactiveConfirm();
    void handleMode(const Version3Defs::ModeParameterType& mode);
    void handleMotorOverloadStatus(const std::map<Version3Defs::MotorOverloadStatusParameterIdType, bool>& overloads);
    void clearMotorOverloadStatusTimeout(const boost::system::error_code& error);

    // Cancels the clear timer; returns once it is cancelled.
    void stop();
    // Ends the worker and its timer; no handler runs afterwards.
    void shutdown();

private:
    std::string prefix() const;
    void armClearTimer(); // on the worker

    Version3Interface* m_version3Interface;
    std::shared_ptr<IoServiceWorkClass> m_clearMotorOverloadStatusWorker;
    std::unique_ptr<boost::asio::deadline_timer> m_clearMotorOverloadStatusTimer; // worker only
    const std::chrono::milliseconds m_clearTimeout;
};

} // namespace sco
} // namespace zarn
