#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio/deadline_timer.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "LibControlBoard/Source/ControlBoardHardwareInterface.h"
#include "LibControlBoard/Source/MK2/ControllerCallbackCommand.h"

namespace zarn {
namespace sco {

class MK2Parser;

// Driver of an MKII controller board: single command letters, each sent with
// its complement and acknowledged by the board, one at a time through a send
// queue; the board's answers go through an MK2Parser.
class MK2Interface : public ControlBoardHardwareInterface
{
public:
    static const std::size_t m_commandSendBufferSize = 20;
    static const int32_t m_commandResendTimes = 10;
    static const int32_t m_maxBeltCount = 7;
    static const int32_t m_maxLedCount = 5;
    static const std::set<ControlBoardTypes::BeltIdType> m_uniqueBeltIds;
    static const std::set<ControlBoardTypes::LedIdType> m_uniqueLedIds;

    // A medium may be handed in (tests); otherwise the test mode chooses it.
    MK2Interface(const ControlBoardConfig& config, const std::vector<ControlBoardObserverInterface*>& observers,
                 boost::shared_ptr<SharedData> sharedData, bool testMode,
                 const ControlBoardTiming& timing = ControlBoardTiming(),
                 std::shared_ptr<CommunicationMediumInterface> medium = nullptr);
    ~MK2Interface() override;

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

    static const int NoActuator = -1;
    static const int FirstLedActuator = 16; // belts are their own ids

    // Queues a command with its copies (any thread); false once stopping, or
    // when the buffer is full (never for the driver's own requests, the ping,
    // the status request and the reset, of which one each waits at most).
    // A kept command (a belt stop, a LED off) is always taken: one stop at
    // most waits per actuator, and a second one merges into it. Its first
    // copy goes ahead of what waits once after each queueing of its run
    // letter, by whichever actuator, but never ahead of an arm's pair that
    // writes its letter or run letter; a stop given again takes its turn, and
    // its repeats go last. A run, request or arm move that has waited an
    // answer window goes before the stops that wait, one letter of it (an
    // arm's pair as one), and a waiting stop letter goes next, of those that
    // stop nothing an earlier command writes the earliest copy, then the
    // oldest: every copy of a stop that may go waits behind one overdue
    // command at a time. When none may go, the earliest command that writes
    // what the oldest stop stops goes next, so a held stop waits behind its
    // holders only.
    bool addToSendBuffer(const unsigned char& command, bool keep = false, int actuator = NoActuator);

private:
    void setParserCommand(ControllerCallbackCommand::CommandType command);
    void requestSensorStatusThread();
    void sendDelayedSensorStatusRequestTimerHandler(const boost::system::error_code& error);
    void armDelayedSensorStatusRequest(); // on m_sendWorker

    // Send queue; the handlers run on m_sendWorker only.
    void sendCommandHandler(const boost::system::error_code& error);
    void sendCommandStep(const boost::system::error_code& error);
    void ackReceivedHandler();
    void postInstantSend();
    void sendNext();
    bool sendCommand(unsigned char command);
    void startAnswerTimer();
    void eraseSentCommand();
    void eraseHeadLetter(); // under m_sendBufferMutex
    bool commandBufferIsEmpty(bool lock);
    int queueLetter(unsigned char letter, bool keep, int actuator = NoActuator);
    // One buffer entry: a letter, or a reference-arm pair that goes as a whole.
    bool enqueue(const std::string& letters, bool keep, int actuator = NoActuator);
    void dropWaitingRuns();      // stop: only stops and offs stay
    std::size_t orderStopLetters(); // stop: first copies first; returns the letters left
    void haltSending(); // cancels both timers; later handlers do nothing
    void shutdown();    // what stop did not do, before the members go

    std::shared_ptr<IoServiceWorkClass> m_sendWorker;
    std::unique_ptr<boost::asio::deadline_timer> m_commandSendTimer;
    std::unique_ptr<boost::asio::deadline_timer> m_delayedSensorStatusRequestTimer;
    std::atomic<bool> m_pingOutstanding;
    std::atomic<bool> m_ackReceived;
    std::atomic<bool> m_stopRequested;
    std::atomic<bool> m_allCommandsSent;
    std::atomic<bool> m_sendingStarted;
    std::atomic<bool> m_stopping; // stop has begun: only stops and offs are taken
    std::atomic<bool> m_sendHalted;
    struct QueuedCommand
    {
        std::string letters; // every copy still to be sent, in order
        bool keep;
        bool repeat; // a stop's copies after its first
        int actuator; // of a stop
        std::chrono::steady_clock::time_point queued;
        bool whole = false; // an arm's letter pair begun: the rest follows
    };
    typedef std::pair<char, int> Stop; // a letter and its actuator: two actuators may share a letter
    static bool isStopOf(const QueuedCommand& queued, char letter, int actuator);
    // Under m_sendBufferMutex.
    std::size_t waitingFrom() const; // 1 when the head is on the wire or a pair begun
    void queueStop(const std::string& letters, int actuator, std::size_t firstWaiting);
    bool chooseHead(); // puts the next letter at the head; false: none may go yet
    std::deque<QueuedCommand> m_sendBuffer;
    // Under m_sendBufferMutex: the head's letter was written and awaits its
    // answer; it was an overdue letter sent while stops waited; the sender
    // waits for the stop to give its next letter; the stop letters given
    // since their run letter was last queued; the last actuator the driver's
    // own stop gave a letter for.
    bool m_headOnWire = false;
    bool m_overdueAhead = false;
    bool m_heldForStop = false;
    std::set<char> m_stoppedLetters;
    int m_stopGiven = NoActuator;
    std::thread::id m_stopper; // set before m_stopping
    boost::mutex m_commandMutex;
    boost::mutex m_sendBufferMutex;
    std::shared_ptr<MK2Parser> m_parser;
    unsigned char m_lastSentCommand;
    boost::thread m_requestSensorStatusThread;
    boost::shared_ptr<SharedData> m_sharedDataCopy;
    bool m_hasSentCommand; // m_sendWorker only
    int32_t m_resendCnt;   // m_sendWorker only
    bool m_stopped;
};

} // namespace sco
} // namespace zarn
