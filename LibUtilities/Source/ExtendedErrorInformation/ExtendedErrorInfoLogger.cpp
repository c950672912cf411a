/*
 * Keeps explanations for refused messages until the sender of the reply can attach them. Producers
 * file records into a first-in-first-out queue per category. A sender later binds the oldest
 * queued record of its category to an outgoing message id, and readers fetch the record by that
 * id. One mutex, taken by each public method, guards all the state: the pending queues, the
 * per-category filing counts, the id map with its binding-order list, and the mode and state
 * texts. The calls must come in the order file, bind, read; both the queues and the id map are
 * capped and drop their oldest entries on overflow.
 */
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"

#include <algorithm>

#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {

const char* const kComponent = "ExtendedErrorInfoLogger";

// Constant-initialised, so it is usable by callers that run before main.
std::mutex s_instanceMutex;

// Built once per store, and getExtendedErrorInfo returns this same object for every unbound id, so
// a reader never receives a null pointer.
boost::shared_ptr<const ExtendedErrorInfo> makeNoInformationRecord()
{
    boost::shared_ptr<ExtendedErrorInfo> record(new ExtendedErrorInfo(0));
    record->m_description << "No error information available for this message id";
    return record;
}

bool isValidCategory(ExtendedErrorInfo::MessageIdCategory_t category)
{
    // Only categories 1 to 3 pass, and both filing and binding check this first, so m_pendingMap
    // gains keys through operator[] only for these three.
    return category >= 1 && category <= 3;
}

} // namespace

ExtendedErrorInfoLogger* ExtendedErrorInfoLogger::m_instance = nullptr;

// Creation under s_instanceMutex means concurrent first calls build one store only; every later
// call still locks, but only reads the pointer.
ExtendedErrorInfoLogger* ExtendedErrorInfoLoggerSingleton()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!ExtendedErrorInfoLogger::m_instance)
    {
        // Never deleted: producers and links may still call it while statics are destroyed.
        ExtendedErrorInfoLogger::m_instance = new ExtendedErrorInfoLogger();
    }
    return ExtendedErrorInfoLogger::m_instance;
}

// Both limits are raised to at least 1, so passing 0 for maxBoundIds gives m_maxBoundIds 1. State
// and mode start as "CLOSED" and "SCO" until the setters change them.
ExtendedErrorInfoLogger::ExtendedErrorInfoLogger(std::size_t maxBoundIds, std::size_t maxPendingPerCategory)
    : m_currentState("CLOSED")
    , m_currentMode("SCO")
    , m_noInformation(makeNoInformationRecord())
    , m_maxBoundIds(std::max<std::size_t>(maxBoundIds, 1))
    , m_maxPendingPerCategory(std::max<std::size_t>(maxPendingPerCategory, 1))
{
}

ExtendedErrorInfoLogger::~ExtendedErrorInfoLogger() = default;

void ExtendedErrorInfoLogger::addPendingExtendedErrorInfo(const boost::shared_ptr<ExtendedErrorInfo>& errorInfo) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null pointer or an out-of-range category is logged and returned from before any queue or
    // counter is touched.
    if (!errorInfo)
    {
        SCO_LOG(kComponent, ERROR) << "Invalid error info specified: none";
        return;
    }
    if (!isValidCategory(errorInfo->m_category))
    {
        SCO_LOG(kComponent, ERROR) << "Invalid error code specified that does not fit into any category: "
                                   << errorInfo->m_errorCode;
        return;
    }
    SCO_LOG(kComponent, TRACE) << "Adding pending error info: " << errorInfo->m_errorCode << ", "
                               << errorInfo->m_description.str();
    std::deque<boost::shared_ptr<ExtendedErrorInfo>>& queue = m_pendingMap[errorInfo->m_category];
    queue.push_back(errorInfo);
    // This counts every accepted filing, including records later dropped by the cap below or by
    // the discard methods, so it only grows.
    ++m_addedCount[errorInfo->m_category];
    // Overflow evicts from the front: with a cap of 100, filing the 101st record drops the oldest
    // and leaves the newest 100 for binding.
    while (queue.size() > m_maxPendingPerCategory)
    {
        // The reference points into the deque, so it is used only for the log line before
        // pop_front removes the element.
        const boost::shared_ptr<ExtendedErrorInfo>& oldest = queue.front();
        SCO_LOG(kComponent, WARNING) << "Too many pending error infos for category: " << errorInfo->m_category
                                     << ", dropping the oldest: " << oldest->m_errorCode << ", "
                                     << oldest->m_description.str();
        queue.pop_front();
    }
}

// Builds a record for the bare code; a code other than 201 is filed with no description and no
// values.
void ExtendedErrorInfoLogger::addPendingExtendedErrorInfo(ExtendedErrorInfo::ExtendedErrorCode_t errorCode) const
{
    boost::shared_ptr<ExtendedErrorInfo> errorInfo(new ExtendedErrorInfo(errorCode));
    if (errorCode == 201)
    {
        // Read before filing: the getters take the store's lock themselves.
        errorInfo->m_description << "Nak due to invalid state";
        errorInfo->push_back(1, getCurrentMode());
        errorInfo->push_back(2, getCurrentState());
    }
    addPendingExtendedErrorInfo(errorInfo);
}

