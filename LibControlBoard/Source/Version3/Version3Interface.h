#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/system/error_code.hpp>

#include "LibControlBoard/Source/ControlBoardHardwareInterface.h"
#include "LibControlBoard/Source/Version3/Version3Defs.h"

namespace zarn {
namespace sco {

namespace Version3Messages {
class MessageBase;
}

// Driver of an MKIII controller board: checksummed, stuffed frames over a
// serial line or TCP, one request outstanding at a time on the request
// worker, each retransmitted while unanswered; replies and notifications are
// decoded on the medium's receiving thread.
class Version3Interface : public ControlBoardHardwareInterface
{
public:
    class IncomingMessageHandler;
    typedef std::shared_ptr<Version3Messages::MessageBase> MessagePtr;

    enum MessageType : int32_t
    {
        MT_reply = 0,
        MT_notification = 1
    };

    // Rendezvous of the request worker and the receive path.
    struct RequestReplySync
    {
        std::condition_variable m_condition;
        std::mutex m_mutex;
        bool m_ok = false;
        uint64_t m_deliveries = 0; // a wait counts only results delivered during it
        uint64_t m_answers = 0;    // correct replies, each moving the frame id on
    };

    static const std::size_t MinMessageSize = 5;
    static const uint16_t RetransmissionTimeout_MS = 200;
    static const uint16_t MaxRetransmitionCount = 5;
    static const uint8_t MaxRequestFrameId = 127;

    typedef std::map<ControlBoardTypes::BeltIdType, Version3Defs::Motor> BeltMotors;
    static const std::map<int32_t, BeltMotors>& ControlTargetBeltIdsToMotor();
    static const std::map<int32_t, Version3Defs::Motor>& ControlTargetDividerArmToMotor();
    static const std::map<int32_t, Version3Defs::Motor>& ControlTargetReferenceArmToMotor();
    static const std::map<int32_t, std::map<Version3Defs::MotorOverloadStatusParameterIdType, std::string>>&
    ControlTargetMotorOverloadStatusDescriptions();
    static const std::map<int32_t, std::map<Version3Defs::SetPowerControlParameterIdType,
                                            ControlBoardTypes::PowerControlType>>&
    ControlTargetPowerControlParametersToPowerControlIds();
    static const std::map<int32_t, std::map<Version3Defs::DigitalOutputParameterIdType,
                                            ControlBoardTypes::DigitalOutputIdType>>&
    ControlTargetDigitalOutputParametersToPowerDigitalOutputIds();

    // A medium may be handed in (tests); otherwise the configuration chooses it.
    Version3Interface(const ControlBoardConfig& config, const std::vector<ControlBoardObserverInterface*>& observers,
                      boost::shared_ptr<SharedData> sharedData, bool testMode,
                      const ControlBoardTiming& timing = ControlBoardTiming(),
                      std::shared_ptr<CommunicationMediumInterface> medium = nullptr);
    ~Version3Interface() override;

    void stop() override;
    bool init() override;
    bool start() override;
    bool startCommunication(const std::string& port) override;
    ControlBoardResponseStatusType getLastResponse() override;
    std::string getMotorOverloadStatusDetails() override;
    int setBeltSpeed(const ControlBoardTypes::BeltIdType& belt, const ControlBoardTypes::BeltSpeedType& speed,
                     const unsigned char& value, const ControlBoardTypes::MotorDirectionType& direction) override;
    int setBeltSpeedAll(
        const ControlBoardTypes::BeltSpeedType& speed, const unsigned char& value,
        const std::map<ControlBoardTypes::BeltIdType, ControlBoardTypes::MotorDirectionType>& directions) override;
    int setLed(const ControlBoardTypes::LedIdType& led, const ControlBoardTypes::LedStateType& state) override;
    int moveDividerArm(const ControlBoardTypes::DividerArmDirectionType& direction) override;
    ControlBoardTypes::DividerArmDirectionType getDividerArmDirection() override;
    int moveReferenceArm(const ControlBoardTypes::ReferenceArmDirectionType& direction) override;
    ControlBoardTypes::ReferenceArmDirectionType getReferenceArmDirection() override;
    int getLightIntensity() override;
    int setPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>& status) override;
    int getPowerControlStatus() override;
    int getMotorOverloadStatus() override;
    int getTemperature() override;
    int getBeltMotorStatus() override;
    int setDigitalOutput(const std::map<ControlBoardTypes::DigitalOutputIdType,
                                        ControlBoardTypes::DigitalOutputStateType>& outputs) override;
    int getDigitalOutputStatus() override;
    int getDigitalInputStatus() override;
    bool ping() override;
    void handleIncomingMessage(const std::vector<unsigned char>& bytes) override;

