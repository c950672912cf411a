#pragma once

#include <cstdint>
#include <string>

namespace zarn {
namespace sco {

// The attendant's remote decisions, reported by the attendant link on its
// receiving thread.
class AttendObserverInterface
{
public:
    // How the attendant verified the customer's age.
    enum VerificationType : int32_t
    {
        ID = 0,
        KNOWN = 1,
        APPEARANCE = 2,
        OTHER = 3
    };

    virtual ~AttendObserverInterface() {}

    virtual void remoteAcceptedAge(const std::string& operatorId, int ageLevel, VerificationType type) = 0;
    // false makes the attendant link answer the server with a nak.
    virtual bool remoteAcceptWeight(const std::string& operatorId, const std::string& barcode,
                                    const std::string& acceptedText) = 0;
    virtual void remoteResume(const std::string& operatorId) = 0;
};

} // namespace sco
} // namespace zarn
