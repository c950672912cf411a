/*
 * Relays flow logic events to the MessageProxy. Each event is posted as a closure on the proxy's
 * io service, so the proxy handles it on that service's thread rather than on the flow logic's.
 * Every argument is captured by value, because the closure runs after the observer method has
 * returned. init reads a send flag and three EAN tables from configuration. When the flag is off,
 * manual selection, weight verification and miss-TB abuse events whose barcode is in the matching
 * table are dropped, and article-cancel events are dropped entirely.
 */
#include "LibPOSInterface/Source/FlowLogicObserver.h"

#include <string>
#include <vector>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibPOSInterface/Source/MessageProxy.h"

namespace zarn {
namespace sco {
namespace pos {

FlowLogicObserver::~FlowLogicObserver() {}

namespace {

// Every EAN table key is read from this section.
const char* const kSection = "FLOW_ARTICLE_CANCEL";

// Reads keys "<i>_<key>_START" and "<i>_<key>_STOP" for i from 1 to count. For example, count 2
// with key "X_RANGE" reads 1_X_RANGE_START, 1_X_RANGE_STOP, 2_X_RANGE_START and 2_X_RANGE_STOP. A
// missing key gives an empty string, and a count of 0 or less gives no ranges.
std::vector<EANTable::EANRangeTable_t> readEANRangeTableValues(ConfigurationInterface* config, const std::string& key,
                                                               int count)
{
    std::vector<EANTable::EANRangeTable_t> ranges;
    for (int i = 1; i <= count; ++i)
    {
        const std::string prefix = std::to_string(i) + "_" + key;
        EANTable::EANRangeTable_t range;
        range.start = config->getValue(ConfigurationKey(kSection, prefix + "_START"), std::string());
        range.stop = config->getValue(ConfigurationKey(kSection, prefix + "_STOP"), std::string());
        ranges.push_back(range);
    }
    return ranges;
}

// Reads keys "<i>_<key>" for i from 1 to count, each giving one specific code. A missing key gives
// an empty string.
std::vector<EANTable::EANSpecificTable_t> readEANSpecificTableValues(ConfigurationInterface* config,
                                                                     const std::string& key, int count)
{
    std::vector<EANTable::EANSpecificTable_t> codes;
    for (int i = 1; i <= count; ++i)
    {
        codes.emplace_back(config->getValue(ConfigurationKey(kSection, std::to_string(i) + "_" + key), std::string()));
    }
    return codes;
}

} // namespace

bool FlowLogicObserver::init(ConfigurationInterface* config)
{
    if (config == nullptr)
    {
        SCO_LOG("FlowLogicObserver", ERROR) << "Configuration interface not correctly initialized";
        return false;
    }
    // Defaults to 1, so the flag is true when the key is absent and nothing is filtered.
    m_sendForExitScanner =
        config->getValue(ConfigurationKey("POS_INTERFACE", "SEND_POS_MESSAGES_FOR_EXIT_SCANNER"), 1) != 0;
    // The table for each name is stored at the same index. That makes manual selection kind 0,
    // weight verification kind 1 and miss-TB abuse kind 2 in the filter below.
    static const char* const names[] = {"ARTICLE_CANCEL_MANUAL_SELECTION", "ARTICLE_CANCEL_WEIGHT_VERIFICATION",
                                        "ARTICLE_CANCEL_ABUSE_MISS_TB"};
    for (std::size_t i = 0; i < m_tables.size(); ++i)
    {
        const std::string name = names[i];
        // Both sizes default to 0, so an unconfigured name yields an empty table.
        const int ranges = config->getValue(ConfigurationKey(kSection, name + "_RANGE_SIZE"), 0);
        const int specifics = config->getValue(ConfigurationKey(kSection, name + "_SPECIFIC_SIZE"), 0);
        m_tables[i] = EANTable::EANTable(readEANSpecificTableValues(config, name + "_SPECIFIC", specifics),
                                         readEANRangeTableValues(config, name + "_RANGE", ranges));
    }
    return true;
}

bool FlowLogicObserver::isOkToSendPOSMessagesForExitScanner(int kind, const std::string& barcode) const
{
    // Only kinds 0 to 2 name a table; any other kind is logged and blocks the event.
    if (kind < 0 || kind > 2)
    {
        SCO_LOG("FlowLogicObserver", ERROR) << "Unknown ArticleCancelEANTableType: " << kind;
        return false;
    }
    // With the flag on, events are always sent. With it off, an event is sent only if its barcode
    // is not in that kind's table. For example, with flag 0 and a barcode listed for weight
    // verification, attendantWeightVerification is dropped.
    return m_sendForExitScanner || !m_tables[static_cast<std::size_t>(kind)].isInEANTable(barcode);
}

void FlowLogicObserver::post(std::function<void(MessageProxy&)> report)
{
    // The closure dereferences this pointer when the io service runs it, so the proxy must outlive
    // every queued report.
    MessageProxy* proxy = &m_proxy;
    m_proxy.getIO_service()->post([proxy, report] { report(*proxy); });
}

void FlowLogicObserver::articleIdentified(const std::string& barcode, unsigned count)
{
    post([barcode, count](MessageProxy& p) { p.articleIdentified(barcode, static_cast<int>(count)); });
}

void FlowLogicObserver::articleHandled(const std::string& barcode, const std::string& modifierBarcode, const int& weight)
{
    // The weight arrives by const reference, so the value is copied out before the closure
    // captures it.
    const int grams = weight;
    post([barcode, modifierBarcode, grams](MessageProxy& p) { p.articleHandled(barcode, modifierBarcode, grams); });
}

void FlowLogicObserver::articleReminderTimeout(const std::string& barcode)
{
    post([barcode](MessageProxy& p) { p.articleReminderTimeout(barcode); });
}

void FlowLogicObserver::articleNotHandledTimeout(const std::string& barcode)
{
    post([barcode](MessageProxy& p) { p.articleNotHandledTimeout(barcode); });
}

void FlowLogicObserver::abuse(AbuseType type, const std::string& text)
{
    // Only miss-TB abuse is filtered, with the text used as the barcode for table 2. Other abuse
    // types are always sent.
    if (type == AbuseType::MISSTB && !isOkToSendPOSMessagesForExitScanner(2, text))
    {
        return;
    }
    post([type](MessageProxy& p) { p.abuse(type); });
}

void FlowLogicObserver::error(ErrorType type)
{
    post([type](MessageProxy& p) { p.error(type); });
}

void FlowLogicObserver::autoResume()
{
    post([](MessageProxy& p) { p.autoResume(); });
}

void FlowLogicObserver::occupied(bool occupied)
{
    post([occupied](MessageProxy& p) { p.occupied(occupied); });
}

void FlowLogicObserver::reportSessionState(SessionStateType state)
{
    post([state](MessageProxy& p) { p.reportSessionState(state); });
}

void FlowLogicObserver::reportMode(ModeType mode)
{
    post([mode](MessageProxy& p) { p.reportMode(mode); });
}

void FlowLogicObserver::manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>& options,
                                              bool attendant, const std::string& url, URLType urlType,
                                              const std::string& videoStreamUrl)
{
    // Only the first option's barcode is checked. With no options, an empty string is looked up in
    // table 0.
    if (!isOkToSendPOSMessagesForExitScanner(0, options.empty() ? std::string() : options.front().barcode))
    {
        return;
    }
    post([options, attendant, url, urlType, videoStreamUrl](MessageProxy& p) {
        p.manualSelectionNeeded(options, attendant, url, urlType, videoStreamUrl);
    });
}

void FlowLogicObserver::manualWeightPriceConfirmation(const std::string& barcode, const std::string& thumbnail,
                                                      const std::string& url, URLType urlType,
                                                      const std::string& videoStreamUrl)
{
    post([barcode, thumbnail, url, urlType, videoStreamUrl](MessageProxy& p) {
        p.manualWeightPriceConfirmation(barcode, thumbnail, url, urlType, videoStreamUrl);
    });
}

void FlowLogicObserver::attendantWeightVerification(const std::string& barcode, int weight, int storedWeight)
{
    if (!isOkToSendPOSMessagesForExitScanner(1, barcode))
    {
        return;
    }
    post([barcode, weight, storedWeight](MessageProxy& p) { p.attendantWeightVerification(barcode, weight, storedWeight); });
}

void FlowLogicObserver::learned(bool result, const std::string& articleBarcode, int count, bool nir, bool vis,
                                bool lightCurtain, int weight, const std::string& picture,
                                const std::string& tunnelBarcode)
{
    // The many arguments are packed into one struct, so the closure captures a single copy.
    MessageProxy::LearnedParameters_t parameters;
    parameters.result = result;
    parameters.articleBarcode = articleBarcode;
    parameters.count = count;
    parameters.nir = nir;
    parameters.vis = vis;
    parameters.lightCurtain = lightCurtain;
    parameters.weight = weight;
    parameters.picture = picture;
    parameters.tunnelBarcode = tunnelBarcode;
    post([parameters](MessageProxy& p) { p.learned(parameters); });
}

void FlowLogicObserver::calibrated(bool result, const std::string& picture, const std::string& calibrationPicture,
                                   int mandatoryScansRemaining, float angle, float redLow, float redHigh,
                                   float greenLow, float greenHigh, float blueLow, float blueHigh)
{
    MessageProxy::CalibratedParameters_t parameters;
    parameters.result = result;
    parameters.picture = picture;
    parameters.calibrationPicture = calibrationPicture;
    parameters.mandatoryScansRemaining = mandatoryScansRemaining;
    parameters.angle = angle;
    parameters.redLow = redLow;
    parameters.redHigh = redHigh;
    parameters.greenLow = greenLow;
    parameters.greenHigh = greenHigh;
    parameters.blueLow = blueLow;
    parameters.blueHigh = blueHigh;
    post([parameters](MessageProxy& p) { p.calibrated(parameters); });
}

void FlowLogicObserver::autoCalibrating()
{
    post([](MessageProxy& p) { p.autoCalibrating(); });
}

void FlowLogicObserver::autoCalibratingDone()
{
    post([](MessageProxy& p) { p.autoCalibratingDone(); });
}

void FlowLogicObserver::initiationStart()
{
    post([](MessageProxy& p) { p.initiationStart(); });
}

void FlowLogicObserver::initiationEnd()
{
    post([](MessageProxy& p) { p.initiationEnd(); });
}

void FlowLogicObserver::notifyTunnelProcessingStatusChange(HWControllerObserverInterface::TunnelProcessingType type)
{
    post([type](MessageProxy& p) { p.tunnelProcessingStatusChange(type); });
}

void FlowLogicObserver::notifyArticleInfo(const ArticleInfo_t& info)
{
    post([info](MessageProxy& p) { p.articleInfoReceived(info); });
}

void FlowLogicObserver::notifyArticleCanceled()
{
    // Unlike the other filtered events, article cancel is gated by the flag alone, with no table
    // lookup.
    if (!m_sendForExitScanner)
    {
        return;
    }
    post([](MessageProxy& p) { p.articleCanceled(); });
}

} // namespace pos
} // namespace sco
} // namespace zarn
