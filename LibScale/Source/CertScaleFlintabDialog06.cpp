/*
 * Speaks the Dialog06 protocol to a certified scale on a polling thread of its own and hands each
 * weight and price to the controller. Each cycle of stateMachinePollingThread runs one state: a
 * status request; article data carrying the controller's unit price; a weight result request; or
 * the CS/KW reply the scale demands with a random number. The handlers choose the next state,
 * which otherwise falls back to a status request. Replies arrive on the serial layer's thread
 * through handleIncomingMessage, cut by matchEndOfReply and stored under m_answerMutex, while
 * getAnswer on the polling thread waits for the flag set there. The CS/KW tables are read once
 * from a 64-byte file.
 */
#include "LibScale/Source/CertScaleFlintabDialog06.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <exception>
#include <iomanip>
#include <sstream>

#include <boost/chrono/duration.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/CertScaleController.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "CertScaleFlintabDialog06";

// An optional sign and decimal digits, nothing else.
bool parseDecimal(const std::string& text, int& value)
{
    if (text.empty())
    {
        return false;
    }
    std::size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (i == text.size())
    {
        return false;
    }
    long long result = 0;
    for (std::size_t k = i; k < text.size(); ++k)
    {
        if (!std::isdigit(static_cast<unsigned char>(text[k])))
        {
            return false;
        }
        result = result * 10 + (text[k] - '0');
        if (result > INT_MAX)
        {
            return false;
        }
    }
    value = static_cast<int>(text[0] == '-' ? -result : result);
    return true;
}

// Returns -1 for anything that is not a hexadecimal digit, which RequestForCSKWParser treats as a
// malformed request.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f')
    {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

// Writes four lowercase hex digits, zero-padded: 0x2f becomes "002f".
std::string hex4(uint16_t value)
{
    std::ostringstream text;
    text << std::hex << std::nouppercase << std::setw(4) << std::setfill('0') << value;
    return text.str();
}
} // namespace

// The match functor is stored in a member and m_matchCondition holds only its address, so it stays
// valid exactly as long as this object.
CertScaleFlintabDialog06::CertScaleFlintabDialog06(CertScaleController* controller, const Dialog06Timing& timing)
    : CertScaleBase(controller)
    , m_timing(timing)
    , m_randomNumber(0)
    , m_waitForAnswerStatus(WFA_IDLE)
    , m_articleDataAcknowledged(false)
    , m_certWeightRequested(false)
    , m_pollingThreadStarted(false)
    , m_nextScaleState(REQ_STATUS)
    , m_cycleDelayMs(0)
    , m_csKwTablesLoaded(false)
    , m_csKwTablesFailed(false)
    , m_csTable{}
    , m_kwTable{}
{
    m_serialPortSettings = ComSettings(9600, 7, 0, 1, 0);
    m_matchEndOfReply = [this](SerialPort::MatchIterator begin, SerialPort::MatchIterator end) {
        return matchEndOfReply(begin, end);
    };
    m_matchCondition = &m_matchEndOfReply;
    SCO_LOG(Component, DEBUG) << "Constructor";
}

// Interrupting first wakes the thread from its sleep or its answer wait, so the join returns.
CertScaleFlintabDialog06::~CertScaleFlintabDialog06()
{
    try
    {
        SCO_LOG(Component, DEBUG) << "Destructor";
        m_pollingThread.interrupt();
        if (m_pollingThread.joinable())
        {
            m_pollingThread.join();
        }
        // Replies must not reach this object while its members go.
        releaseSerialPort();
    }
    catch (...)
    {
    }
}

const std::string& CertScaleFlintabDialog06::getName()
{
    static const std::string name("Flintab Dialog06");
    return name;
}

bool CertScaleFlintabDialog06::requestWeight()
{
    return true;
}

// Only sets the flag. The polling thread sends article data on a later status 0, and requestWeight
// does nothing because the state machine polls on its own.
bool CertScaleFlintabDialog06::requestCertifiedWeight()
{
    m_certWeightRequested = true;
    return true;
}

void CertScaleFlintabDialog06::setCsKwTableFile(const std::string& path)
{
    m_csKwTableFile = path;
}

