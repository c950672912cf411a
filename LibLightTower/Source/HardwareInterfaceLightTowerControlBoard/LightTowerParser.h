#pragma once

#include <deque>
#include <vector>

#include <boost/function.hpp>

namespace zarn {
namespace sco {

// Splits the tower board's bytes into two-byte messages and reports the
// first byte of each; a held button is reported once per press.
class LightTowerParser
{
public:
    typedef int CommandType;
    typedef boost::function<void(CommandType)> ReportFunction;

    virtual ~LightTowerParser() {}

    void setReportFunction(const ReportFunction& report) { m_report = report; }
    void add(const std::vector<unsigned char>& bytes, const unsigned int& count);
    // 1: fewer than two bytes buffered; 0: one message handled.
    int parse();

private:
    unsigned handleCommand();
    void report(CommandType command);

    std::deque<unsigned char> m_buffer;
    ReportFunction m_report;
    bool m_btn1State = false;
    bool m_btn2State = false;
};

} // namespace sco
} // namespace zarn
