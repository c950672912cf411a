/*
 * Keeps, for each exit belt, the receipt id, session state and customer id of its latest record,
 * mirrored in one file per belt as a single tab-separated line. init loads each file back, or
 * creates it empty, and takes the current receipt from the bottom-left belt. Queries read the
 * in-memory map under m_mutex. Each change is cleaned of control characters and posted to the I/O
 * service, whose handler updates the map and rewrites the file, so a change becomes visible only
 * once that handler has run. The session states are the strings OPEN and CLOSED; an empty state
 * means no session.
 */
#include "LibExitLogic/Source/StateMachine/ReceiptManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <boost/asio/post.hpp>
#include <boost/filesystem.hpp>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/SafeFile.h"

namespace zarn {
namespace sco {
namespace exitLogic {

namespace {

// These are the session strings stored in the files and compared by the queries; a record with any
// other text counts as neither open nor closed.
const char* const kOpen = "OPEN";
const char* const kClosed = "CLOSED";

// A TAB or line end inside a field would change what the file says.
std::string withoutControlCharacters(const std::string& text, bool& changed)
{
    // Bytes from 0x80 upward are kept, so multi-byte text passes unchanged; changed is only ever
    // set and never cleared, so one flag can collect the result over several fields.
    std::string result = text;
    for (char& c : result)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
        {
            c = ' ';
            changed = true;
        }
    }
    return result;
}

// A record of the file for the log: its fields came from the POS and are
// escaped one by one; the tabs between them are the file's own.
std::string recordLogText(const std::string& line)
{
    std::string text;
    std::string::size_type start = 0;
    for (;;)
    {
        const std::string::size_type tab = line.find('\t', start);
        // When no tab is left, tab is npos and substr takes the rest of the line; for example
        // R1\tOPEN\tC7 gives three escaped fields with the two tabs kept between them.
        text += peerLogText(line.substr(start, tab - start));
        if (tab == std::string::npos)
        {
            return text;
        }
        text += '\t';
        start = tab + 1;
    }
}

} // namespace

ReceiptManager::ReceiptManager(boost::asio::io_service* ioService, std::map<BeltNameType, std::string> fileNames)
    : m_ioService(ioService)
{
    boost::system::error_code error;
    // The error-code overload of current_path does not throw; each file path is this folder with
    // the configured name appended and no separator added.
    const std::string folder = boost::filesystem::current_path(error).string();
    for (const auto& entry : fileNames)
    {
        ReceiptID record;
        record.filePath = folder + entry.second;
        m_receipts[entry.first] = record;
    }
}

ReceiptManager::~ReceiptManager() {}

std::string ReceiptManager::beltNameToString(BeltNameType belt)
{
    return beltDisplayName(belt);
}

std::string ReceiptManager::cleanReceiptId(const std::string& receiptId)
{
    bool changed = false;
    // Blanks replace the control characters, matching the cleaning that setReceipt applies to
    // stored records.
    const std::string id = withoutControlCharacters(receiptId, changed);
    if (changed)
    {
        SCO_LOG("ReceiptManager", WARNING)
            << "Control characters in receipt id " << peerLogText(id) << " replaced by blanks";
    }
    return id;
}

std::string ReceiptManager::formatRecord(const std::string& receiptId, const std::string& session,
                                         const std::string& customerId)
{
    // The reverse of the three-field split in parseReceiptMemory; an all-empty record is written
    // as two tabs, which parses back as three empty fields.
    return receiptId + "\t" + session + "\t" + customerId;
}

ReceiptManager::ParsedFile ReceiptManager::parseReceiptMemory(const std::string& text)
{
    ParsedFile parsed;
    std::istringstream in(text);
    std::string line;
    // Exactly three fields make a record; if several lines qualify, the last one wins, since each
    // one overwrites the parsed fields.
    while (std::getline(in, line))
    {
        std::vector<std::string> fields;
        size_t begin = 0;
        for (;;)
        {
            const size_t tab = line.find('\t', begin);
            if (tab == std::string::npos)
            {
                fields.push_back(line.substr(begin));
                break;
            }
            fields.push_back(line.substr(begin, tab - begin));
            begin = tab + 1;
        }
        // For example A\tB, A\tB\tC\tD, or an empty line (one empty field) is rejected.
        if (fields.size() == 3)
        {
            parsed.found = true;
            parsed.receiptId = fields[0];
            parsed.session = fields[1];
            parsed.customerId = fields[2];
            parsed.acceptedLines.push_back(line);
        }
        else
        {
            parsed.rejectedLines.push_back(line);
        }
    }
    return parsed;
}

// Returns the result of writeFileSafely, which setReceiptThread uses to choose its log line.
bool ReceiptManager::writeFileAtomically(const std::string& path, const std::string& content)
{
    return writeFileSafely(path, content);
}

void ReceiptManager::init()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_receipts)
    {
        ReceiptID& record = entry.second;
        boost::system::error_code error;
        // A write cut short by a crash; the file itself is whole.
        boost::filesystem::remove(record.filePath + ".tmp", error);
        // An error from exists counts as a missing file, and the file is then written empty.
        if (boost::filesystem::exists(record.filePath, error))
        {
            SCO_LOG("ReceiptManager", INFO) << "Open readStream to: " << record.filePath;
            std::ifstream in(record.filePath, std::ios::binary);
            if (in.is_open())
            {
                std::ostringstream content;
                // The whole file is read; only the accepted lines are logged, with their fields
                // escaped.
                content << in.rdbuf();
                const ParsedFile parsed = parseReceiptMemory(content.str());
                for (const std::string& line : parsed.acceptedLines)
                {
                    SCO_LOG("ReceiptManager", INFO) << "Found receiptID: " << recordLogText(line) << " for pack belt: "
                                                    << beltNameToString(entry.first);
                }
                for (size_t i = 0; i < parsed.rejectedLines.size(); ++i)
                {
                    // Rejected lines are counted in the log but their text is not shown.
                    SCO_LOG("ReceiptManager", ERROR) << "Incorrect line found in file " << record.filePath;
                }
                // With no accepted line, the record keeps the values set in the constructor, where
                // only the path was filled in.
                if (parsed.found)
                {
                    record.receiptId = parsed.receiptId;
                    record.session = parsed.session;
                    record.customerId = parsed.customerId;
                }
            }
            else
            {
                SCO_LOG("ReceiptManager", INFO) << "Failed to open readStream to: " << record.filePath;
            }
        }
        else
        {
            SCO_LOG("ReceiptManager", INFO) << "Couldn't find file at path: " << record.filePath << ". Creating it";
            writeFileAtomically(record.filePath, "");
        }
    }
    const auto left = m_receipts.find(BELT_BOTTOM_LEFT);
    // Without a bottom-left belt the current receipt starts empty.
    m_currentReceiptId = left == m_receipts.end() ? std::string() : left->second.receiptId;
    SCO_LOG("ReceiptManager", INFO) << "Current receipt set to " << peerLogText(m_currentReceiptId);
}