// If the thread cannot be created, the flag is cleared so a later start can try again. A finished
// earlier thread is joined before its handle is replaced.
void CertScaleFlintabDialog06::start()
{
    SCO_LOG(Component, DEBUG) << "m_pollingThreadStarted=" << (m_pollingThreadStarted ? 1 : 0)
                              << ". If false= will start thread with stateMachinePollingThread";
    // Marked before the thread exists, so that two starts make one thread.
    if (m_pollingThreadStarted.exchange(true))
    {
        return;
    }
    if (m_pollingThread.joinable())
    {
        m_pollingThread.join();
    }
    try
    {
        m_pollingThread = boost::thread(&CertScaleFlintabDialog06::stateMachinePollingThread, this);
    }
    catch (const std::exception& e)
    {
        m_pollingThreadStarted = false;
        SCO_LOG(Component, ERROR) << "Failed to start the polling thread: " << e.what();
    }
}

// The caller's own interruption is disabled so the join cannot be cut short. A call from the
// polling thread itself skips the join, since a thread cannot join itself.
void CertScaleFlintabDialog06::stop()
{
    CertScaleBase::stop();
    SCO_LOG(Component, DEBUG) << "Stopping polling thread";
    boost::this_thread::disable_interruption noInterruption;
    m_pollingThread.interrupt();
    if (m_pollingThread.joinable() && m_pollingThread.get_id() != boost::this_thread::get_id())
    {
        m_pollingThread.join();
    }
}

// boost's sleep_for is an interruption point, and this is where interrupt() reaches the polling
// thread.
void CertScaleFlintabDialog06::pause(int ms)
{
    boost::this_thread::sleep_for(boost::chrono::milliseconds(ms));
}

// ---------------------------------------------------------------- receiving

std::pair<SerialPort::MatchIterator, bool> CertScaleFlintabDialog06::matchEndOfReply(
    SerialPort::MatchIterator begin, SerialPort::MatchIterator end) const
{
    // The terminator is included in the match; ACK and NAK stand alone as whole replies.
    for (SerialPort::MatchIterator it = begin; it != end; ++it)
    {
        const char c = *it;
        if (c == ETX || c == ACK || c == NAK)
        {
            return std::make_pair(++it, true);
        }
    }
    // Searching again from the start keeps the whole reply in view for the cut.
    if (static_cast<std::size_t>(end - begin) >= MaxReplyLength)
    {
        return std::make_pair(end, true);
    }
    // Returning begin with false asks the serial layer to read more before trying again.
    return std::make_pair(begin, false);
}

// Keeps the bytes before the first ETX and drops that ETX and anything after it, while ACK and NAK
// bytes stay in. Example: STX "09" ESC "00" ETX stores the six bytes before ETX. A rejected reply
// still sets WFA_ANSWER_RECEIVED with an empty answer, which classify reports as no answer, so
// getAnswer stops waiting at once.
void CertScaleFlintabDialog06::handleIncomingMessage(const std::vector<unsigned char>& reply)
{
    std::lock_guard<std::mutex> lock(m_answerMutex);
    std::size_t end = 0;
    bool ended = false;
    while (end < reply.size())
    {
        const char c = static_cast<char>(reply[end]);
        if (c == ETX)
        {
            ended = true;
            break;
        }
        ended = ended || c == ACK || c == NAK;
        ++end;
    }
    if (!ended && reply.size() >= MaxReplyLength)
    {
        SCO_LOG(Component, ERROR) << "Reply of " << reply.size() << " bytes without end rejected";
        m_answer.clear();
    }
    else if (m_answer.size() + end >= MaxReplyLength)
    {
        SCO_LOG(Component, ERROR) << "Reply of more than " << MaxReplyLength << " bytes rejected";
        m_answer.clear();
    }
    else
    {
        m_answer.append(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(end));
    }
    m_waitForAnswerStatus = WFA_ANSWER_RECEIVED;
}

// Waits at most answerSteps pauses of answerStepMs each; 10 steps of 50 ms would allow half a
// second. A status still at WFA_IDLE, with nothing sent, gives ANSWER_NONE at once.
CertScaleFlintabDialog06::AnswerKind CertScaleFlintabDialog06::getAnswer(std::string& out)
{
    int elapsedSteps = 0;
    while (m_waitForAnswerStatus == WFA_WAITING)
    {
        if (elapsedSteps >= m_timing.answerSteps)
        {
            return ANSWER_NONE;
        }
        if (m_debugLogs)
        {
            SCO_LOG(Component, TRACE) << "Waiting for answer..";
        }
        ++elapsedSteps;
        pause(m_timing.answerStepMs);
    }
    if (m_waitForAnswerStatus != WFA_ANSWER_RECEIVED)
    {
        return ANSWER_NONE;
    }
    const AnswerKind kind = classify(out);
    if (kind != ANSWER_NONE && m_certScaleController)
    {
        // A scale that answers is no communication failure, weight or not.
        m_certScaleController->noteAnswer();
    }
    return kind;
}

