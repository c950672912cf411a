#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "LibScale/Source/CertScaleBase.h"

namespace zarn {
namespace sco {

// The ICL/OMRON protocol: ENQ, ACK, DC1 (and ENQ again when configured so),
// a nine-byte data reply whose weight is echoed back, and the scale's verdict
// on the echo. Each poll starts the exchange again.
class CertScaleICLOMRON : public CertScaleBase
{
public:
    enum State
    {
        ICL_SEND_ENQ = 0,
        ICL_WAIT_ENQ_ANSWER = 1,
        ICL_WAIT_DATA = 2,
        ICL_WAIT_DATA_AFTER_ENQ = 3,
        ICL_WAIT_ECHO_CHECK = 4,
        ICL_IDLE = 5
    };

    CertScaleICLOMRON(CertScaleController* controller, bool enqAfterDc1);
    ~CertScaleICLOMRON() override;

    bool requestWeight() override;
    void handleIncomingMessage(const std::vector<unsigned char>& reply) override;
    const std::string& getName() override;

    std::pair<SerialPort::MatchIterator, bool> matchEndOfReply(SerialPort::MatchIterator begin,
                                                               SerialPort::MatchIterator end) const;
    bool sendCommand(std::string command);
    int getState() const { return m_state; }
    // For tests that feed replies without a line.
    void setState(State state) { m_state = state; }

private:
    // One step of the exchange on the last reply; the caller holds m_mutex.
    void ICLStateMachine();
    bool ICLOMRONParser();

    std::mutex m_mutex;
    std::atomic<int> m_state;
    const bool m_enqAfterDc1;
    SerialPort::MatchCondition m_matchEndOfReply;
    std::vector<unsigned char> m_messageBuffer;
    int m_weight;
};

} // namespace sco
} // namespace zarn
