#pragma once

#include <string>

namespace zarn {
namespace sco {

class StatisticRequestTarget;

// The master's handling of one received request line: splits it, checks
// command and word count, calls the target and gives the reply bytes (every
// line with its "\r\n"; empty when nothing is to be sent). Logs as the server.
class StatisticRequestDispatcher
{
public:
    // version: STORAGE/SERVER_MESSAGE_VERSION, sent for "getversion".
    StatisticRequestDispatcher(StatisticRequestTarget& target, double version);

    std::string dispatch(const std::string& line, const std::string& connectionId);

    void setVersion(double version) { m_version = version; }

private:
    bool readWeight(const std::string& word, const std::string& line, const std::string& connectionId, int& weight);

    StatisticRequestTarget& m_target;
    double m_version;
};

} // namespace sco
} // namespace zarn
