#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zarn {
namespace sco {

// Turns the lines a control-scale board sends into reports: weights in grams,
// the start and end of an overload and the automatic-weighing status. Not
// synchronised: the owner adds and parses on one thread.
class ScaleParser
{
public:
    typedef std::function<void(const std::string& scaleId, int weight)> ReportWeightFunction;
    typedef std::function<void(const std::string& scaleId, bool overloaded)> ReportOverloadFunction;
    typedef std::function<void(int status)> ReportAutomaticWeighingStatusFunction;

    // Bytes kept while no line can be taken; a board that sends no line end
    // cannot make the buffer grow past this.
    static constexpr std::size_t MaxBufferSize = 4096;

    ScaleParser();
    virtual ~ScaleParser();

    void setId(std::string id);
    void setReportWeightFunction(const ReportWeightFunction& callback);
    void setReportOverloadFunction(const ReportOverloadFunction& callback);
    void setReportAutomaticWeighingStatusFunction(const ReportAutomaticWeighingStatusFunction& callback);

    // Appends the first count bytes of the read buffer.
    void add(const std::vector<unsigned char>& data, const unsigned int& count);
    // Handles at most the first line: 1 when the caller should stop calling, 0 to call again.
    int parse();

    std::size_t bufferedBytes() const { return m_buffer.size(); }

private:
    void dropFirstLine(std::size_t lineFeed);

    std::string m_id;
    std::vector<unsigned char> m_buffer;
    ReportWeightFunction m_reportWeight;
    ReportOverloadFunction m_reportOverload;
    ReportAutomaticWeighingStatusFunction m_reportStatus;
    bool m_overload;
};

} // namespace sco
} // namespace zarn
