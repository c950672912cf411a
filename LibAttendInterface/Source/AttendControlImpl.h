#pragma once

#include "LibAttendInterface/Source/AttendControlInterface.h"

namespace zarn {
namespace sco {
namespace attend {

// The attendant link's control interface. With no connection to the server
// yet, every event is dropped; the bool operations answer true all the same,
// as they do whenever the server is not connected.
class AttendControlImpl : public AttendControlInterface
{
public:
    ~AttendControlImpl() override;

    bool setAddress(const std::string& address, unsigned short port, unsigned int numberOfPorts) override;
    bool signOn() override;
    bool signOff() override;
    bool help() override;
    bool helpEnd() override;
    bool ageAccepted() override;
    bool removeArticle(const std::string& barcode) override;
    bool validArticle(const std::string& barcode, bool weightSuppression, int weight, const std::string& articleName,
                      const std::string& weightTolerance, bool age, bool bypass, unsigned count, bool lowWeight,
                      bool accept, unsigned ageLevel, bool attention,
                      const std::vector<WeightRangeMinMax>& weightRanges) override;
    bool resumeAttend() override;
    void startSession(const std::string& receiptId) override;
    void paySession() override;
    void abortPaySession() override;
    void endSession(PayMethodType payMethod) override;
    void cashierEnter() override;
    void cashierEnd() override;
    bool attendantWeightAccepted() override;
    void abortAttend() override;
    void posStatus(const std::string& statusId, PosStatusType status, const std::string& statusDetails) override;
};

} // namespace attend
} // namespace sco
} // namespace zarn