bool ReceiptManager::knownLocked(BeltNameType belt) const
{
    // The caller holds m_mutex; an unknown belt is logged, and every query on it answers false or
    // an empty string.
    if (m_receipts.count(belt) == 0)
    {
        SCO_LOG("ReceiptManager", INFO) << "ReceiptManager doesn't have any information on belt "
                                        << beltNameToString(belt);
        return false;
    }
    return true;
}

std::string ReceiptManager::getCustomerId(BeltNameType belt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return knownLocked(belt) ? m_receipts.at(belt).customerId : std::string();
}

std::string ReceiptManager::getCurrentReceiptId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentReceiptId;
}

bool ReceiptManager::isOpen(BeltNameType belt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!knownLocked(belt))
    {
        return false;
    }
    const bool result = m_receipts.at(belt).session == kOpen;
    SCO_LOG("ReceiptManager", DEBUG) << "Is open on belt " << beltNameToString(belt) << ": " << result;
    return result;
}

bool ReceiptManager::isClosed(BeltNameType belt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!knownLocked(belt))
    {
        return false;
    }
    const std::string& session = m_receipts.at(belt).session;
    // An empty session, as after onEmptyBelt clears a belt or in a freshly created empty file,
    // counts as closed here, while hasSession counts it as no session.
    const bool result = session.empty() || session == kClosed;
    SCO_LOG("ReceiptManager", DEBUG) << "Is closed on belt  " << beltNameToString(belt) << ": " << result;
    return result;
}

bool ReceiptManager::hasSession(BeltNameType belt)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!knownLocked(belt))
    {
        return false;
    }
    const std::string& session = m_receipts.at(belt).session;
    const bool result = session == kOpen || session == kClosed;
    SCO_LOG("ReceiptManager", DEBUG) << "Has session on belt " << beltNameToString(belt) << ": " << result;
    return result;
}

