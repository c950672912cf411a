#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {

// Requests of the POS link to the attendant link, each telling the attendant
// server of an event.
class AttendControlInterface
{
public:
    // How the customer paid; NONE when the POS's end of session names no method.
    enum PayMethodType : int32_t
    {
        NONE = 0,
        CARD = 1,
        CASH = 2,
        STORE = 3,
        CANCEL = 4
    };

    enum PosStatusType : int32_t
    {
        OK = 0,
        WARN = 1,
        CRITICAL = 2
    };

    virtual ~AttendControlInterface() {}

    virtual bool setAddress(const std::string& address, unsigned short port, unsigned int numberOfPorts) = 0;
    virtual bool signOn() = 0;
    virtual bool signOff() = 0;
    virtual bool help() = 0;
    virtual bool helpEnd() = 0;
    virtual bool ageAccepted() = 0;
    virtual bool removeArticle(const std::string& barcode) = 0;
    virtual bool validArticle(const std::string& barcode, bool weightSuppression, int weight,
                              const std::string& articleName, const std::string& weightTolerance, bool age,
                              bool bypass, unsigned count, bool lowWeight, bool accept, unsigned ageLevel,
                              bool attention, const std::vector<WeightRangeMinMax>& weightRanges) = 0;
    virtual bool resumeAttend() = 0;
    virtual void startSession(const std::string& receiptId) = 0;
    virtual void paySession() = 0;
    virtual void abortPaySession() = 0;
    virtual void endSession(PayMethodType payMethod) = 0;
    virtual void cashierEnter() = 0;
    virtual void cashierEnd() = 0;
    virtual bool attendantWeightAccepted() = 0;
    virtual void abortAttend() = 0;
    virtual void posStatus(const std::string& statusId, PosStatusType status, const std::string& statusDetails) = 0;
};

} // namespace sco
} // namespace zarn
