#pragma once

// Records the attendant's remote decisions the link passes on (no test
// framework needed: the links' fuzz target uses it too).

#include <mutex>
#include <string>
#include <vector>

#include "LibAttendInterface/Source/AttendObserverInterface.h"

namespace zarn {
namespace sco {
namespace attendtest {

// Records the attendant's decisions as text; remoteAcceptWeight answers `accept`.
class RecordingAttendObserver : public AttendObserverInterface
{
public:
    explicit RecordingAttendObserver(const std::string& name = "", bool accept = true)
        : m_name(name), m_accept(accept)
    {
    }
    void remoteAcceptedAge(const std::string& operatorId, int ageLevel, VerificationType type) override
    {
        add("age " + operatorId + " " + std::to_string(ageLevel) + " " + std::to_string(static_cast<int>(type)));
    }
    bool remoteAcceptWeight(const std::string& operatorId, const std::string& barcode,
                            const std::string& acceptedText) override
    {
        add("weight " + operatorId + " " + barcode + " " + acceptedText);
        return m_accept;
    }
    void remoteResume(const std::string& operatorId) override { add("resume " + operatorId); }

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(m_name + call);
    }
    std::string m_name;
    bool m_accept;
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

} // namespace attendtest
} // namespace sco
} // namespace zarn