// Works on a copy taken under the lock. ACK and NAK are judged by the first byte alone and a
// framed record by the two characters after STX. Only framed records are copied to out.
CertScaleFlintabDialog06::AnswerKind CertScaleFlintabDialog06::classify(std::string& out)
{
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(m_answerMutex);
        answer = m_answer;
    }
    if (answer.empty())
    {
        return ANSWER_NONE;
    }
    if (answer[0] == ACK)
    {
        if (m_debugLogs)
        {
            SCO_LOG(Component, TRACE) << "ACK received";
        }
        return ANSWER_ACK;
    }
    if (answer[0] == NAK)
    {
        if (m_debugLogs)
        {
            SCO_LOG(Component, TRACE) << "NAK received";
        }
        return ANSWER_NAK;
    }
    if (answer[0] != STX)
    {
        return ANSWER_NONE;
    }
    out = answer;
    SCO_LOG(Component, DEBUG) << "Message has been recieved: " << logText(answer);
    const std::string record = answer.substr(1, 2);
    if (record == "02")
    {
        if (m_debugLogs)
        {
            SCO_LOG(Component, TRACE) << "Valid Weight Result received";
        }
        return ANSWER_VALID_WEIGHT_RESULT;
    }
    if (record == "09")
    {
        if (m_debugLogs)
        {
            SCO_LOG(Component, TRACE) << "Status Info received";
        }
        return ANSWER_STATUS_INFO;
    }
    if (record == "11")
    {
        if (m_debugLogs)
        {
            SCO_LOG(Component, TRACE) << "Request for CS KW received";
        }
        return ANSWER_REQUEST_FOR_CS_KW;
    }
    SCO_LOG(Component, ERROR) << "Unknown message record type from cert scale: " << logText(record);
    return ANSWER_NONE;
}

// ---------------------------------------------------------------- parsers

bool CertScaleFlintabDialog06::validWeightResultParser(const std::string& answer, int& weight, int& unitPrice,
                                                       int& sellingPrice)
{
    // The 25 bytes, without ETX, are STX, "02", ESC, one unchecked byte, ESC, the weight in 6 to
    // 10, ESC, the unit price in 12 to 17, ESC, and the selling price in 19 to 24.
    if (answer.size() != 25 || answer.compare(1, 2, "02") != 0 || answer[3] != ESC || answer[5] != ESC ||
        answer[11] != ESC || answer[18] != ESC)
    {
        SCO_LOG(Component, ERROR) << "Sanity check failed";
        return false;
    }
    if (!parseDecimal(answer.substr(6, 5), weight) || !parseDecimal(answer.substr(12, 6), unitPrice) ||
        !parseDecimal(answer.substr(19, 6), sellingPrice))
    {
        SCO_LOG(Component, ERROR) << "Exception when parsing weight and Price";
        return false;
    }
    return true;
}

