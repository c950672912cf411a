#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>

#include "LibExitLogic/Source/StateMachine/BeltTypes.h"

namespace zarn {
namespace sco {
namespace exitLogic {

// Which receipt's goods lie on each pack belt, whether its session is open,
// and the customer they belong to; one memory file per belt keeps that over a
// restart. Updates run in request order on the given I/O service.
class ReceiptManager
{
public:
    struct ReceiptID
    {
        std::string receiptId;
        std::string session; // "OPEN", "CLOSED" or empty
        std::string customerId;
        std::string filePath;
    };

    // What one memory file's text holds: the last line of three TAB-separated
    // fields wins; other lines are rejected.
    struct ParsedFile
    {
        bool found = false;
        std::string receiptId;
        std::string session;
        std::string customerId;
        std::vector<std::string> acceptedLines;
        std::vector<std::string> rejectedLines;
    };

    // fileNames: per belt, a name beginning with "/" below the current folder.
    ReceiptManager(boost::asio::io_service* ioService, std::map<BeltNameType, std::string> fileNames);
    virtual ~ReceiptManager();
    ReceiptManager(const ReceiptManager&) = delete;
    ReceiptManager& operator=(const ReceiptManager&) = delete;

    // Loads every belt's file (creating missing ones empty).
    void init();

    static std::string beltNameToString(BeltNameType belt);
    // A receipt id as it is stored and compared: control characters, which
    // would change what a memory file says, become blanks (with a WARNING).
    static std::string cleanReceiptId(const std::string& receiptId);
    std::string getCustomerId(BeltNameType belt);
    bool isOpen(BeltNameType belt);
    bool isClosed(BeltNameType belt);
    bool hasSession(BeltNameType belt);
    bool haveReceiptId(BeltNameType belt, const std::string& receiptId);
    bool isReceiptUsedInOpenSession(BeltNameType belt, const std::string& receiptId);
    bool isSameReceipt(BeltNameType a, BeltNameType b);
    std::string getCurrentReceiptId();

    // Asynchronous: the record changes when the posted write runs.
    void setReceipt(BeltNameType belt, const std::string& receiptId, const std::string& session,
                    const std::string& customerId);
    void onStartSession(BeltNameType belt, const std::string& receiptId, const std::string& customerId);
    void copyReceipt(BeltNameType from, BeltNameType to);
    void onEmptyBelt(BeltNameType belt);
    void onEndSession(std::vector<BeltNameType> emptyBelts);
    void setReceiptThread(BeltNameType belt, const std::string& receiptId, const std::string& session,
                          const std::string& customerId);

    static ParsedFile parseReceiptMemory(const std::string& text);
    // The one line a record is stored as.
    static std::string formatRecord(const std::string& receiptId, const std::string& session,
                                    const std::string& customerId);
    // Replaces the file whole: temp file, sync, rename, sync of the folder.
    static bool writeFileAtomically(const std::string& path, const std::string& content);

private:
    bool knownLocked(BeltNameType belt) const;

    boost::asio::io_service* m_ioService;
    std::mutex m_mutex;
    std::map<BeltNameType, ReceiptID> m_receipts;
    std::string m_currentReceiptId;
};

} // namespace exitLogic
} // namespace sco
} // namespace zarn
