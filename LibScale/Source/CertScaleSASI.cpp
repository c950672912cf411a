/*
 * Speaks the SASI poll protocol to a certified scale: requestWeight sends "W", and
 * handleIncomingMessage cuts each reply at its first CR and passes any non-empty text to
 * SASIParser. The parser checks the STX lead byte and reads a three-byte "?" reply as a status
 * byte. Any other reply goes to decodeStxWeight, and the grams it yields are reported.
 */
#include "LibScale/Source/CertScaleSASI.h"

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/CertScaleController.h"
#include "LibScale/Source/CertScaleWeightText.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "CertScaleSASI";
const char STX = 0x02;
const char CR = 0x0D;
const unsigned char ZeroBit = 0x10;
} // namespace

CertScaleSASI::CertScaleSASI(CertScaleController* controller) : CertScaleBase(controller)
{
    // In the Boost enum order these are 9600 baud, 7 data bits, no flow control, even parity and
    // one stop bit; CR is the delimiter.
    m_serialPortSettings = ComSettings(9600, 7, 0, 2, 0);
    m_delimiter = std::string(1, CR);
}

CertScaleSASI::~CertScaleSASI()
{
    releaseOnDestruction(Component);
}

const std::string& CertScaleSASI::getName()
{
    static const std::string name("SASI");
    return name;
}

bool CertScaleSASI::requestWeight()
{
    if (getDebugLogs())
    {
        SCO_LOG(Component, DEBUG) << "Write: W" << " (" << std::hex << 0x57 << 0 << ")";
    }
    return send("W");
}

void CertScaleSASI::handleIncomingMessage(const std::vector<unsigned char>& reply)
{
    const std::string message = certScaleText::textBeforeCr(reply);
    if (!message.empty())
    {
        SASIParser(message);
    }
}

void CertScaleSASI::SASIParser(std::string message)
{
    // Callers pass only non-empty text, so message[0] exists.
    if (message[0] != STX)
    {
        SCO_LOG(Component, ERROR) << "Invalid data format. Syntax byte missing: " << logText(message);
        return;
    }
    if (message.size() == 3 && message[1] == '?')
    {
        // With ZeroBit set in the status byte, a weight of 0 g is reported instead of a status
        // answer.
        if (static_cast<unsigned char>(message[2]) & ZeroBit)
        {
            if (m_certScaleController)
            {
                m_certScaleController->setCertWeight(0);
            }
            return;
        }
        // Any other status byte counts as an answer but reports no weight.
        SCO_LOG(Component, ERROR) << "Unstable weight: " << logText(message);
        // A status answer: the scale is there.
        if (m_certScaleController)
        {
            m_certScaleController->noteAnswer();
        }
        return;
    }
    int grams = 0;
    if (certScaleText::decodeStxWeight(message, Component, getDebugLogs(), grams) && m_certScaleController)
    {
        m_certScaleController->setCertWeight(grams);
    }
}

} // namespace sco
} // namespace zarn
