#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"

namespace zarn {
namespace sco {

class ExtendedErrorInfoLogger;

// The one process-wide store, created on the first call (from any thread) and
// never destroyed, so it keeps its records across application restarts.
ExtendedErrorInfoLogger* ExtendedErrorInfoLoggerSingleton();

// Where the producer of an explanation (which does not know the message id)
// meets the link that sends the message (which does not know why): producers
// file pending records per category, the sender binds the oldest pending record
// of its category to the outgoing message id and reads it back by that id.
// Every operation locks the store's mutex, so any thread may call it.
class ExtendedErrorInfoLogger
{
public:
    static constexpr std::size_t kDefaultMaxBoundIds = 10000;
    static constexpr std::size_t kDefaultMaxPendingPerCategory = 100;

    // The station runs for months: only the most recently bound ids and the
    // newest pending records of each category are kept (at least one of each).
    explicit ExtendedErrorInfoLogger(std::size_t maxBoundIds = kDefaultMaxBoundIds,
                                     std::size_t maxPendingPerCategory = kDefaultMaxPendingPerCategory);
    virtual ~ExtendedErrorInfoLogger();
    ExtendedErrorInfoLogger(const ExtendedErrorInfoLogger&) = delete;
    ExtendedErrorInfoLogger& operator=(const ExtendedErrorInfoLogger&) = delete;

    void addPendingExtendedErrorInfo(const boost::shared_ptr<ExtendedErrorInfo>& errorInfo) const;
    // Code 201 gets "Nak due to invalid state" and the current mode and state texts.
    void addPendingExtendedErrorInfo(ExtendedErrorInfo::ExtendedErrorCode_t errorCode) const;
    void addMessageIdToPendingExtendedErrorInfo(ExtendedErrorInfo::MessageIdCategory_t category,
                                                int32_t messageId) const;
    // Drops every pending record of the category; returns how many were dropped.
    std::size_t discardPendingExtendedErrorInfo(ExtendedErrorInfo::MessageIdCategory_t category) const;
    // Records ever filed in the category: the difference of two readings is
    // what was filed in between.
    std::size_t pendingAddedCount(ExtendedErrorInfo::MessageIdCategory_t category) const;
    // Drops up to `count` of the newest pending records of the category, so
    // older ones, still to be bound by their sender, stay.
    std::size_t discardNewestPendingExtendedErrorInfo(ExtendedErrorInfo::MessageIdCategory_t category,
                                                      std::size_t count) const;
    // The record bound to the id, else the "no information" record (code 0).
    // The record stays valid for the caller when the id is bound again.
    boost::shared_ptr<const ExtendedErrorInfo> getExtendedErrorInfo(int32_t messageId) const;

    void setCurrentMode(const std::string& mode) const;
    void setCurrentState(const std::string& state) const;
    std::string getCurrentMode() const;
    std::string getCurrentState() const;

private:
    friend ExtendedErrorInfoLogger* ExtendedErrorInfoLoggerSingleton();

    struct BoundRecord
    {
        boost::shared_ptr<ExtendedErrorInfo> record;
        std::list<int32_t>::iterator age; // position in m_bindingOrder
    };

    mutable std::mutex m_mutex;
    mutable std::map<int32_t, BoundRecord> m_idMap;
    mutable std::list<int32_t> m_bindingOrder; // oldest binding first
    mutable std::map<ExtendedErrorInfo::MessageIdCategory_t, std::deque<boost::shared_ptr<ExtendedErrorInfo>>>
        m_pendingMap;
    mutable std::map<ExtendedErrorInfo::MessageIdCategory_t, std::size_t> m_addedCount;
    mutable std::string m_currentState;
    mutable std::string m_currentMode;
    // Kept apart from the id map, so that no binding (not even to id 0) replaces it.
    const boost::shared_ptr<const ExtendedErrorInfo> m_noInformation;
    const std::size_t m_maxBoundIds;
    const std::size_t m_maxPendingPerCategory;

    static ExtendedErrorInfoLogger* m_instance;
};

} // namespace sco
} // namespace zarn
