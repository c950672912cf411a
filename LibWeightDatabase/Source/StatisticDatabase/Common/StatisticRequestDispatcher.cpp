/*
 * Turns one request line received by the master into the reply bytes to send back, calling the
 * request target for the data. dispatch splits and validates the line and handles each command. A
 * getall is either built whole by getAll or, when a cursor is passed, only armed, so the caller
 * pulls it page by page through getAllPage. The cursor carries the timestamp, the last barcode
 * sent and whether any lines have gone out. That lets a later page resume after that barcode and
 * lets a failure be told apart from an empty result.
 */
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestDispatcher.h"

#include <vector>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticRequestTarget.h"
#include "LibWeightDatabase/Source/StatisticDatabase/Common/StatisticStationProtocol.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "StatisticWeightDatabaseServer";
}

StatisticRequestDispatcher::StatisticRequestDispatcher(StatisticRequestTarget& target, double version,
                                                       int getAllPageRows, const std::atomic<bool>* abandon)
    : m_target(target), m_version(version), m_getAllPageRows(getAllPageRows), m_abandon(abandon)
{
}

StatisticRequestDispatcher::PageResult StatisticRequestDispatcher::getAllPage(GetAllCursor& cursor, std::string& lines)
{
    // Each page formatted after the store has been let go; the empty barcode
    // never comes. A store failing before any line leaves the end of data alone.
    lines.clear();
    // Checked at the start of each page, so an abandon set mid-list stops before the next store
    // read.
    if (m_abandon != nullptr && *m_abandon)
    {
        return PAGE_ABANDONED;
    }
    StatisticBulkList page;
    std::string last;
    if (!m_target.getArticleWeightsPage(cursor.timestamp, cursor.after, m_getAllPageRows, page, last))
    {
        // Once lines have gone out, an endofdata now would present a partial list as complete.
        if (cursor.started)
        {
            return PAGE_FAILED;
        }
        // Nothing has been sent yet, so the failure is answered like an empty list.
        lines = StatisticStationProtocol::endOfDataLine();
        return PAGE_LAST;
    }
    for (const auto& sample : page)
    {
        lines += StatisticStationProtocol::sampleLine(sample.first, sample.second);
    }
    cursor.rows += page.size();
    // Stays true once set; a page with no lines leaves it as it was.
    cursor.started = cursor.started || !lines.empty();
    // A key that does not move on would give the same page for ever.
    if (last.empty() || last <= cursor.after)
    {
        // With the base target, the first page holds every later barcode and moves after to the
        // greatest one. The second page is then empty with an empty last and ends here.
        SCO_LOG(kComponent, INFO) << "No more posts when reading row=" << cursor.rows;
        lines += StatisticStationProtocol::endOfDataLine();
        return PAGE_LAST;
    }
    // Swap rather than copy, since last is not used again.
    cursor.after.swap(last);
    return PAGE_MORE;
}

std::string StatisticRequestDispatcher::getAll(const std::string& timestamp)
{
    GetAllCursor cursor;
    cursor.timestamp = timestamp;
    std::string reply;
    for (;;)
    {
        std::string lines;
        switch (getAllPage(cursor, lines))
        {
        case PAGE_MORE:
            reply += lines;
            break;
        case PAGE_LAST:
            return reply + lines;
        case PAGE_FAILED:
            // Lines from earlier pages already in reply are dropped, so only the end marker goes
            // out.
            return StatisticStationProtocol::endOfDataLine();
        case PAGE_ABANDONED:
            return std::string();
        }
    }
}

bool StatisticRequestDispatcher::readWeight(const std::string& word, const std::string& line,
                                            const std::string& connectionId, int& weight)
{
    int32_t value = 0;
    if (!StatisticStationProtocol::parseWeight(word, value))
    {
        SCO_LOG(kComponent, WARNING) << "Received invalid weight in message (" << peerLogText(line)
                                     << ") from connection with UUID: " << connectionId;
        return false;
    }
    weight = value;
    return true;
}

std::string StatisticRequestDispatcher::dispatch(const std::string& received, const std::string& connectionId,
                                             GetAllCursor* paged)
{
    const std::string line = StatisticStationProtocol::trim(received);
    // splitWords always gives at least one word, so words[0] below exists even for an empty line.
    const std::vector<std::string> words = StatisticStationProtocol::splitWords(line);
    {
        Logger log;
        std::ostream& out = log.add(kComponent, __FILE__, __LINE__, SCO_REVISION, Logger::DEBUG, Logger::MAIN_LOG);
        out << "Command: " << peerLogText(words[0]) << ", parameters: ";
        for (size_t i = 1; i < words.size(); ++i)
        {
            out << "'" << peerLogText(words[i]) << "' ";
        }
    }
    const std::string& command = words[0];
    std::string reply;
    // Word counts are exact, and repeated separators make empty words: "get  123" splits into
    // three words and falls to the unknown branch.
    if (command == "get" && words.size() == 2)
    {
        SCO_LOG(kComponent, DEBUG) << "Get weight and deviation for barcode: " << peerLogText(words[1]);
        std::vector<WeightDeviationType> weights;
        // A failed lookup gives an empty reply, with no endofdata.
        if (m_target.get(words[1], weights))
        {
            for (const WeightDeviationType& weight : weights)
            {
                reply += StatisticStationProtocol::weightLine(weight.weight, weight.deviation);
            }
            reply += StatisticStationProtocol::endOfDataLine();
        }
    }
    else if (command == "update" && words.size() == 3)
    {
        int weight = 0;
        // An unreadable weight is logged and dropped; like remove, an update sends no reply either
        // way.
        if (readWeight(words[2], line, connectionId, weight))
        {
            SCO_LOG(kComponent, DEBUG) << "Update barcode: " << peerLogText(words[1]) << " using weight: " << weight;
            m_target.update(words[1], weight);
        }
    }
    else if (command == "updateoutofrange" && words.size() == 3)
    {
        int weight = 0;
        if (readWeight(words[2], line, connectionId, weight))
        {
            SCO_LOG(kComponent, DEBUG) << "Update barcode: " << peerLogText(words[1]) << " using out of range weight: " << weight;
            m_target.updateOutOfRange(words[1], weight);
        }
    }
    else if (command == "remove" && words.size() == 2)
    {
        m_target.remove(words[1]);
    }
    else if (command == "getversion")
    {
        SCO_LOG(kComponent, DEBUG) << "Request to get version: " << m_version;
        // Extra words after getversion are not checked.
        reply = StatisticStationProtocol::versionLine(m_version);
    }
    else if (command == "getall" && words.size() == 2)
    {
        SCO_LOG(kComponent, DEBUG) << "Get all samples added after timestamp: " << peerLogText(words[1]);
        // The cursor is reset before arming so nothing of an earlier getall carries over. dispatch
        // then returns an empty reply.
        if (paged != nullptr)
        {
            *paged = GetAllCursor();
            paged->active = true;
            paged->timestamp = words[1];
        }
        else
        {
            reply = getAll(words[1]);
        }
    }
    else
    {
        SCO_LOG(kComponent, WARNING) << "Received unknown message (" << peerLogText(line)
                                     << ") from connection with UUID: " << connectionId;
    }
    return reply;
}

} // namespace sco
} // namespace zarn