    void getControlBoardInformation();
    static bool validCheckSum(const std::vector<unsigned char>& bytes, unsigned char checksum);

    // Test views.
    int32_t getControlTarget() const { return m_controlTarget; }
    std::string getLogName() const;
    unsigned char getRequestFrameId();

private:
    friend class IncomingMessageHandler;

    std::string prefix() const; // "<" log name ">"
    void setLogName(const std::string& name);
    // Posts a request onto the request worker; 0x2B, 0x2E and 0x2F only when
    // none of the same id is queued or outstanding.
    void postRequest(const MessagePtr& message, bool requireSuccess);
    void postPlainRequest(Version3Defs::MessageIdType id, bool requireSuccess);
    int queueStatusRequest(Version3Defs::MessageIdType id, const char* name);

    void queueRequestMessageWrapper(MessagePtr message, bool requireSuccess);
    void queueRequestMessage(MessagePtr message, unsigned char retransmitCount, std::unique_lock<std::mutex>& lock,
                             bool requireSuccess);
    void giveUp(const MessagePtr& message, bool requireSuccess); // on the request worker
    void armRequeue(MessagePtr message);                         // on the requeue worker
    void requeueTimeout(const boost::system::error_code& error, MessagePtr message);
    void stopRequestQueue();
    void handleReplyMessage(bool success);
    void deliverReply(bool success); // under m_requestReplySync->m_mutex
    void handleNotificationMessage(const unsigned char& frameId, const Version3Defs::MessageResponseType& response);
    void handleParsedMessage(bool success, MessageType type, unsigned char frameId);
    void incrementRequestFrameId();
    bool advanceRequestFrameIdFrom(unsigned char frameId); // false when the id is another
    void dispatch(const std::vector<unsigned char>& frame);
    void shutdown(); // what the destructor must end before the members go

    std::atomic<int32_t> m_controlTarget;
    mutable std::mutex m_logNameMutex;
    std::string m_logName;
    std::shared_ptr<IncomingMessageHandler> m_incomingMessageHandler;
    std::shared_ptr<IoServiceWorkClass> m_requestReplyWorker;
    std::shared_ptr<RequestReplySync> m_requestReplySync;
    std::mutex m_requestFrameIdMutex;
    std::atomic<bool> m_messageReceivedSincePing;
    uint8_t m_requestFrameId;
    std::map<int, MessagePtr> m_replyPrototypes;
    std::map<int, MessagePtr> m_notificationPrototypes;
    std::condition_variable m_requestQueueStoppedCondition;
    std::mutex m_requestQueueMutex;
    std::atomic<bool> m_requestQueueStopped;
    std::mutex m_sensorStatusMutex;
    std::map<ControlBoardTypes::SensorIdType, bool> m_lastSensorStatus;
    std::atomic<bool> m_lastRequestSuccessful;
    std::atomic<bool> m_allPowerControlsOn;
    std::atomic<int32_t> m_fingerGuardStatus;
    std::shared_ptr<IoServiceWorkClass> m_requeueWorker;
    std::unique_ptr<boost::asio::deadline_timer> m_requeueRequestTimer; // requeue worker only
    std::mutex m_overloadedMotorsMutex;
    std::vector<Version3Defs::MotorOverloadStatusParameterIdType> m_overloadedMotors;
    std::mutex m_pendingMutex;
    std::map<int, int> m_pendingStatusRequests; // id -> queued or outstanding count
    std::atomic<bool> m_mediumUsable;           // false when the TCP port is out of range
    std::atomic<bool> m_shutDown;
    std::atomic<bool> m_stopping; // no new start of the link
};

} // namespace sco
} // namespace zarn