std::size_t ExtendedErrorInfoLogger::discardPendingExtendedErrorInfo(ExtendedErrorInfo::MessageIdCategory_t category) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto pending = m_pendingMap.find(category);
    if (pending == m_pendingMap.end())
    {
        return 0;
    }
    // The size is taken before clearing. The per-category filing counter is left as it is, and a
    // category with an empty queue also returns 0.
    const std::size_t dropped = pending->second.size();
    pending->second.clear();
    return dropped;
}

std::size_t ExtendedErrorInfoLogger::pendingAddedCount(ExtendedErrorInfo::MessageIdCategory_t category) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto added = m_addedCount.find(category);
    return added == m_addedCount.end() ? 0 : added->second;
}

std::size_t ExtendedErrorInfoLogger::discardNewestPendingExtendedErrorInfo(
    ExtendedErrorInfo::MessageIdCategory_t category, std::size_t count) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto pending = m_pendingMap.find(category);
    if (pending == m_pendingMap.end())
    {
        return 0;
    }
    std::size_t dropped = 0;
    // Pops from the back, so the newest records go first, and stops early when the queue empties:
    // count 5 on 3 pending returns 3.
    for (; dropped < count && !pending->second.empty(); ++dropped)
    {
        pending->second.pop_back();
    }
    return dropped;
}

void ExtendedErrorInfoLogger::addMessageIdToPendingExtendedErrorInfo(ExtendedErrorInfo::MessageIdCategory_t category,
                                                                     int32_t messageId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!isValidCategory(category))
    {
        SCO_LOG(kComponent, ERROR) << "Invalid category specified: " << category;
        return;
    }
    auto pending = m_pendingMap.find(category);
    if (pending == m_pendingMap.end() || pending->second.empty())
    {
        SCO_LOG(kComponent, WARNING) << "No pending error info available for category: " << category;
        // Ids repeat (across restarts too): an earlier, unrelated record must
        // not answer for this message.
        auto bound = m_idMap.find(messageId);
        if (bound != m_idMap.end())
        {
            m_bindingOrder.erase(bound->second.age);
            m_idMap.erase(bound);
        }
        return;
    }
    // Binding is first-in-first-out: the oldest pending record of the category goes to this id, in
    // the order the producers filed.
    boost::shared_ptr<ExtendedErrorInfo> errorInfo = pending->second.front();
    SCO_LOG(kComponent, TRACE) << "Adding messageId (" << messageId << ") for error info: " << errorInfo->m_errorCode
                               << ", " << errorInfo->m_description.str();

    auto bound = m_idMap.find(messageId);
    if (bound != m_idMap.end())
    {
        // A later binding replaces the record and makes the id the newest again.
        m_bindingOrder.erase(bound->second.age);
        m_idMap.erase(bound);
    }
    // The list iterator is stored with the record, so that a rebinding can unlink the node
    // directly. Erasing other list nodes leaves this iterator valid.
    m_bindingOrder.push_back(messageId);
    m_idMap[messageId] = BoundRecord{errorInfo, std::prev(m_bindingOrder.end())};
    // The record learns its id too. The map entry and any pointer a reader already holds share
    // this one object.
    errorInfo->m_messageId = messageId;
    pending->second.pop_front();

    // Each bound id has exactly one node in m_bindingOrder, so its front is the earliest binding
    // still held. With a cap of 10000, binding the 10001st distinct id evicts the first.
    while (m_idMap.size() > m_maxBoundIds)
    {
        const int32_t oldestId = m_bindingOrder.front();
        SCO_LOG(kComponent, WARNING) << "Too many message ids with error info, dropping the oldest: " << oldestId;
        m_idMap.erase(oldestId);
        m_bindingOrder.pop_front();
    }
}

boost::shared_ptr<const ExtendedErrorInfo> ExtendedErrorInfoLogger::getExtendedErrorInfo(int32_t messageId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto bound = m_idMap.find(messageId);
    if (bound != m_idMap.end())
    {
        // Returns the shared record itself, so a reader keeps it alive even after the id is
        // rebound or evicted.
        return bound->second.record;
    }
    // Id 0 names the "no information" record itself.
    if (messageId != 0)
    {
        SCO_LOG(kComponent, WARNING) << "No extended error information available for message id: " << messageId;
    }
    return m_noInformation;
}

// These texts are read back through the getters, which the code-201 overload of
// addPendingExtendedErrorInfo uses.
void ExtendedErrorInfoLogger::setCurrentMode(const std::string& mode) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_currentMode = mode;
}

void ExtendedErrorInfoLogger::setCurrentState(const std::string& state) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_currentState = state;
}

std::string ExtendedErrorInfoLogger::getCurrentMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentMode;
}

std::string ExtendedErrorInfoLogger::getCurrentState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentState;
}

} // namespace sco
} // namespace zarn
