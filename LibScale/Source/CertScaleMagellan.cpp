/*
 * Speaks the Magellan poll protocol to a certified scale: requestWeight sends "W", and
 * handleIncomingMessage cuts each reply at its first CR and passes any non-empty text to
 * magellanParser. The parser checks the STX lead byte and treats a three-byte "?" reply as a
 * status that only tells the controller the scale answered. Any other reply goes to
 * decodeStxWeight, and the grams it yields are reported.
 */
#include "LibScale/Source/CertScaleMagellan.h"

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibScale/Source/CertScaleController.h"
#include "LibScale/Source/CertScaleWeightText.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "CertScaleMagellan";
const char STX = 0x02;
const char CR = 0x0D;
} // namespace

CertScaleMagellan::CertScaleMagellan(CertScaleController* controller) : CertScaleBase(controller)
{
    SCO_LOG(Component, DEBUG) << "Constructor";
    // In the Boost enum order these are 9600 baud, 7 data bits, no flow control, even parity and
    // one stop bit; CR is the delimiter.
    m_serialPortSettings = ComSettings(9600, 7, 0, 2, 0);
    m_delimiter = std::string(1, CR);
}

CertScaleMagellan::~CertScaleMagellan()
{
    releaseOnDestruction(Component);
}

const std::string& CertScaleMagellan::getName()
{
    // A function-local static, so the returned reference stays valid after the call.
    static const std::string name("Magellan");
    return name;
}

bool CertScaleMagellan::requestWeight()
{
    if (getDebugLogs())
    {
        SCO_LOG(Component, DEBUG) << "Write: W" << " (" << std::hex << 0x57 << 0 << ")";
    }
    return send("W");
}

void CertScaleMagellan::handleIncomingMessage(const std::vector<unsigned char>& reply)
{
    const std::string message = certScaleText::textBeforeCr(reply);
    SCO_LOG(Component, TRACE) << "Message: " << logText(message);
    if (!message.empty())
    {
        magellanParser(message);
    }
}

void CertScaleMagellan::magellanParser(std::string message)
{
    // Callers pass only non-empty text, so message[0] exists.
    if (message[0] != STX)
    {
        SCO_LOG(Component, ERROR) << "Invalid data format. Syntax byte missing: " << logText(message);
        return;
    }
    if (message.size() == 3 && message[1] == '?')
    {
        SCO_LOG(Component, TRACE) << "Weight state error: Make sure the weight is evenly distributed on the scale";
        // A status answer: the scale is there.
        if (m_certScaleController)
        {
            m_certScaleController->noteAnswer();
        }
        return;
    }
    int grams = 0;
    // A decode failure has already been logged by decodeStxWeight, and nothing is reported then.
    if (certScaleText::decodeStxWeight(message, Component, getDebugLogs(), grams) && m_certScaleController)
    {
        m_certScaleController->setCertWeight(grams);
    }
}

} // namespace sco
} // namespace zarn
