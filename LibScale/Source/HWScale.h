#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/thread/thread.hpp>

#include "LibScale/Source/ScaleHWInterface.h"
#include "LibScale/Source/ScaleParser.h"
#include "LibUtilities/Source/RepeatedFailureLog.h"

namespace zarn {
namespace sco {

// Periods of the control-scale driver in milliseconds; tests shorten them.
struct HWScaleTiming
{
    int emptyBufferMs = 1000;  // the board's time to fall silent after the configuration
    int maxWeightMs = 1000;    // wait for the answer to "lwt;"
    int pingStepMs = 10;       // one pause of a ping
    int pingSteps = 50;        // pauses before a ping fails
    int failureLogPeriodMs = 60000; // a lasting failure is logged once this often
};

// The control-scale driver: a scale board on a serial line. Two I/O threads:
// the first owns the port, its reads and the start-up sequence's timer, the
// second runs posted init and start work and the automatic-weighing commands.
class HWScale : public ScaleHWInterface
{
public:
    enum SequenceState
    {
        SS_START = 0,
        SS_CONFIG = 1,
        SS_EMPTY_BUFFER = 2,
        SS_MAX_WEIGTH_CMD = 3,
        SS_PARSE_MAX_WEIGTH = 4,
        SS_START_CMD = 5,
        SS_NORMAL = 6
    };

    static constexpr std::size_t m_maxReadSize = 100;
    // Bytes kept of the answer to "lwt;".
    static constexpr std::size_t MaxWeightReplyLimit = 256;

    HWScale(bool tareAtStartup, bool automaticWeighing, const HWScaleTiming& timing = HWScaleTiming());

    bool init(const std::string& id, const std::string& port, bool asynchronous) override;
    bool start(bool asynchronous) override;
    bool stop() override;
    bool closeSerialPort() override;
    void setReportWeightFunction(const ReportWeightFunction& callback) override;
    void setReportWeightAndPriceFunction(const ReportWeightAndPriceFunction& callback) override;
    void setReportOverloadFunction(const ReportOverloadFunction& callback) override;
    void setReportOverloadLimitFunction(const ReportOverloadLimitFunction& callback) override;
    bool tare() override;
    bool secureTare() override;
    bool ping() override;
    void reconnect() override;
    int getScaleStatus() override;
    std::string getFirmwareVersion() override;
    const std::string& getPortName() override;
    const std::string& getId() override;
    bool isCertified() override;
    void setUnitPrice(int price) override;
    bool sendAutomaticWeighingCommand(ScaleInterface::AutoWeighingCommand command) override;
    bool requestCertifiedWeight() override;
    virtual ~HWScale();

    HWScale(const HWScale&) = delete;
    HWScale& operator=(const HWScale&) = delete;

    // For tests: the configuring flag and the sequence state.
    bool isConfiguring() const { return m_configuring; }
    int getSequenceState() const { return m_sequenceState; }
    // Parses an answer to "lwt;": the maximum in grams, or false.
    static bool parseMaxWeight(const std::vector<unsigned char>& reply, int& maximum);
    static void automaticWeighingStatusToString(int status, std::string& text);

private:
    bool serialInit(const std::string& port);
    bool serialStart();
    bool startCommand();
    void ScaleStateMachine(bool timeout);
    void postFirstStep();
    void armTimeout(const boost::posix_time::time_duration& period);
    enum ReadKind
    {
        READ_NORMAL,
        READ_MAX_WEIGHT
    };
    void requestRead(ReadKind kind);
    void readCompleted(uint64_t generation, const boost::system::error_code& error, std::size_t bytes);
    void write(const std::shared_ptr<const std::string>& command);
    void cancelPort();
    bool portIsOpen();
    void parseMaxWeightReply();
    bool sendDelayedCommand(const std::string& command, int delayMs);
    void queueAutomaticWeighingCommand(int group, const std::string& command);
    void sendCommandWithMutexLock(const std::string& command);
    void reportAutomaticWeighingStatus(int status);
    void writeHandler(const boost::system::error_code& error, std::size_t bytes);
    void readHandler(const boost::system::error_code& error, std::size_t bytes);
    void maxWeightReadHandler(const boost::system::error_code& error, std::size_t bytes);
    void maxWeightTimeoutHandler(uint64_t generation, const boost::system::error_code& error);
    void automaticWeighingCommandDelayTimeoutHandler(const boost::system::error_code& error);
    void ioThread1();
    void ioThread2();
    void runService(boost::asio::io_context& service, int number);
    void lostSequence();
    // A line of a communication failure: ERROR once, then once a period while
    // the scale stays away, DEBUG in between.
    void logFailure(const char* component, const std::string& text);
    void stopThreads();

    typedef boost::asio::executor_work_guard<boost::asio::io_context::executor_type> WorkGuard;

    const HWScaleTiming m_timing;
    boost::asio::io_context ioService1;
    boost::asio::io_context ioService2;
    boost::asio::serial_port m_serialPort;
    boost::asio::deadline_timer m_timeout;
    boost::asio::deadline_timer m_automaticWeighingCommandDelayTimer;
    std::vector<unsigned char> m_readBuffer;
    ScaleParser m_parser;
    std::atomic<bool> m_dataReceived;
    std::string m_portName;
    std::string m_id;
    std::mutex m_mutex;
    // Guards every call on the serial port object: the port is used from the
    // I/O threads and from callers' threads.
    std::mutex m_portMutex;
    std::vector<unsigned char> m_maxWeightReply;
    std::atomic<bool> m_configuring;
    std::atomic<bool> m_stopRequested;
    std::string m_configurationCommand;
    std::shared_ptr<const std::string> m_configurationCommandText;
    std::shared_ptr<const std::string> m_stopCommand;
    std::shared_ptr<const std::string> m_maxWeightCommand;
    std::atomic<int> m_sequenceState;
    boost::thread m_ioThread1;
    boost::thread m_ioThread2;
    std::unique_ptr<WorkGuard> work1;
    std::unique_ptr<WorkGuard> work2;
    std::string m_firmwareVersion;
    ReportOverloadLimitFunction m_reportOverloadLimit; // used on m_ioThread1 only
    std::string m_reportId;                            // used on m_ioThread1 only
    std::atomic<int> m_scaleStatus;
    const bool m_automaticWeighing;
    std::atomic<int> m_currentAutomaticWeighingStatus;
    std::atomic<int> m_expectedAutomaticWeighingBits;
    std::atomic<int> m_requestedAutomaticWeighingBits;
    std::atomic<int> m_mismatchCount;

    // The start-up sequence's own memory, used on m_ioThread1 only.
    int m_prevScaleState;
    bool m_scaleAlive;
    // Automatic-weighing commands waiting for the delay, one per bit group
    // (belt, item), in the order issued; used on m_ioThread2 only.
    std::string m_pendingCommand[2];
    std::deque<int> m_pendingOrder;
    // One read at a time; a new sequence's cancel makes older completions stale.
    std::atomic<uint64_t> m_readGeneration;
    bool m_readPending;    // m_ioThread1 only
    ReadKind m_readKind;   // m_ioThread1 only
    uint64_t m_timerGeneration; // m_ioThread1 only: an expiry queued before a re-arm is stale
    std::mutex m_stopMutex;
    bool m_threadsStopped;
    RepeatedFailureLog m_failureLog;
};

} // namespace sco
} // namespace zarn
