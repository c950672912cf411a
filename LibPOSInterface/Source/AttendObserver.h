#pragma once

#include "LibAttendInterface/Source/AttendObserverInterface.h"

namespace zarn {
namespace sco {
namespace pos {

// The POS link's observer of the attendant's remote decisions. With no
// message proxy yet, nothing reaches the POS and a remote weight acceptance
// is refused.
class AttendObserver : public AttendObserverInterface
{
public:
    ~AttendObserver() override;

    void remoteAcceptedAge(const std::string& operatorId, int ageLevel, VerificationType type) override;
    bool remoteAcceptWeight(const std::string& operatorId, const std::string& barcode,
                            const std::string& acceptedText) override;
    void remoteResume(const std::string& operatorId) override;
};

} // namespace pos
} // namespace sco
} // namespace zarn
