#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

#include "LibScale/Source/CertScaleBase.h"

namespace zarn {
namespace sco {

// Pauses of the Dialog 06 conversation, in milliseconds; tests shorten them.
struct Dialog06Timing
{
    int answerStepMs = 100;      // one pause of the answer wait
    int answerSteps = 10;        // pauses before an answer counts as missing
    int cycleDelayMs = 500;      // after an ordinary cycle
    int closedPortMs = 500;      // between looks at a closed port
    int afterAckMs = 150;        // from the article data's ACK to the weight request
    int afterMotionMs = 200;     // after status 20
    int afterUnderOverloadMs = 1000; // after status 31 or 32
};

// The Flintab Dialog 06 certified scale: a polling thread of its own holds the
// whole conversation (status, article data with the unit price, weight result,
// CS/KW check) and reports weight and selling price to the controller.
class CertScaleFlintabDialog06 : public CertScaleBase
{
public:
    enum AnswerKind
    {
        ANSWER_NONE,
        ANSWER_ACK,
        ANSWER_NAK,
        ANSWER_VALID_WEIGHT_RESULT,
        ANSWER_STATUS_INFO,
        ANSWER_REQUEST_FOR_CS_KW
    };
    enum ScaleState
    {
        WGT_PRICE_INFO_STATE = 0,
        REQ_WGT_RESULT = 1,
        SEND_CS_KW = 2,
        REQ_STATUS = 3
    };
    enum WaitForAnswerStatus
    {
        WFA_IDLE,
        WFA_WAITING,
        WFA_ANSWER_RECEIVED
    };

    static constexpr char STX = 0x02;
    static constexpr char ETX = 0x03;
    static constexpr char EOT = 0x04;
    static constexpr char ENQ = 0x05;
    static constexpr char ACK = 0x06;
    static constexpr char NAK = 0x15;
    static constexpr char ESC = 0x1B;
    // A reply reaching this length without an end is cut and rejected.
    static constexpr std::size_t MaxReplyLength = 256;

    explicit CertScaleFlintabDialog06(CertScaleController* controller, const Dialog06Timing& timing = Dialog06Timing());
    ~CertScaleFlintabDialog06() override;

    bool requestWeight() override;
    bool requestCertifiedWeight() override;
    void handleIncomingMessage(const std::vector<unsigned char>& reply) override;
    const std::string& getName() override;
    void start() override;
    void stop() override;

    // The CS/KW tables: 64 bytes, 16 CS then 16 KW entries, 16-bit big-endian,
    // in a regular file of this process's user that no one else may read.
    void setCsKwTableFile(const std::string& path);

    // Protocol pieces, public for their tests.
    std::pair<SerialPort::MatchIterator, bool> matchEndOfReply(SerialPort::MatchIterator begin,
                                                               SerialPort::MatchIterator end) const;
    AnswerKind classify(std::string& out);
    AnswerKind getAnswer(std::string& out);
    bool validWeightResultParser(const std::string& answer, int& weight, int& unitPrice, int& sellingPrice);
    bool statusInfoParser(const std::string& answer, int& status);
    bool CSKWStatusParser(const std::string& answer, bool& passed);
    bool RequestForCSKWParser(const std::string& answer, int& randomNumber);
    bool sendWeightResultRequest();
    bool sendStatusRequest();
    bool sendArticleData();
    bool sendCSKW(unsigned char randomNumber);
    bool stateMachine(ScaleState state);

private:
    void stateMachinePollingThread();
    // Sends a record and awaits its answer; with debug logs on, logs
    // "Sending <what>: " and the record, or the text shown in its place.
    bool sendRecord(const char* what, const std::string& record);
    bool sendRecord(const char* what, const std::string& record, const std::string& shown);
    void handleWeightResult(const std::string& answer);
    void handleCsKw(const std::string& answer);
    void handleStatus(const std::string& answer);
    void reportEmpty();
    bool loadCsKwTables();
    void pause(int ms);

    const Dialog06Timing m_timing;
    std::mutex m_answerMutex;
    std::string m_answer;
    int32_t m_randomNumber;
    std::atomic<int> m_waitForAnswerStatus;
    bool m_articleDataAcknowledged;
    std::atomic<bool> m_certWeightRequested;
    SerialPort::MatchCondition m_matchEndOfReply;
    boost::thread m_pollingThread;
    std::atomic<bool> m_pollingThreadStarted;
    ScaleState m_nextScaleState;
    int32_t m_cycleDelayMs;

    std::string m_csKwTableFile;
    bool m_csKwTablesLoaded;
    bool m_csKwTablesFailed;
    std::array<uint16_t, 16> m_csTable;
    std::array<uint16_t, 16> m_kwTable;
};

} // namespace sco
} // namespace zarn
