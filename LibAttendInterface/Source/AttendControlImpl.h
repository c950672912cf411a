#pragma once

#include "LibAttendInterface/Source/AttendControlInterface.h"

namespace zarn {
namespace sco {
namespace attend {

class AttendMessageProxy;

// The attendant link's control interface, called by the POS link. The bool
// operations answer true whatever happens: a message the link cannot send
// (no server connected) is dropped there.
class AttendControlImpl : public AttendControlInterface
{
public:
    explicit AttendControlImpl(AttendMessageProxy& proxy);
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

private:
    AttendMessageProxy& m_proxy;
};

} // namespace attend
} // namespace sco
} // namespace zarn
