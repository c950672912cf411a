/*
 * Polls a certified scale with a single ENQ byte and reads its answer, which the installed
 * end-of-reply matcher cuts at the first NAK or RS. IBMParser sorts each framed reply by length. A
 * single byte is an answer without a weight, six bytes carry a five-character weight that goes to
 * the controller, and any other size is only logged.
 */
#include "LibScale/Source/CertScaleIBM.h"

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/CertScaleController.h"
#include "LibScale/Source/CertScaleWeightText.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "CertScaleIBM";
const unsigned char ENQ = 0x05;
const unsigned char NAK = 0x15;
const unsigned char RS = 0x1E;
} // namespace

CertScaleIBM::CertScaleIBM(CertScaleController* controller) : CertScaleBase(controller)
{
    m_serialPortSettings = ComSettings(9600, 8, 0, 1, 0);
    // The lambda is kept in a member so that m_matchCondition can point at it for as long as the
    // object lives.
    m_matchEndOfReply = [this](SerialPort::MatchIterator begin, SerialPort::MatchIterator end) {
        return matchEndOfReply(begin, end);
    };
    m_matchCondition = &m_matchEndOfReply;
}

CertScaleIBM::~CertScaleIBM()
{
    releaseOnDestruction(Component);
}

const std::string& CertScaleIBM::getName()
{
    static const std::string name("HUGIN with ENQ");
    return name;
}

std::pair<SerialPort::MatchIterator, bool> CertScaleIBM::matchEndOfReply(SerialPort::MatchIterator begin,
                                                                         SerialPort::MatchIterator end) const
{
    for (SerialPort::MatchIterator it = begin; it != end; ++it)
    {
        const unsigned char c = static_cast<unsigned char>(*it);
        if (c == NAK || c == RS)
        {
            // The iterator past the end byte is returned, so the NAK or RS belongs to the reply;
            // when neither is found, false with end reports that no complete reply is there yet.
            return std::make_pair(++it, true);
        }
    }
    return std::make_pair(end, false);
}

bool CertScaleIBM::requestWeight()
{
    if (m_debugLogs)
    {
        SCO_LOG(Component, DEBUG) << "Write: ENQ (" << static_cast<int>(ENQ) << ")";
    }
    return send(std::string(1, static_cast<char>(ENQ)));
}

void CertScaleIBM::handleIncomingMessage(const std::vector<unsigned char>& reply)
{
    IBMParser(reply);
}

void CertScaleIBM::IBMParser(const std::vector<unsigned char>& reply)
{
    if (m_debugLogs)
    {
        for (unsigned char byte : reply)
        {
            SCO_LOG(Component, DEBUG) << "Buffer: " << certScaleText::byteTrace(byte);
        }
    }
    const std::size_t n = reply.size();
    // A one-byte NAK or RS counts as an answer from the scale; any other single byte is logged and
    // otherwise ignored.
    if (n == 1)
    {
        if (reply[0] == NAK)
        {
            SCO_LOG(Component, DEBUG) << "Response from weight request is: NAK, weight might be zero or below zero";
        }
        else
        {
            SCO_LOG(Component, DEBUG) << "Response from weight request is: "
                                      << logText(std::string(1, static_cast<char>(reply[0])));
        }
        // A well-formed answer without a weight: the scale is there.
        if (m_certScaleController && (reply[0] == NAK || reply[0] == RS))
        {
            m_certScaleController->noteAnswer();
        }
        return;
    }
    if (n == 6)
    {
        int weight = 0;
        // Only the first five bytes are parsed and the sixth, the end byte, is left out; for
        // "01250" followed by RS the text "01250" is parsed.
        if (!certScaleText::streamInteger(std::string(reply.begin(), reply.begin() + 5), weight))
        {
            SCO_LOG(Component, ERROR) << "No weight in the reply: "
                                      << logText(std::string(reply.begin(), reply.begin() + 5));
            return;
        }
        if (m_certScaleController)
        {
            m_certScaleController->setCertWeight(weight);
        }
        return;
    }
    // Other sizes, such as a weight cut short by a NAK inside it, are neither reported nor counted
    // as answers.
    SCO_LOG(Component, DEBUG) << "Message has to be 1 or 6 bytes! Message size is: " << n << " bytes";
}

} // namespace sco
} // namespace zarn
