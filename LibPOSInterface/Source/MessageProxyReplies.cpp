/*
 * Builds and sends the proxy's replies to requests: weight, stored article weight ranges, system
 * info, firmware versions, photo sensor status, configuration values and article info flags. It
 * also handles the configuration write-backs. Each reply is an XmlMessage whose fields depend on
 * XmlMessage::getHighestAPIVersion(), and from 3.8 on the ref id is attached. Weight and
 * stored-weight replies share m_replyGateMutex and are rate-limited by timeGateOpen against their
 * own last-reply times. On system type "VN", getArticleInfo parks the barcode and ref id, and
 * articleInfoReceived later takes flow logic's answer and picks the matching ref id. Write-backs
 * are queued in a shared WriteBacks object and written on the io service, or all at once by
 * drainWriteBacks at stop.
 */
#include <chrono>
#include <memory>
#include <sstream>
#include <vector>

#include <boost/algorithm/string.hpp>

#include "LibArticleDatabase/Source/ArticleDatabaseControlInterface.h"
#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibPOSInterface/Source/IoController.h"
#include "LibPOSInterface/Source/MessageProxy.h"
#include "LibUtilities/Source/Barcode.h"
#include "LibUtilities/Source/IoService.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"

#define PROXY_LOG(level) SCO_LOG("MessageProxy", level)

