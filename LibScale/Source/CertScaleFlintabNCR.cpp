/*
 * Speaks the NCR protocol to a certified scale: requestWeight writes "W" and CR, and each reply
 * reaches flintabNCRParser through handleIncomingMessage. The parser reads the reply from its end,
 * with three status characters and a decimal point at fixed distances back from the last byte. It
 * then either notes a pending weight as an answer or decodes the weight field and hands it to the
 * controller.
 */
#include "LibScale/Source/CertScaleFlintabNCR.h"

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/CertScaleController.h"
#include "LibScale/Source/CertScaleWeightText.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "CertScaleFlintabNCR";
} // namespace

CertScaleFlintabNCR::CertScaleFlintabNCR(CertScaleController* controller) : CertScaleBase(controller)
{
    SCO_LOG(Component, DEBUG) << "Constructor";
    // Replies are delimited by a single CR byte.
    m_serialPortSettings = ComSettings(9600, 8, 0, 1, 0);
    m_delimiter = std::string(1, '\x0D');
}

CertScaleFlintabNCR::~CertScaleFlintabNCR()
{
    releaseOnDestruction(Component);
}

const std::string& CertScaleFlintabNCR::getName()
{
    static const std::string name("Flintab NCR");
    return name;
}

bool CertScaleFlintabNCR::requestWeight()
{
    if (m_debugLogs)
    {
        SCO_LOG(Component, DEBUG) << "Write: W\\r (57 d)";
    }
    if (send(std::string("W\x0D")))
    {
        return true;
    }
    SCO_LOG(Component, TRACE) << "m_serialPort is NULL, asyncSend() won't be called";
    return false;
}

void CertScaleFlintabNCR::handleIncomingMessage(const std::vector<unsigned char>& reply)
{
    flintabNCRParser(reply);
}

bool CertScaleFlintabNCR::flintabNCRParser(const std::vector<unsigned char>& reply)
{
    const bool debug = m_debugLogs;
    const std::size_t n = reply.size();
    // At least 17 bytes are needed so that every index counted back from the end, the farthest
    // being n - 14, stays inside the reply.
    if (n <= 16)
    {
        if (debug)
        {
            SCO_LOG(Component, DEBUG) << "Data size is too small! Need 17 bytes";
        }
        return false;
    }
    // Positions count from the end: in a 17-byte reply the statuses sit at 13, 14 and 15, the
    // decimal point at 3, and the last byte follows the statuses.
    const unsigned char status1 = reply[n - 4];
    const unsigned char status2 = reply[n - 3];
    const unsigned char status3 = reply[n - 2];
    if (debug)
    {
        for (unsigned char byte : reply)
        {
            SCO_LOG(Component, DEBUG) << "Buffer: " << certScaleText::byteTrace(byte);
        }
        SCO_LOG(Component, DEBUG) << "Status 1 " << certScaleText::byteTrace(status1);
        SCO_LOG(Component, DEBUG) << "Status 2 " << certScaleText::byteTrace(status2);
        SCO_LOG(Component, DEBUG) << "Status 3 " << certScaleText::byteTrace(status3);
    }
    // Only status1 from '0' to '3', with status2 and status3 both '0', is accepted; any other
    // combination rejects the reply without telling the controller.
    if (status1 < '0' || status1 > '3' || status2 != '0' || status3 != '0')
    {
        if (debug)
        {
            SCO_LOG(Component, DEBUG) << "Status bits are not okay";
        }
        return false;
    }
    const unsigned char point = reply[n - 14];
    if (debug)
    {
        SCO_LOG(Component, DEBUG) << "Decimal" << static_cast<int>(point) << ", "
                                  << logText(std::string(1, static_cast<char>(point)));
    }
    if (point != '.')
    {
        if (debug)
        {
            SCO_LOG(Component, DEBUG) << "Wrong format on weight!";
        }
        return false;
    }
    // Status1 '1' or '3' counts as an answer without a weight, while '0' or '2' go on to decode
    // the weight.
    if (status1 == '1' || status1 == '3')
    {
        if (debug)
        {
            SCO_LOG(Component, DEBUG) << "Weight is pending";
        }
        // The scale answers: a pending weight is no missed response.
        if (m_certScaleController)
        {
            m_certScaleController->noteAnswer();
        }
        return true;
    }
    int weight = 0;
    // When the field cannot be decoded, nothing reaches the controller and the reply is rejected.
    if (!certScaleText::decodeDigitField(reply, 3, '.', Component, debug, weight))
    {
        return false;
    }
    if (m_certScaleController)
    {
        m_certScaleController->setCertWeight(weight);
    }
    return true;
}

} // namespace sco
} // namespace zarn
