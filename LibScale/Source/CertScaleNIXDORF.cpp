/*
 * Speaks the NIXDORF protocol to a certified scale: requestWeight sends "W" followed by ETX, and
 * each reply goes as raw bytes to NIXDORFParser. The parser reads fixed byte positions. It needs
 * more than 22 bytes, checks the flags at bytes 11 and 16, requires a comma at byte 5, and then
 * decodes the digit field from byte 2 with decodeDigitField. A flagged reply only tells the
 * controller that the scale answered; a decoded one is reported as the weight.
 */
#include "LibScale/Source/CertScaleNIXDORF.h"

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/CertScaleController.h"
#include "LibScale/Source/CertScaleWeightText.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "CertScaleNIXDORF";
const char ETX = 0x03;
} // namespace

CertScaleNIXDORF::CertScaleNIXDORF(CertScaleController* controller) : CertScaleBase(controller)
{
    SCO_LOG(Component, DEBUG) << "Constructor";
    // In the Boost enum order these are 9600 baud, 8 data bits, no flow control, odd parity and
    // one stop bit; ETX is the delimiter.
    m_serialPortSettings = ComSettings(9600, 8, 0, 1, 0);
    m_delimiter = std::string(1, ETX);
}

CertScaleNIXDORF::~CertScaleNIXDORF()
{
    releaseOnDestruction(Component);
}

const std::string& CertScaleNIXDORF::getName()
{
    static const std::string name("NIXDORF");
    return name;
}

bool CertScaleNIXDORF::requestWeight()
{
    if (getDebugLogs())
    {
        SCO_LOG(Component, DEBUG) << "Write: W\\x03" << " (" << std::hex << 3 << 0 << ") ";
    }
    if (send(std::string("W") + ETX))
    {
        return true;
    }
    SCO_LOG(Component, TRACE) << "m_serialPort is NULL, asyncSend() won't be called";
    return false;
}

void CertScaleNIXDORF::handleIncomingMessage(const std::vector<unsigned char>& reply)
{
    NIXDORFParser(reply);
}

bool CertScaleNIXDORF::NIXDORFParser(const std::vector<unsigned char>& reply)
{
    const bool debug = getDebugLogs();
    if (debug)
    {
        // Every byte is traced before the length check, so short replies still show in debug logs.
        for (unsigned char byte : reply)
        {
            SCO_LOG(Component, DEBUG) << "Buffer: " << certScaleText::byteTrace(byte);
        }
    }
    // Positions up to 16 are read below, so a reply of 22 bytes or fewer is dropped unread.
    if (reply.size() <= 22)
    {
        if (debug)
        {
            SCO_LOG(Component, DEBUG) << "Data size is too small, data.size()=" << reply.size();
        }
        return false;
    }
    std::string status;
    if (reply[11] == '1')
    {
        status += " Weight is unstable.";
    }
    if (reply[16] == '1')
    {
        status += " Weight is over range.";
    }
    // Either flag, or both, makes this a status answer with no weight.
    if (!status.empty())
    {
        SCO_LOG(Component, DEBUG) << "Scale status is not okay:" << status;
        // A status answer: the scale is there.
        if (m_certScaleController)
        {
            m_certScaleController->noteAnswer();
        }
        return false;
    }
    if (debug)
    {
        SCO_LOG(Component, DEBUG) << "Decimal" << static_cast<int>(reply[5]) << ", "
                                  << logText(std::string(1, static_cast<char>(reply[5])));
    }
    if (reply[5] != ',')
    {
        if (debug)
        {
            SCO_LOG(Component, DEBUG) << "Wrong format on weight!";
        }
        return false;
    }
    int weight = 0;
    // The field starts at byte 2 and runs over digits, blanks and commas, and the comma is
    // dropped: the bytes "001,250" give 1250.
    if (!certScaleText::decodeDigitField(reply, 2, ',', Component, debug, weight))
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