bool ReceiptManager::haveReceiptId(BeltNameType belt, const std::string& receiptId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!knownLocked(belt))
    {
        return false;
    }
    const std::string& stored = m_receipts.at(belt).receiptId;
    const bool result = stored == receiptId;
    SCO_LOG("ReceiptManager", DEBUG) << "haveReceiptId, belt: " << beltNameToString(belt)
                                     << " with receiptId: " << peerLogText(stored)
                                     << (result ? " matches " : " does not match ") << peerLogText(receiptId);
    return result;
}

bool ReceiptManager::isReceiptUsedInOpenSession(BeltNameType belt, const std::string& receiptId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!knownLocked(belt))
    {
        return false;
    }
    const ReceiptID& record = m_receipts.at(belt);
    // True only with the same receipt id in an OPEN session; a CLOSED record with that id gives
    // false.
    const bool result = record.receiptId == receiptId && record.session == kOpen;
    SCO_LOG("ReceiptManager", DEBUG) << "Is receipt " << peerLogText(receiptId) << " used in open session on belt "
                                     << beltNameToString(belt) << ": " << result;
    return result;
}

bool ReceiptManager::isSameReceipt(BeltNameType a, BeltNameType b)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Both belts must be known; otherwise the result is false and nothing is compared.
    if (m_receipts.count(a) == 0 || m_receipts.count(b) == 0)
    {
        SCO_LOG("ReceiptManager", INFO) << "ReceiptManager either doesn't have any information on belt "
                                        << beltNameToString(a) << " or belt " << beltNameToString(b);
        return false;
    }
    const ReceiptID& first = m_receipts.at(a);
    const ReceiptID& second = m_receipts.at(b);
    // The customer ids must match too, so one receipt id under two customers is not the same
    // receipt.
    const bool result = first.receiptId == second.receiptId && first.customerId == second.customerId;
    SCO_LOG("ReceiptManager", DEBUG) << "isSameReceipt, belt: " << beltNameToString(a) << ": "
                                     << peerLogText(first.receiptId) << ", " << first.customerId
                                     << ". belt: " << beltNameToString(b) << ": " << peerLogText(second.receiptId)
                                     << ", " << second.customerId << ". Result:" << result;
    return result;
}

void ReceiptManager::setReceipt(BeltNameType belt, const std::string& receiptId, const std::string& session,
                                const std::string& customerId)
{
    bool changed = false;
    // One flag covers all three fields: a replacement in any of them logs a single warning.
    const std::string id = withoutControlCharacters(receiptId, changed);
    const std::string state = withoutControlCharacters(session, changed);
    const std::string customer = withoutControlCharacters(customerId, changed);
    if (changed)
    {
        SCO_LOG("ReceiptManager", WARNING) << "Control characters in the receipt record of belt "
                                           << beltNameToString(belt) << " replaced by blanks";
    }
    // The cleaned strings are captured by value; the map and the file change only when the I/O
    // service runs the handler, so a query right after this call can still see the old record.
    boost::asio::post(*m_ioService, [this, belt, id, state, customer] { setReceiptThread(belt, id, state, customer); });
}

void ReceiptManager::onStartSession(BeltNameType belt, const std::string& receiptId, const std::string& customerId)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The current receipt is set at once under the lock, while the belt's record follows later
        // through the posted update.
        m_currentReceiptId = receiptId;
    }
    setReceipt(belt, receiptId, kOpen, customerId);
}

void ReceiptManager::copyReceipt(BeltNameType from, BeltNameType to)
{
    SCO_LOG("ReceiptManager", DEBUG) << "Copying receipt on belt " << beltNameToString(from) << "to belt "
                                     << beltNameToString(to);
    ReceiptID source;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_receipts.find(from);
        if (it == m_receipts.end())
        {
            SCO_LOG("ReceiptManager", INFO) << "ReceiptManager either doesn't have any information on belt "
                                            << beltNameToString(from) << " or belt " << beltNameToString(to);
            return;
        }
        // A snapshot of the source record as the map holds it now, taken under the lock and given
        // to the target after the lock is released.
        source = it->second;
    }
    setReceipt(to, source.receiptId, source.session, source.customerId);
}

