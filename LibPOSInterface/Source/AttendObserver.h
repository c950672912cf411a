#pragma once

#include "LibAttendInterface/Source/AttendObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

class MessageProxy;

// The POS link's observer of the attendant's remote decisions, on the
// attendant link's thread.
class AttendObserver : public AttendObserverInterface
{
public:
    explicit AttendObserver(MessageProxy& proxy) : m_proxy(proxy) {}
    ~AttendObserver() override;

    void remoteAcceptedAge(const std::string& operatorId, int ageLevel, VerificationType type) override;
    bool remoteAcceptWeight(const std::string& operatorId, const std::string& barcode,
                            const std::string& acceptedText) override;
    void remoteResume(const std::string& operatorId) override;

private:
    MessageProxy& m_proxy;
};

} // namespace pos
} // namespace sco
} // namespace zarn