namespace zarn {
namespace sco {
namespace pos {

namespace {

const char* const kDriverVersion = "6.3.28.0";

} // namespace

// Returns false and logs the refusal text with the elapsed time when the reply recorded in last is
// younger than m_replyInterval. It only reads last, so callers store the new time themselves after
// sending, while still holding m_replyGateMutex.
bool MessageProxy::timeGateOpen(std::chrono::steady_clock::time_point& last, const char* refusal)
{
    const auto now = m_clock();
    // A default-constructed time point means no reply was sent yet, so the first call always
    // passes. With an interval of 200 ms, a call 150 ms after the last reply is refused and one
    // 200 ms after passes.
    if (last != std::chrono::steady_clock::time_point() && now - last < m_replyInterval)
    {
        PROXY_LOG(INFO) << refusal << std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()
                        << " ms, must be " << m_replyInterval.count() << " ms.";
        return false;
    }
    return true;
}

// Sends the current m_weight as scale 1 and a fixed 0 for scale 2. Returns false without sending
// when the gate is closed.
bool MessageProxy::weight(const RefIdElement& refId)
{
    std::lock_guard<std::mutex> lock(m_replyGateMutex);
    if (!timeGateOpen(m_lastWeightReply, "Weight message blocked since time too short between calls, "))
    {
        return false;
    }
    XmlMessage message;
    message.setType(message.getWeightMessage());
    message.setParameter(std::string("weight_scale_1"), static_cast<int>(m_weight));
    message.setParameter(std::string("weight_scale_2"), 0);
    if (XmlMessage::getHighestAPIVersion() >= 3.8f)
    {
        message.setRefId(refId);
    }
    send(message);
    // Stamped after send, so the interval counts from the end of the previous reply.
    m_lastWeightReply = m_clock();
    return true;
}

// Answers with the calculated weight ranges for a barcode. From API 5.1 every range goes out as
// its own weight_range node. Older versions get one range per call as mean and deviation, and
// repeated requests for the same article step through the ranges in turn.
void MessageProxy::storedAricleWeight(const std::string& barcode, const RefIdElement& refId)
{
    std::lock_guard<std::mutex> gate(m_replyGateMutex);
    if (!timeGateOpen(m_lastStoredWeightReply,
                      "Stored Article Weight message blocked since time too short between calls, "))
    {
        return;
    }
    // Returns with no reply and no new timestamp when there is no weight database, just as when
    // the gate is closed.
    if (m_weightDatabaseControl == nullptr)
    {
        return;
    }
    // Weight-priced barcodes are keyed with the variable field masked, so the same article at
    // different prices shares one counter entry.
    const std::string key = Barcode::isWeightPriced(barcode, false) ? Barcode::maskVarField(barcode) : barcode;
    const float version = XmlMessage::getHighestAPIVersion();
    XmlMessage message;
    message.setType(message.getStoredArticleWeightMessage());
    message.setParameter(std::string("article_barcode"), barcode);
    if (version >= 3.8f)
    {
        message.setRefId(refId);
    }
    std::vector<WeightRangeMinMax> ranges;
    m_flowLogicControl->getCalculatedWeightRanges(barcode, ranges);
    if (version >= 5.1f)
    {
        for (const WeightRangeMinMax& range : ranges)
        {
            boost::property_tree::ptree& node = message.setNode("weight_range");
            message.setParameterAtNode("min", static_cast<int>(range.min), node);
            message.setParameterAtNode("max", static_cast<int>(range.max), node);
        }
    }
    else
    {
        int mean = 0;
        int deviation = 0;
        std::lock_guard<std::mutex> lock(m_storedWeightRequestMutex);
        if (ranges.empty())
        {
            // No ranges: the counter is reset and mean and deviation both go out as 0.
            m_currentStoredWeightRequestCounter.clear();
        }
        else
        {
            auto found = m_currentStoredWeightRequestCounter.find(key);
            if (found != m_currentStoredWeightRequestCounter.end())
            {
                // Cycles the index. With three ranges, successive requests for one key get 0, 1,
                // 2, 0.
                found->second = found->second + 1 < ranges.size() ? found->second + 1 : 0;
            }
            else
            {
                // A new key discards the counters of other articles, so the map holds at most one
                // entry and a return to an earlier article starts again at index 0.
                m_currentStoredWeightRequestCounter.clear();
                found = m_currentStoredWeightRequestCounter.emplace(key, 0u).first;
            }
            std::ostringstream wanted;
            for (const auto& entry : m_currentStoredWeightRequestCounter)
            {
                wanted << (wanted.tellp() > 0 ? ", " : "") << "barcode: " << peerLogText(entry.first)
                       << ", index: " << entry.second;
            }
            PROXY_LOG(TRACE) << "Wanted indexes: " << wanted.str();
            // The index is always below ranges.size() here: it is either a fresh 0 with non-empty
            // ranges or was wrapped against the current size.
            const WeightRangeMinMax& range = ranges.at(found->second);
            // Mean is the midpoint and deviation the half-width: min 400 and max 500 give
            // deviation 50 and mean 450.
            deviation = (range.max - range.min) / 2;
            mean = range.min + deviation;
        }
        PROXY_LOG(TRACE) << "Sending meanWeight: " << mean << " and deviation: " << deviation
                         << " for barcode: " << peerLogText(key);
        message.setParameter(std::string("mean_weight"), mean);
        message.setParameter(std::string("standard_deviation"), deviation);
    }
    send(message);
    m_lastStoredWeightReply = m_clock();
}

void MessageProxy::systemInfo(const RefIdElement& refId)
{
    const float version = XmlMessage::getHighestAPIVersion();
    XmlMessage message;
    message.setType(message.getSystemInfoMessage());
    message.setParameter(std::string("system_type"), m_systemType);
    std::string driver = kDriverVersion;
    if (version < 4.2f)
    {
        std::vector<std::string> parts;
        boost::algorithm::split(parts, driver, boost::algorithm::is_any_of("."));
        if (parts.size() >= 4)
        {
            driver = parts[0] + "." + parts[1] + "." + parts[3];
        }
    }
    message.setParameter(std::string("driver_version"), driver);
    std::string database = "LOCAL";
    // The reply says "MASTER" only when the system type is not "VELDRIN", a weight database is
    // attached and it reports OK. Otherwise it says "LOCAL".
    if (m_systemType != "VELDRIN" && m_weightDatabaseControl != nullptr && m_weightDatabaseControl->statusIsOK())
    {
        database = "MASTER";
    }
    message.setParameter(std::string("database"), database);
    if (version >= 3.8f)
    {
        message.setRefId(refId);
    }
    send(message);
}

void MessageProxy::firmwareVersions()
{
    XmlMessage message;
    message.setType(message.getFirmwareVersionsMessage());
    // One hw node per entry of getFirmwareVersions(), holding its name and firmware_version, in
    // that container's iteration order.
    for (const auto& entry : getFirmwareVersions())
    {
        boost::property_tree::ptree& node = message.setNode("hw");
        message.setParameterAtNode("name", entry.first, node);
        message.setParameterAtNode("firmware_version", entry.second, node);
    }
    send(message);
}

void MessageProxy::photoSensorsStatus()
{
    XmlMessage message;
    message.setType(message.getPhotoSensorsStatusMessage());
    message.setParameter(std::string("photo_sensors_status"), static_cast<int>(m_photoSensorsStatus));
    send(message);
}

// "Unknown Key" is the missing-value sentinel: it is sent as UNKNOWN_CONFIG, and the method then
// returns false.
bool MessageProxy::getConfig(const ConfigurationKey& key, bool readable)
{
    // When readable is false the configuration is not read at all, and the key is answered as
    // unknown.
    const std::string value =
        readable ? m_configuration->getValue(key, std::string("Unknown Key")) : std::string("Unknown Key");
    XmlMessage message;
    message.setType(message.getConfigMessage());
    message.setParameter(std::string("category"), key.getCategory());
    message.setParameter(std::string("name"), key.getName());
    message.setParameter(std::string("value"), value == "Unknown Key" ? std::string("UNKNOWN_CONFIG") : value);
    send(message);
    return value != "Unknown Key";
}

namespace {

// Builds the article info reply shared by the database path and the flow logic path. The four
// flags map to weight_suppression, low_weight, bypass and attention.
XmlMessage articleInfoMessage(const std::string& barcode, bool skipWeightCheck, bool lowWeight, bool bypass,
                              bool attendant)
{
    XmlMessage message;
    message.setType(message.getArticleInfoMessage());
    message.setParameter(std::string("article_barcode"), barcode);
    message.setParameter(std::string("weight_suppression"), skipWeightCheck);
    message.setParameter(std::string("low_weight"), lowWeight);
    message.setParameter(std::string("bypass"), bypass);
    message.setParameter(std::string("attention"), attendant);
    return message;
}

} // namespace

// Always returns true, whether the reply is deferred to flow logic or sent here at once.
bool MessageProxy::getArticleInfo(const std::string& barcode, const RefIdElement& refId)
{
    const std::string handled = getBarcodeWithHandledCheckDigit(barcode);
    // On "VN" the flags come from flow logic later, so the ref id is parked under the normalized
    // barcode for articleInfoReceived to find.
    if (m_systemType == "VN")
    {
        std::lock_guard<std::mutex> lock(m_articleInfoRefIdMutex);
        // The queue is capped. When kMaxPendingArticleInfo requests are waiting, the oldest is
        // dropped, and its answer can later go out without its ref id.
        if (m_articleInfoRefIds.size() >= kMaxPendingArticleInfo)
        {
            PROXY_LOG(WARNING) << "Oldest article info request dropped, " << kMaxPendingArticleInfo
                               << " are waiting: " << peerLogText(m_articleInfoRefIds.front().first);
            m_articleInfoRefIds.pop_front();
        }
        m_articleInfoRefIds.emplace_back(handled, refId);
        // Flow logic gets the raw barcode while the queue holds the normalized one. Matching in
        // articleInfoReceived relies on normalizing the answer's barcode the same way.
        m_flowLogicControl->getArticleInfo(barcode);
        return true;
    }
    XmlMessage message;
    ArticleDatabaseControlInterface* database = m_articleDatabaseControl;
    std::shared_ptr<const ArticleInfo> article;
    bool byPosId = false;
    if (database != nullptr)
    {
        // Looks up by barcode first and, failing that, by POS id. byPosId records which lookup
        // matched, because that decides the barcode in the reply.
        article = database->getArticleInfo(barcode);
        if (!article)
        {
            article = database->getArticleInfoFromPosId(barcode);
            byPosId = article != nullptr;
        }
    }
    if (article)
    {
        // The flags of the article held here, not of a second look-up that a
        // reload could answer differently.
        std::string replyBarcode;
        if (byPosId)
        {
            PROXY_LOG(INFO) << "Pos Id (" << peerLogText(article->getPosId()) << ") refers to an article with barcode ("
                            << peerLogText(article->getArticleInfo().barcode) << "). Use this articles flags";
            // An article found by POS id is answered with that POS id, so the POS gets back the
            // identifier it asked with.
            replyBarcode = article->getPosId();
        }
        else
        {
            replyBarcode = getBarcodeWithHandledCheckDigit(article->getArticleInfo().barcode);
        }
        message = articleInfoMessage(replyBarcode, article->haveFlag(ArticleInfo_t::SKIP_WEIGHT_CHECK),
                                     article->haveFlag(ArticleInfo_t::LOW_WEIGHT),
                                     article->haveFlag(ArticleInfo_t::BYPASS),
                                     article->haveFlag(ArticleInfo_t::ATTENDANT));
    }
    else
    {
        PROXY_LOG(INFO) << "Couldn't find article with barcode (" << peerLogText(barcode) << "), return false on flags";
        // An unknown article is answered with all flags false, under the normalized requested
        // barcode.
        message = articleInfoMessage(handled, false, false, false, false);
    }
    if (XmlMessage::getHighestAPIVersion() >= 3.8f)
    {
        message.setRefId(refId);
    }
    send(message);
    return true;
}

void MessageProxy::articleInfoReceived(const ArticleInfo_t& info)
{
    const std::string handled = getBarcodeWithHandledCheckDigit(info.barcode);
    auto has = [&info](ArticleInfo_t::FlagTypes flag) { return info.flags.count(flag) != 0; };
    XmlMessage message = articleInfoMessage(handled, has(ArticleInfo_t::SKIP_WEIGHT_CHECK),
                                            has(ArticleInfo_t::LOW_WEIGHT), has(ArticleInfo_t::BYPASS),
                                            has(ArticleInfo_t::ATTENDANT));
    std::lock_guard<std::mutex> lock(m_articleInfoRefIdMutex);
    // The oldest queued entry with the same normalized barcode gets its ref id attached and is
    // removed, so duplicate requests are answered in request order. With no match the reply goes
    // out without a ref id.
    for (auto it = m_articleInfoRefIds.begin(); it != m_articleInfoRefIds.end(); ++it)
    {
        if (it->first == handled)
        {
            message.setRefId(it->second);
            m_articleInfoRefIds.erase(it);
            break;
        }
    }
    send(message);
}

// Write-backs: they need only the configuration and the texts, never the
// proxy. stop() writes those still queued, so none outlives its
// configuration.
void MessageProxy::writeConfig(ConfigurationInterface* config,
                               const std::vector<std::pair<ConfigurationKey, std::string>>& values)
{
    // Each pair is written on its own, so one failure is logged and the rest are still tried. A
    // null config logs a failure for every value.
    for (const auto& value : values)
    {
        if (config == nullptr || !config->setValue(value.first, value.second, true))
        {
            PROXY_LOG(ERROR) << "Failed to write " << peerLogText(value.first.getCategory()) << "."
                             << peerLogText(value.first.getName()) << "=" << peerLogText(value.second)
                             << " to config database";
        }
    }
}

// Runs on the io service once per posted write-back and writes the queue head, so N posts write N
// entries in posting order.
void MessageProxy::WriteBacks::writeOldest()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (queued.empty())
    {
        return; // written by stop
    }
    // The head is copied and popped before writing. The write still runs under the mutex, so it
    // cannot interleave with writeQueuedWriteBacks.
    const std::pair<ConfigurationInterface*, Values> oldest = queued.front();
    queued.pop_front();
    writeConfig(oldest.first, oldest.second);
}

// Queues the values together with the current configuration pointer and posts the write, so the
// caller does not wait for the configuration store.
void MessageProxy::postWriteBack(std::vector<std::pair<ConfigurationKey, std::string>> values)
{
    // The lambda holds its own shared_ptr copy, so the queue stays alive for posted handlers that
    // run after the proxy is gone.
    const std::shared_ptr<WriteBacks> writeBacks = m_writeBacks;
    {
        std::lock_guard<std::mutex> lock(writeBacks->mutex);
        writeBacks->queued.emplace_back(m_configuration, std::move(values));
    }
    IoService::getInstance()->getIoService().post([writeBacks] { writeBacks->writeOldest(); });
}

// Used at stop: logs how many write-backs are pending, then writes them all synchronously on the
// calling thread.
void MessageProxy::drainWriteBacks()
{
    {
        std::lock_guard<std::mutex> lock(m_writeBacks->mutex);
        if (!m_writeBacks->queued.empty())
        {
            PROXY_LOG(DEBUG) << m_writeBacks->queued.size() << " configuration write-back(s) written at stop";
        }
    }
    writeQueuedWriteBacks();
}

void MessageProxy::writeQueuedWriteBacks()
{
    // The posted calls then find nothing left to write.
    std::lock_guard<std::mutex> lock(m_writeBacks->mutex);
    for (const auto& queued : m_writeBacks->queued)
    {
        writeConfig(queued.first, queued.second);
    }
    // Clearing leaves any later posted writeOldest calls an empty queue, so each value is written
    // once.
    m_writeBacks->queued.clear();
}

// Written at once on the caller's thread, bypassing the write-back queue.
void MessageProxy::writeConfigSerialPortZelkan(std::string scalePort)
{
    writeConfig(m_configuration, {{ConfigurationKey("SCALE", "1_COMPORT"), scalePort}});
}

void MessageProxy::writeConfigSerialPortsQuobel(std::string scalePort, std::string controlBoardPort,
                                                std::string lightCurtainPort)
{
    writeConfig(m_configuration, {{ConfigurationKey("SCALE", "1_COMPORT"), scalePort},
                 {ConfigurationKey("CONTROL_BOARD", "1_COMPORT"), controlBoardPort},
                 {ConfigurationKey("LIGHTCURTAIN", "1_COM_PORT"), lightCurtainPort}});
}

} // namespace pos
} // namespace sco
} // namespace zarn
