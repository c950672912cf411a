#pragma once

#include <string>
#include <vector>

#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticWeightDatabaseTypes.h"
#include "LibWeightDatabase/Source/WeightDeviationType.h"

namespace zarn {
namespace sco {

// A client's view of the reply to one request, line by line: which lines
// belong to the answer, when it is complete and when it failed. A line with
// the wrong number of words, or with a word that should be a number and is
// not, is passed over (with a WARNING) while a list is awaited and fails a
// single-line reply. Only bytes here: no socket, no waiting.
class StatisticReplyCollector
{
public:
    enum Outcome
    {
        CONTINUE, // more lines are awaited
        COMPLETE, // the answer is whole
        FAILED    // the exchange is over without an answer
    };
    typedef std::vector<std::string> Words;

    static StatisticReplyCollector forGet(const std::string& request);
    static StatisticReplyCollector forGetAll(const std::string& request);
    static StatisticReplyCollector forGetVersion(const std::string& request);

    // One received line, already split into words.
    Outcome feed(const Words& words);
    // Without an end marker the answer is whole from the start: whatever
    // arrived by the first wake-up is it.
    bool isComplete() const { return m_complete; }
    const std::vector<Words>& replies() const { return m_replies; }

    // The collected lines read as weights, samples or the version.
    std::vector<WeightDeviationType> weights() const;
    StatisticWeightList samples() const;
    bool version(float& version) const;

private:
    enum Kind
    {
        WEIGHTS,
        SAMPLES,
        VERSION
    };
    StatisticReplyCollector(const std::string& request, Kind kind, unsigned expectedWords,
                            const std::string& endMarker);
    bool wellFormed(const Words& words) const;

    std::string m_request;
    Kind m_kind;
    unsigned m_expectedWords;
    std::string m_endMarker;
    bool m_complete;
    std::vector<Words> m_replies;
};

} // namespace sco
} // namespace zarn