// The record is STX, "09", ESC and a two-digit code. Every listed code returns true, error codes
// included, so handleStatus still sees them; only an unlisted code returns false.
bool CertScaleFlintabDialog06::statusInfoParser(const std::string& answer, int& status)
{
    if (answer.size() != 6 || answer.compare(1, 2, "09") != 0 || answer[3] != ESC)
    {
        SCO_LOG(Component, ERROR) << "Sanity check failed";
        return false;
    }
    if (!parseDecimal(answer.substr(4, 2), status))
    {
        SCO_LOG(Component, ERROR) << "Exception when parsing status";
        return false;
    }
    const bool debug = m_debugLogs;
    switch (status)
    {
    case 0:
        if (debug)
        {
            SCO_LOG(Component, DEBUG) << "Status: No error";
        }
        return true;
    case 1:
        SCO_LOG(Component, ERROR) << "Status: Genral error";
        return true;
    case 2:
        SCO_LOG(Component, ERROR) << "Status: Parity error or overflow";
        return true;
    case 10:
        SCO_LOG(Component, ERROR) << "Status: Invalid record number";
        return true;
    case 11:
        SCO_LOG(Component, ERROR) << "Status: Invalid unit price";
        return true;
    case 12:
        SCO_LOG(Component, ERROR) << "Status: Invalid tare value";
        return true;
    case 13:
        SCO_LOG(Component, ERROR) << "Status: Invalid article text";
        return true;
    case 20:
        if (debug)
        {
            SCO_LOG(Component, DEBUG) << "Status: Scale in motion (unstable), or preset tare not yet active";
        }
        return true;
    case 21:
        if (debug)
        {
            SCO_LOG(Component, DEBUG) << "Status: No weight change since last weighing operation";
        }
        return true;
    case 22:
        SCO_LOG(Component, ERROR) << "Status: No valid data available";
        return true;
    case 30:
        // Logged only while the last reported weight is non-zero, so an empty scale does not log
        // this on every cycle.
        if (m_certScaleController && m_certScaleController->getCertWeight() != 0)
        {
            SCO_LOG(Component, DEBUG) << "Status: Weight < 1d (net weight <= 0)";
        }
        return true;
    case 31:
        SCO_LOG(Component, ERROR) << "Status: Underload";
        return true;
    case 32:
        SCO_LOG(Component, ERROR) << "Status: Overload";
        return true;
    case 33:
        SCO_LOG(Component, ERROR) << "Status: Overflow of selling price";
        return true;
    case 34:
        SCO_LOG(Component, ERROR) << "Status: Invalid weight";
        return true;
    default:
        SCO_LOG(Component, ERROR) << "Unkown Status: " << status;
        return false;
    }
}

// The record is five bytes: STX, "11", ESC and a result digit. '2' marks a request rather than a
// result and is refused here; '1' means passed, and any other digit means failed.
bool CertScaleFlintabDialog06::CSKWStatusParser(const std::string& answer, bool& passed)
{
    if (answer.size() != 5 || answer.compare(1, 2, "11") != 0 || answer[3] != ESC || answer[4] == '2')
    {
        SCO_LOG(Component, ERROR) << "Sanity check failed - message is not a response for CS/KW";
        return false;
    }
    passed = answer[4] == '1';
    if (m_debugLogs)
    {
        SCO_LOG(Component, DEBUG) << "CS KW status: " << (passed ? 1 : 0);
    }
    return true;
}

// Logs the length and fields before any check. A request is seven bytes: STX, "11", ESC, '2' and
// two hex digits; "3A" gives 3 * 16 + 10 = 58.
bool CertScaleFlintabDialog06::RequestForCSKWParser(const std::string& answer, int& randomNumber)
{
    {
        std::ostringstream line;
        line << answer.size();
        if (answer.size() > 1)
        {
            line << " " << logText(answer.substr(1, 2));
        }
        if (answer.size() > 3)
        {
            line << " " << logText(answer.substr(3, 1));
        }
        if (answer.size() > 4)
        {
            line << " " << logText(answer.substr(4, 1));
        }
        if (answer.size() > 5)
        {
            line << " " << logText(answer.substr(5, 2));
        }
        SCO_LOG(Component, DEBUG) << line.str();
    }
    const bool sane =
        answer.size() == 7 && answer.compare(1, 2, "11") == 0 && answer[3] == ESC && answer[4] == '2';
    // A random number that is not hexadecimal makes no request either.
    const int high = sane ? hexDigit(answer[5]) : -1;
    const int low = sane ? hexDigit(answer[6]) : -1;
    if (high < 0 || low < 0)
    {
        // handleCsKw tries this parser before CSKWStatusParser, so a well-formed CS/KW result is
        // refused here without an error log.
        const bool isStatus =
            answer.size() == 5 && answer.compare(1, 2, "11") == 0 && answer[3] == ESC && answer[4] != '2';
        if (!isStatus)
        {
            SCO_LOG(Component, ERROR) << "Sanity check failed - message is not a request for CS/KW";
        }
        return false;
    }
    randomNumber = high * 16 + low;
    if (m_debugLogs)
    {
        std::ostringstream hex;
        hex << std::hex << randomNumber;
        SCO_LOG(Component, DEBUG) << "Random nbr: " << hex.str();
    }
    return true;
}

// ---------------------------------------------------------------- sending

bool CertScaleFlintabDialog06::sendRecord(const char* what, const std::string& record)
{
    return sendRecord(what, record, record);
}

