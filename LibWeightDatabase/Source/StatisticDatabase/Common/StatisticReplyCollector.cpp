/*
 * Collects the lines a station returns for one client request and reads them back as weights,
 * samples or a version. A factory fixes the reply kind, the word count each line must have and the
 * end marker. feed is then called once per received line until it returns COMPLETE or FAILED, and
 * only after that do weights, samples or version mean anything. List replies end on the marker
 * line, while a version reply has no marker and counts as whole as soon as a good line arrives.
 */
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticReplyCollector.h"

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticStationProtocol.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "StatisticWeightDatabaseClient";
}

StatisticReplyCollector::StatisticReplyCollector(const std::string& request, Kind kind, unsigned expectedWords,
                                                 const std::string& endMarker)
    : m_request(request)
    , m_kind(kind)
    , m_expectedWords(expectedWords)
    , m_endMarker(endMarker)
    , m_complete(endMarker.empty())
{
}

StatisticReplyCollector StatisticReplyCollector::forGet(const std::string& request)
{
    return StatisticReplyCollector(request, WEIGHTS, 2, StatisticStationProtocol::kEndOfData);
}

StatisticReplyCollector StatisticReplyCollector::forGetAll(const std::string& request)
{
    return StatisticReplyCollector(request, SAMPLES, 2, StatisticStationProtocol::kEndOfData);
}

StatisticReplyCollector StatisticReplyCollector::forGetVersion(const std::string& request)
{
    return StatisticReplyCollector(request, VERSION, 1, "");
}

bool StatisticReplyCollector::wellFormed(const Words& words) const
{
    // Zero would mean any count, but every factory here sets one, so the indexing of words[0] and
    // words[1] below stays in range.
    if (m_expectedWords != 0 && words.size() != m_expectedWords)
    {
        return false;
    }
    int32_t number = 0;
    float version = 0.0F;
    switch (m_kind)
    {
    case WEIGHTS:
        return StatisticStationProtocol::parseWeight(words[0], number) &&
               StatisticStationProtocol::parseWeight(words[1], number);
    case SAMPLES:
        return !words[0].empty() && StatisticStationProtocol::parseWeight(words[1], number);
    case VERSION:
        return StatisticStationProtocol::parseVersion(words[0], version);
    }
    return false;
}

StatisticReplyCollector::Outcome StatisticReplyCollector::feed(const Words& words)
{
    // Only the last word is compared, so the marker completes the list even after other words. It
    // is checked before wellFormed because a one-word marker line would fail the two-word rule.
    if (!m_endMarker.empty() && !words.empty() && words.back() == m_endMarker)
    {
        m_complete = true;
        return COMPLETE;
    }
    if (words.empty() || !wellFormed(words))
    {
        SCO_LOG(kComponent, WARNING) << "Unexpected size=" << words.size() << " in response ("
                                     << (words.empty() ? std::string() : peerLogText(words[0])) << " ..)"
                                     << " Msg: " << m_request;
        // Without a marker there is nothing further to wait for, so a bad line ends the exchange.
        if (m_endMarker.empty())
        {
            return FAILED;
        }
        SCO_LOG(kComponent, WARNING) << "Num of valid messages received=" << m_replies.size();
        return CONTINUE;
    }
    m_replies.push_back(words);
    // For a version reply m_complete is already true, so the first good line completes it.
    return m_complete ? COMPLETE : CONTINUE;
}

std::vector<WeightDeviationType> StatisticReplyCollector::weights() const
{
    std::vector<WeightDeviationType> result;
    if (m_kind != WEIGHTS)
    {
        return result;
    }
    for (const Words& words : m_replies)
    {
        WeightDeviationType entry;
        // Parse results are not checked again, because feed kept only lines whose number words
        // parsed.
        StatisticStationProtocol::parseWeight(words[0], entry.weight);
        StatisticStationProtocol::parseWeight(words[1], entry.deviation);
        result.push_back(entry);
    }
    return result;
}

StatisticWeightList StatisticReplyCollector::samples() const
{
    StatisticWeightList result;
    if (m_kind != SAMPLES)
    {
        return result;
    }
    for (const Words& words : m_replies)
    {
        int32_t weight = 0;
        StatisticStationProtocol::parseWeight(words[1], weight);
        result[words[0]].push_back(weight);
    }
    return result;
}

bool StatisticReplyCollector::version(float& version) const
{
    return m_kind == VERSION && m_replies.size() == 1 &&
           StatisticStationProtocol::parseVersion(m_replies[0][0], version);
}

} // namespace sco
} // namespace zarn
