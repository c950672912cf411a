/*
 * Runs the ICL/OMRON weight exchange as a state machine driven from two sides: requestWeight
 * restarts it by sending ENQ, and each framed reply arriving through handleIncomingMessage
 * advances it one step. After an ACK it sends DC1, followed by a second ENQ when enqAfterDc1 is
 * set. It then parses the nine-byte data reply and echoes its five weight characters with ETX. The
 * weight is reported only when the scale confirms the echo with CR. m_mutex serializes both entry
 * points so m_state, m_messageBuffer and m_weight change together.
 */
#include "LibScale/Source/CertScaleICLOMRON.h"

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/CertScaleController.h"
#include "LibScale/Source/CertScaleWeightText.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "CertScaleICLOMRON";
const unsigned char NUL = 0x00;
const unsigned char ETX = 0x03;
const unsigned char ENQ = 0x05;
const unsigned char ACK = 0x06;
const unsigned char CR = 0x0D;
const unsigned char DC1 = 0x11;
const unsigned char NAK = 0x15;
const unsigned char CAN = 0x18;
} // namespace

CertScaleICLOMRON::CertScaleICLOMRON(CertScaleController* controller, bool enqAfterDc1)
    : CertScaleBase(controller), m_state(ICL_SEND_ENQ), m_enqAfterDc1(enqAfterDc1), m_weight(0)
{
    SCO_LOG(Component, DEBUG) << "Constructor";
    m_serialPortSettings = ComSettings(9600, 8, 0, 1, 0);
    m_matchEndOfReply = [this](SerialPort::MatchIterator begin, SerialPort::MatchIterator end) {
        return matchEndOfReply(begin, end);
    };
    m_matchCondition = &m_matchEndOfReply;
}

CertScaleICLOMRON::~CertScaleICLOMRON()
{
    releaseOnDestruction(Component);
}

const std::string& CertScaleICLOMRON::getName()
{
    static const std::string name("ICLOMRON");
    return name;
}

std::pair<SerialPort::MatchIterator, bool> CertScaleICLOMRON::matchEndOfReply(SerialPort::MatchIterator begin,
                                                                              SerialPort::MatchIterator end) const
{
    for (SerialPort::MatchIterator it = begin; it != end; ++it)
    {
        const unsigned char c = static_cast<unsigned char>(*it);
        // A reply ends at, and includes, the first NUL, ETX, ACK, CR, NAK or CAN; with none found
        // the reply is not complete yet.
        if (c == NUL || c == ETX || c == ACK || c == CR || c == NAK || c == CAN)
        {
            return std::make_pair(++it, true);
        }
    }
    return std::make_pair(end, false);
}

bool CertScaleICLOMRON::sendCommand(std::string command)
{
    if (m_debugLogs)
    {
        SCO_LOG(Component, DEBUG) << "Write: " << logText(command);
    }
    return send(command);
}

bool CertScaleICLOMRON::requestWeight()
{
    // The restart overrides whatever state the last exchange stopped in, even midway; the old
    // m_messageBuffer stays, but ICL_SEND_ENQ never reads it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = ICL_SEND_ENQ;
    ICLStateMachine();
    return false;
}

void CertScaleICLOMRON::handleIncomingMessage(const std::vector<unsigned char>& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The reply replaces the buffer before the step, so each step sees only the newest reply.
    m_messageBuffer = reply;
    ICLStateMachine();
}