// The answer buffer and the wait flag are reset before sending, so a fast reply cannot be wiped
// after it arrives and a reply from an earlier exchange is not read. The shown text goes only to
// the log.
bool CertScaleFlintabDialog06::sendRecord(const char* what, const std::string& record, const std::string& shown)
{
    if (m_debugLogs)
    {
        SCO_LOG(Component, DEBUG) << "Sending " << what << ": " << shown;
    }
    {
        std::lock_guard<std::mutex> lock(m_answerMutex);
        m_answer.clear();
        m_waitForAnswerStatus = WFA_WAITING;
    }
    return send(record);
}

bool CertScaleFlintabDialog06::sendWeightResultRequest()
{
    const std::string record{EOT, ENQ};
    return sendRecord("Weight result request", record);
}

bool CertScaleFlintabDialog06::sendStatusRequest()
{
    const std::string record = std::string{EOT, STX} + "08" + ETX;
    return sendRecord("status request", record);
}

// The unit price goes out as six characters to match the six-digit field the scale echoes: 250
// becomes "000250" and -42 becomes "-00042". The negation goes through int64_t so INT_MIN does not
// overflow. Without a controller, zero is sent.
bool CertScaleFlintabDialog06::sendArticleData()
{
    const int unitPrice = m_certScaleController ? m_certScaleController->getUnitPrice() : 0;
    std::ostringstream price;
    if (unitPrice < 0)
    {
        price << '-' << std::setw(5) << std::setfill('0') << -static_cast<int64_t>(unitPrice);
    }
    else
    {
        price << std::setw(6) << std::setfill('0') << unitPrice;
    }
    const std::string record = std::string{EOT, STX} + "01" + ESC + price.str() + ESC + ETX;
    return sendRecord("Article Data", record);
}

