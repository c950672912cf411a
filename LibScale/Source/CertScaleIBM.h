#pragma once

#include <string>
#include <utility>
#include <vector>

#include "LibScale/Source/CertScaleBase.h"

namespace zarn {
namespace sco {

// The IBM protocol with ENQ polling: ENQ asks; the scale answers NAK (no
// weight) or five weight characters closed by RS.
class CertScaleIBM : public CertScaleBase
{
public:
    explicit CertScaleIBM(CertScaleController* controller);
    ~CertScaleIBM() override;

    bool requestWeight() override;
    void handleIncomingMessage(const std::vector<unsigned char>& reply) override;
    const std::string& getName() override;

    std::pair<SerialPort::MatchIterator, bool> matchEndOfReply(SerialPort::MatchIterator begin,
                                                               SerialPort::MatchIterator end) const;
    void IBMParser(const std::vector<unsigned char>& reply);

private:
    SerialPort::MatchCondition m_matchEndOfReply;
};

} // namespace sco
} // namespace zarn