void CertScaleICLOMRON::ICLStateMachine()
{
    const std::size_t n = m_messageBuffer.size();
    // single holds the lone byte of a one-byte reply and -1 otherwise, so comparisons with control
    // bytes fail for empty or longer replies.
    const int single = n == 1 ? m_messageBuffer[0] : -1;
    switch (m_state)
    {
    case ICL_SEND_ENQ:
        if (sendCommand(std::string(1, static_cast<char>(ENQ))))
        {
            // If ENQ cannot be sent the state stays ICL_SEND_ENQ, and the next reply to arrive
            // runs this case again and retries ENQ.
            m_state = ICL_WAIT_ENQ_ANSWER;
        }
        else
        {
            SCO_LOG(Component, DEBUG) << "ENQ command could not be sent";
        }
        break;

    // Empty and multi-byte replies end the exchange without counting as an answer; a single byte
    // other than NAK, NUL, CAN or ACK leaves the state waiting.
    case ICL_WAIT_ENQ_ANSWER:
        if (n == 0)
        {
            SCO_LOG(Component, DEBUG) << "Answer from ENQ command is empty!";
            m_state = ICL_IDLE;
        }
        else if (n >= 2)
        {
            SCO_LOG(Component, DEBUG) << "Answer from ENQ command is too big!";
            if (m_debugLogs)
            {
                SCO_LOG(Component, DEBUG) << "m_messageBuffer.size() = " << n;
            }
            m_state = ICL_IDLE;
        }
        else if (single == NAK || single == NUL || single == CAN)
        {
            // NAK, NUL and CAN each end the exchange but prove the scale answered.
            if (single == NAK)
            {
                SCO_LOG(Component, DEBUG) << "Answer from ENQ command: Transaction error (NAK)";
            }
            else if (single == NUL)
            {
                SCO_LOG(Component, DEBUG) << "Answer from ENQ command: Unstable (NULL)";
            }
            else
            {
                SCO_LOG(Component, DEBUG) << "Answer from ENQ command: Weight below zero OR zero OR hasn't changed "
                                             "since last weighing (CAN)";
            }
            // A well-formed answer without a weight: the scale is there.
            if (m_certScaleController)
            {
                m_certScaleController->noteAnswer();
            }
            m_state = ICL_IDLE;
        }
        else if (single == ACK)
        {
            // If DC1 fails the state stays ICL_WAIT_ENQ_ANSWER; if only the second ENQ fails, DC1
            // has gone out while the state still waits for the ENQ answer.
            if (!sendCommand(std::string(1, static_cast<char>(DC1))))
            {
                SCO_LOG(Component, DEBUG) << "DC1 command could not be sent";
            }
            else if (!m_enqAfterDc1)
            {
                m_state = ICL_WAIT_DATA;
            }
            else if (!sendCommand(std::string(1, static_cast<char>(ENQ))))
            {
                SCO_LOG(Component, DEBUG) << "ENQ command could not be sent";
            }
            else
            {
                m_state = ICL_WAIT_DATA_AFTER_ENQ;
            }
        }
        break;

    case ICL_WAIT_DATA:
    case ICL_WAIT_DATA_AFTER_ENQ:
        // Both waits differ only in log text. A NAK ends the exchange as an answer without a
        // weight. An empty reply, a single non-NAK byte or a failed parse keeps the state waiting,
        // and only replies of two or more bytes reach the parser.
        if (single == NAK)
        {
            SCO_LOG(Component, DEBUG) << (m_state == ICL_WAIT_DATA
                                              ? "Answer from DC1 command: Scale detected an error after last ENQ (NAK)"
                                              : "Answer from ENQ command: Transaction error (NAK)");
            if (m_certScaleController)
            {
                m_certScaleController->noteAnswer();
            }
            m_state = ICL_IDLE;
        }
        else if (n == 0)
        {
            SCO_LOG(Component, DEBUG) << (m_state == ICL_WAIT_DATA ? "Answer from DC1 command is empty!"
                                                                   : "Answer from ENQ command is empty!");
        }
        else if (n >= 2 && ICLOMRONParser())
        {
            m_state = ICL_WAIT_ECHO_CHECK;
        }
        break;

    case ICL_WAIT_ECHO_CHECK:
        if (single == NAK)
        {
            // The scale disowns the echoed weight: it is not reported.
            SCO_LOG(Component, DEBUG) << "Answer from data check: Weight data is not identical (NAK)";
            m_state = ICL_IDLE;
        }
        else if (single == CR)
        {
            SCO_LOG(Component, DEBUG) << "Answer from data check: Weight data is identical (CR)";
            // The state is left at the echo check until requestWeight restarts the exchange.
            if (m_certScaleController)
            {
                m_certScaleController->setCertWeight(m_weight);
            }
        }
        else if (n == 0)
        {
            SCO_LOG(Component, DEBUG) << "Answer from ENQ command is empty!";
        }
        break;

    case ICL_IDLE:
        SCO_LOG(Component, DEBUG) << "In idle state, waiting for weight request, data size= " << n;
        break;

    default:
        SCO_LOG(Component, DEBUG) << "Inside default state, no state was assigned";
        break;
    }
}

bool CertScaleICLOMRON::ICLOMRONParser()
{
    const std::size_t n = m_messageBuffer.size();
    SCO_LOG(Component, DEBUG) << "Message buffer size: " << n;
    // Only a reply of exactly nine bytes passes both size checks.
    if (n <= 8)
    {
        SCO_LOG(Component, DEBUG) << "Message is too small!";
        return false;
    }
    if (n >= 10)
    {
        SCO_LOG(Component, DEBUG) << "Message is too large!";
        return false;
    }
    if (m_debugLogs)
    {
        for (unsigned char byte : m_messageBuffer)
        {
            SCO_LOG(Component, DEBUG) << "Buffer: " << certScaleText::byteTrace(byte);
        }
    }
    // Bytes 2 to 6 form the weight text, so the first two and last two bytes of the nine are left
    // out.
    const std::string weightText(m_messageBuffer.begin() + 2, m_messageBuffer.begin() + 7);
    int weight = 0;
    if (!certScaleText::streamInteger(weightText, weight))
    {
        // An earlier exchange's weight must not stand in for this one.
        SCO_LOG(Component, ERROR) << "Weight data is not a number: " << logText(weightText);
        return false;
    }
    // The weight is held here and reaches the controller only after the scale answers the echo
    // with CR.
    m_weight = weight;
    // The echo is the same five characters closed by ETX; the scale's NAK or CR to it is handled
    // in ICL_WAIT_ECHO_CHECK.
    const std::string echo = weightText + static_cast<char>(ETX);
    SCO_LOG(Component, DEBUG) << "Data to send back: " << logText(echo);
    sendCommand(echo);
    m_state = ICL_WAIT_ECHO_CHECK;
    return true;
}

} // namespace sco
} // namespace zarn