// Reads the file at most once, because success and failure are both remembered; a path set after
// the first attempt is never read. The open refuses symbolic links, and the file must be a regular
// file owned by the effective user, with no group or other permissions and exactly 64 bytes.
bool CertScaleFlintabDialog06::loadCsKwTables()
{
    if (m_csKwTablesLoaded || m_csKwTablesFailed)
    {
        return m_csKwTablesLoaded;
    }
    std::string problem;
    if (m_csKwTableFile.empty())
    {
        problem = "no CS/KW table file configured";
    }
    else
    {
        const int fd = ::open(m_csKwTableFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info;
        unsigned char bytes[64];
        if (fd < 0)
        {
            problem = "cannot open the CS/KW table file (a symbolic link is not followed)";
        }
        else if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        {
            problem = "the CS/KW table file is no regular file";
        }
        else if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        {
            problem = "the CS/KW table file must belong to this user and be closed to group and others";
        }
        else if (info.st_size != 64 || ::read(fd, bytes, sizeof(bytes)) != static_cast<ssize_t>(sizeof(bytes)))
        {
            problem = "the CS/KW table file must hold 64 bytes";
        }
        else
        {
            // The first 32 bytes give 16 big-endian CS values and the next 32 give the 16 KW
            // values.
            for (int i = 0; i < 16; ++i)
            {
                m_csTable[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
                m_kwTable[i] = static_cast<uint16_t>(bytes[32 + 2 * i] << 8 | bytes[32 + 2 * i + 1]);
            }
            m_csKwTablesLoaded = true;
        }
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
    if (!m_csKwTablesLoaded)
    {
        m_csKwTablesFailed = true;
        SCO_LOG(Component, ERROR) << "CS/KW not available, " << problem << ": " << logText(m_csKwTableFile);
    }
    return m_csKwTablesLoaded;
}

// The high nibble of the random number picks the CS value and the low nibble the KW value, each
// sent as four hex digits; for 58 (0x3A) that is m_csTable[3] followed by m_kwTable[10]. Without
// tables nothing is sent, and the cycle falls back to a status request.
bool CertScaleFlintabDialog06::sendCSKW(unsigned char randomNumber)
{
    if (!loadCsKwTables())
    {
        return false;
    }
    const std::string digits = hex4(m_csTable[randomNumber >> 4]) + hex4(m_kwTable[randomNumber & 0x0F]);
    const std::string record = std::string{EOT, STX} + "10" + ESC + digits + ETX;
    // The answer to the scale's check stays out of the log.
    return sendRecord("CS/KW", record, std::string{EOT, STX} + "10" + ESC + "********" + ETX);
}

// ---------------------------------------------------------------- conversation

void CertScaleFlintabDialog06::stateMachinePollingThread()
{
    // Set here as well because it is cleared on exit, which lets start launch a new thread after
    // this one ends.
    m_pollingThreadStarted = true;
    try
    {
        while (true)
        {
            // A closed port is checked again every closedPortMs without sending anything.
            if (!isPortOpen())
            {
                pause(m_timing.closedPortMs);
                continue;
            }
            SCO_LOG(Component, DEBUG) << "m_serialPort is open, stateMachine(newScaleState) will be called";
            // The next state is read and reset before running, so a cycle whose handler chooses
            // nothing returns to a status request.
            const ScaleState state = m_nextScaleState;
            m_nextScaleState = REQ_STATUS;
            bool goOn = true;
            try
            {
                goOn = stateMachine(state);
            }
            catch (const std::exception& e)
            {
                SCO_LOG(Component, ERROR) << "Unexpected exception caught in stateMachine: " << e.what();
            }
            // stateMachine returns false only when interrupted, which ends the loop; other
            // exceptions are logged and polling goes on.
            if (!goOn)
            {
                break;
            }
            // A delay set by a handler applies to this one pause only; after it, cycleDelayMs
            // applies again.
            const int delay = m_cycleDelayMs;
            m_cycleDelayMs = m_timing.cycleDelayMs;
            pause(delay);
        }
    }
    catch (const boost::thread_interrupted&)
    {
        SCO_LOG(Component, DEBUG) << "stateMachinePollingThread interrupted";
    }
    m_pollingThreadStarted = false;
}

// Reports weight 0 and price 0 through setCertWeightAndPrice, which also counts as an answer from
// the scale.
void CertScaleFlintabDialog06::reportEmpty()
{
    if (m_certScaleController)
    {
        m_certScaleController->setCertWeightAndPrice(0, 0);
    }
}

bool CertScaleFlintabDialog06::stateMachine(ScaleState state)
{
    try
    {
        std::string answer;
        switch (state)
        {
        // ACK means the scale took the unit price, so weight results are requested after
        // afterAckMs; NAK falls back to a status request.
        case WGT_PRICE_INFO_STATE:
        {
            sendArticleData();
            switch (getAnswer(answer))
            {
            case ANSWER_ACK:
                m_articleDataAcknowledged = true;
                m_cycleDelayMs = m_timing.afterAckMs;
                m_nextScaleState = REQ_WGT_RESULT;
                break;
            case ANSWER_NAK:
                m_nextScaleState = REQ_STATUS;
                break;
            case ANSWER_REQUEST_FOR_CS_KW:
                handleCsKw(answer);
                break;
            case ANSWER_VALID_WEIGHT_RESULT:
            case ANSWER_STATUS_INFO:
                SCO_LOG(Component, ERROR) << "Unexpected message received after sending Article data";
                break;
            case ANSWER_NONE:
                break;
            }
            break;
        }
        case REQ_WGT_RESULT:
        {
            SCO_LOG(Component, DEBUG) << "stateMachine: REQ_WGT_RESULT ";
            sendWeightResultRequest();
            switch (getAnswer(answer))
            {
            case ANSWER_VALID_WEIGHT_RESULT:
                handleWeightResult(answer);
                break;
            case ANSWER_NAK:
                m_nextScaleState = REQ_STATUS;
                break;
            case ANSWER_REQUEST_FOR_CS_KW:
                handleCsKw(answer);
                break;
            case ANSWER_ACK:
            case ANSWER_STATUS_INFO:
                SCO_LOG(Component, ERROR) << "Unexpected message received when waiting for Valid weight result";
                break;
            case ANSWER_NONE:
                break;
            }
            break;
        }
        case SEND_CS_KW:
        {
            // A failed send (no tables) leaves the default next state, a status request.
            if (!sendCSKW(static_cast<unsigned char>(m_randomNumber & 0xFF)))
            {
                break;
            }
            const AnswerKind kind = getAnswer(answer);
            if (kind == ANSWER_ACK)
            {
                m_nextScaleState = REQ_WGT_RESULT;
            }
            else if (kind != ANSWER_NONE)
            {
                SCO_LOG(Component, ERROR) << "Unexpected message received when waiting for ACK after sending CS KW";
            }
            break;
        }
        case REQ_STATUS:
        {
            sendStatusRequest();
            // Only a status record is expected here; any other reply is logged, and polling of
            // status goes on.
            const AnswerKind kind = getAnswer(answer);
            if (kind == ANSWER_STATUS_INFO)
            {
                handleStatus(answer);
            }
            else if (kind != ANSWER_NONE)
            {
                SCO_LOG(Component, ERROR) << "Unexpected message received when waiting for Status";
            }
            break;
        }
        }
    }
    catch (const boost::thread_interrupted&)
    {
        SCO_LOG(Component, DEBUG) << "stateMachine interrupted";
        return false;
    }
    return true;
}

// A result whose unit price differs from the controller's current one was priced by the scale with
// stale data and is dropped, so the cycle returns to a status request. A successful report clears
// the pending certified weight request.
void CertScaleFlintabDialog06::handleWeightResult(const std::string& answer)
{
    int weight = 0;
    int unitPrice = 0;
    int sellingPrice = 0;
    if (!validWeightResultParser(answer, weight, unitPrice, sellingPrice))
    {
        SCO_LOG(Component, ERROR) << "Error parsing Valid weight result";
        return;
    }
    const int expected = m_certScaleController ? m_certScaleController->getUnitPrice() : 0;
    if (unitPrice != expected)
    {
        SCO_LOG(Component, DEBUG) << "Unit price from scale: " << unitPrice << ", is not the expected: " << expected;
        return;
    }
    if (m_certScaleController)
    {
        m_certScaleController->setCertWeightAndPrice(weight, sellingPrice);
    }
    m_certWeightRequested = false;
    SCO_LOG(Component, DEBUG) << "Cert Weight: " << weight << ", Price: " << sellingPrice;
}

// A CS/KW request stores the random number and schedules SEND_CS_KW. Otherwise the reply is read
// as a CS/KW result, and a failed check is only logged.
void CertScaleFlintabDialog06::handleCsKw(const std::string& answer)
{
    int randomNumber = 0;
    if (RequestForCSKWParser(answer, randomNumber))
    {
        m_randomNumber = randomNumber;
        m_nextScaleState = SEND_CS_KW;
        return;
    }
    bool passed = false;
    if (!CSKWStatusParser(answer, passed))
    {
        SCO_LOG(Component, ERROR) << "Error parsing Request for CS KW";
    }
    else if (!passed)
    {
        SCO_LOG(Component, ERROR) << "CS KW Check failed";
    }
}

void CertScaleFlintabDialog06::handleStatus(const std::string& answer)
{
    int status = 0;
    if (!statusInfoParser(answer, status))
    {
        SCO_LOG(Component, ERROR) << "Error parsing Status";
        return;
    }
    // Status 0 moves on to weighing once article data was acknowledged, or to sending article data
    // if a certified weight was requested; otherwise status polling continues. Codes 20, 21, 30,
    // 31 and 32 clear the acknowledgement, so the next weighing sends the unit price again.
    switch (status)
    {
    case 0:
        if (m_articleDataAcknowledged)
        {
            m_nextScaleState = REQ_WGT_RESULT;
            SCO_LOG(Component, DEBUG) << "Next State: REQ_WGT_RESULT";
        }
        else if (m_certWeightRequested)
        {
            m_nextScaleState = WGT_PRICE_INFO_STATE;
            SCO_LOG(Component, DEBUG) << "Next State: WGT_PRICE_INFO_STATE";
        }
        break;
    // Motion reports the scale as empty and waits afterMotionMs before the next status request.
    case 20:
        reportEmpty();
        m_articleDataAcknowledged = false;
        m_cycleDelayMs = m_timing.afterMotionMs;
        m_nextScaleState = REQ_STATUS;
        break;
    case 21:
        m_articleDataAcknowledged = false;
        break;
    case 30:
        if (m_certScaleController && m_certScaleController->getCertWeight() != 0)
        {
            SCO_LOG(Component, DEBUG) << "Cert Weight: " << 0 << ", Price: " << 0;
        }
        reportEmpty();
        m_articleDataAcknowledged = false;
        break;
    case 31:
    case 32:
        reportEmpty();
        m_articleDataAcknowledged = false;
        m_cycleDelayMs = m_timing.afterUnderOverloadMs;
        SCO_LOG(Component, DEBUG) << "Scale is reporting " << (status == 31 ? "underload" : "overload")
                                  << ", reporting as empty";
        break;
    default:
        break;
    }
}

} // namespace sco
} // namespace zarn