void ReceiptManager::onEmptyBelt(BeltNameType belt)
{
    bool clear = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!knownLocked(belt))
        {
            return;
        }
        const ReceiptID& record = m_receipts.at(belt);
        SCO_LOG("ReceiptManager", DEBUG) << "OnEmptyBelt: Belt " << beltNameToString(belt)
                                         << " have receiptId: " << peerLogText(record.receiptId)
                                         << " and session: " << record.session;
        // Only a closed session is erased; an open record stays as it is.
        if (record.session == kClosed)
        {
            SCO_LOG("ReceiptManager", DEBUG) << "OnEmptyBelt: Erase receipt id info for PackBelt "
                                             << beltNameToString(belt);
            clear = true;
        }
    }
    if (clear)
    {
        // Empty fields write the two-tab record, which reads back as an empty session.
        setReceipt(belt, "", "", "");
    }
}

void ReceiptManager::onEndSession(std::vector<BeltNameType> emptyBelts)
{
    // The changes are gathered under the lock and handed to setReceipt only after the lock is
    // released.
    struct Update
    {
        BeltNameType belt;
        std::string receiptId;
        std::string session;
        std::string customerId;
    };
    std::vector<Update> updates;
    std::string current;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        current = m_currentReceiptId;
        for (const auto& entry : m_receipts)
        {
            const ReceiptID& record = entry.second;
            // Only belts that hold the current receipt in an OPEN session are touched. For
            // example, with current R5, an empty bottom-left belt holding R5 OPEN is erased, a
            // belt with goods holding R5 OPEN becomes R5 CLOSED with its customer kept, and a belt
            // holding R4 is left alone.
            const bool used = record.receiptId == current && record.session == kOpen;
            SCO_LOG("ReceiptManager", DEBUG) << "Is receipt " << current << " used in open session on belt "
                                             << beltNameToString(entry.first) << ": " << used;
            if (!used)
            {
                continue;
            }
            const bool empty = std::find(emptyBelts.begin(), emptyBelts.end(), entry.first) != emptyBelts.end();
            if (empty)
            {
                SCO_LOG("ReceiptManager", TRACE)
                    << "onEndSession, " << beltNameToString(entry.first) << " id: " << peerLogText(record.receiptId)
                    << " session: " << record.session << " matches current id: " << current
                    << " and belt is empty, erase receipt";
                updates.push_back(Update{entry.first, "", "", ""});
            }
            else
            {
                SCO_LOG("ReceiptManager", TRACE)
                    << "onEndSession, " << beltNameToString(entry.first) << " id: " << peerLogText(record.receiptId)
                    << " session: " << record.session << " matches current id: " << current << " set session to CLOSED";
                updates.push_back(Update{entry.first, current, kClosed, record.customerId});
            }
        }
    }
    if (updates.empty())
    {
        // No belt held the current receipt open, so nothing is written.
        SCO_LOG("ReceiptManager", ERROR) << "No belt with current receipt: " << current << " found";
    }
    for (const Update& update : updates)
    {
        setReceipt(update.belt, update.receiptId, update.session, update.customerId);
    }
}

void ReceiptManager::setReceiptThread(BeltNameType belt, const std::string& receiptId, const std::string& session,
                                      const std::string& customerId)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_receipts.find(belt);
        // A belt not named at construction is ignored, and no file is written.
        if (it == m_receipts.end())
        {
            SCO_LOG("ReceiptManager", DEBUG) << "No pack belt with ID: " << static_cast<int>(belt)
                                             << " exists in stored receiptIDs";
            return;
        }
        it->second.receiptId = receiptId;
        it->second.session = session;
        it->second.customerId = customerId;
        // The path is copied so that the file is written outside the lock, leaving queries free in
        // the meantime.
        path = it->second.filePath;
    }
    // Only this thread writes the files, so they follow the requests' order.
    if (writeFileAtomically(path, formatRecord(receiptId, session, customerId)))
    {
        SCO_LOG("ReceiptManager", DEBUG) << "Current receiptID for exit belt " << beltNameToString(belt)
                                         << " set to: " << peerLogText(receiptId) << ", session = " << session
                                         << ", customerId = " << customerId;
    }
    else
    {
        SCO_LOG("ReceiptManager", DEBUG) << "Failed to open write stream to: " << path;
    }
}

} // namespace exitLogic
} // namespace sco
} // namespace zarn
