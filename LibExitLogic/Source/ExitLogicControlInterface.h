#pragma once

#include <string>

namespace zarn {
namespace sco {

// Commands of the flow logic to the exit belts.
class ExitLogicControlInterface
{
public:
    virtual ~ExitLogicControlInterface() {}

    virtual void run() = 0;
    virtual void stop() = 0;
    // Whether a pack belt can take the goods of a session with this receipt.
    virtual bool isOkToStartSession(const std::string& receiptId) = 0;
    virtual void startSession(const std::string& receiptId) = 0;
    virtual void endSession(bool flag) = 0;
    // True on an error of the flow, false on its automatic resume.
    virtual void setErrorFlag(bool error) = 0;
    // True when the divider arm was sent to the other bottom belt.
    virtual bool switchExitBelt() = 0;
};

} // namespace sco
} // namespace zarn
