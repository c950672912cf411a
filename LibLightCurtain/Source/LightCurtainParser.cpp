/*
 * Splits the byte stream of one light curtain into frames and turns them into observer reports.
 * add appends received bytes to m_data under m_mutex. Each parse call, under the same lock, either
 * skips a run of bytes that cannot start a frame or hands the frame at the front to the parser
 * chosen by its first byte; that parser answers how many bytes it used, with 0 meaning it needs
 * more. Trigger frames drive the jam timer, whose waits run on the parser's own io_service thread.
 * Contour frames fill ContourData, which is stored and examined when an article leaves. Repeated
 * error lines are throttled per kind.
 */
#include "LibLightCurtain/Source/LightCurtainParser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>

#include <boost/asio/deadline_timer.hpp>
#include <boost/filesystem.hpp>

#include "LibLightCurtain/Source/ContourData.h"
#include "LibLightCurtain/Source/LightCurtainObserverInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/GenerateUuid.h"

namespace zarn {
namespace sco {

namespace {
const char* const Component = "LightCurtain";
const uint8_t CR = 0x0D;
// The top of the 16-bit trigger counter, used when the off count has wrapped past the on count.
const uint16_t maxVal = 65535;

// Counts contour frames for the height report, over all curtains.
std::atomic<int32_t>& heightCounter()
{
    static std::atomic<int32_t> ij(0);
    return ij;
}

// Two lowercase hex digits and a blank per byte, then two blanks: {0x4F, 0x0D} gives "4f 0d   ".
std::string hexDump(const uint8_t* bytes, std::size_t count)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 3 + 2);
    for (std::size_t i = 0; i < count; ++i)
    {
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0x0F];
        text += ' ';
    }
    text += "  ";
    return text;
}

// Bytes as unsigned decimals, each followed by a blank, so contour values read as numbers rather
// than characters.
std::string decimalDump(const uint8_t* bytes, std::size_t count)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < count; ++i)
    {
        text << static_cast<unsigned>(bytes[i]) << ' ';
    }
    return text.str();
}

// Scans times the scan time in whole milliseconds, at most 65535.
uint16_t toMilliseconds(uint32_t scans, float sampleRateMs)
{
    const double ms = static_cast<double>(scans) * static_cast<double>(sampleRateMs);
    // Example: 120 scans at 0.5 ms give 60, and 3 scans at 0.3 ms give 0.9, truncated to 0. A
    // zero, negative or NaN product gives 0, since !(ms > 0) is true for NaN.
    if (!(ms > 0))
    {
        return 0;
    }
    return ms >= 65535.0 ? static_cast<uint16_t>(65535) : static_cast<uint16_t>(ms);
}

// The text goes into contour file names. Allowing only letters, digits, '_' and '-', up to 32 of
// them, keeps path separators and dots out of those names.
bool validTimestamp(const std::string& text)
{
    if (text.empty() || text.size() > 32)
    {
        return false;
    }
    for (char c : text)
    {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
                        c == '-';
        if (!ok)
        {
            return false;
        }
    }
    return true;
}
} // namespace

// Every parser line carries the curtain id in parentheses, so the lines of several curtains in one
// log can be told apart.
#define PARSER_LOG(level) SCO_LOG(Component, level) << "(" << m_config.m_lcId << ")"
// Per-frame lines are only built when their level is written: a frame's way
// to the observers must stay short.
#define PARSER_LOG_IF(level)                                                                                          \
    if (::zarn::sco::Logger::getReportLevel() > ::zarn::sco::Logger::level)                                          \
    {                                                                                                                  \
    }                                                                                                                  \
    else                                                                                                               \
        PARSER_LOG(level)

// The jam flag and its timer. The timer is set and cancelled only on the
// parser's I/O thread; its completions hold a weak reference.
struct LightCurtainParser::JamState
{
    // Indeterminate while a trigger is on and its timer has not fired; True once the timer fires
    // during that trigger; False after trigger off. jammed() reports only True, so the initial
    // Indeterminate is no jam.
    enum Value
    {
        False,
        True,
        Indeterminate
    };

    explicit JamState(boost::asio::io_service& ioService) : timer(ioService) {}

    std::mutex mutex;
    Value value = Indeterminate;
    // Raised on every trigger on and off. A timer arm or expiry carrying an older number does
    // nothing.
    uint64_t generation = 0;
    boost::asio::deadline_timer timer;
};

namespace {
void jamTimeout(const std::weak_ptr<LightCurtainParser::JamState>& weak, uint64_t generation,
                const boost::system::error_code& error)
{
    // Both cancel and re-arming with expires_from_now complete a pending wait with
    // operation_aborted.
    if (error == boost::asio::error::operation_aborted)
    {
        SCO_LOG(Component, TRACE) << "jam timer canceled";
        return;
    }
    if (error)
    {
        SCO_LOG(Component, ERROR) << "jam timer error: " << error.category().name() << ":" << error.value();
        return;
    }
    // A weak reference: once the parser and its JamState are gone, a late completion finds nothing
    // to set.
    std::shared_ptr<LightCurtainParser::JamState> jam = weak.lock();
    if (!jam)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(jam->mutex);
    if (jam->value == LightCurtainParser::JamState::False)
    {
        SCO_LOG(Component, TRACE) << "jam timer timeout at the same time as the lc was unblocked, don't do anything";
        return;
    }
    // Example: trigger on arms generation 1, off makes it 2, and on again makes it 3 and re-arms.
    // A successful completion of the first wait arriving now carries 1 and is ignored.
    if (generation != jam->generation)
    {
        // A newer trigger on has armed the timer again.
        return;
    }
    SCO_LOG(Component, TRACE) << "jam timer timeout, lightCurtain has been triggered on for to long. Set jam flag";
    jam->value = LightCurtainParser::JamState::True;
}
} // namespace

LightCurtainParser::LightCurtainParser(Observers observers, LightCurtainConfig config,
                                       std::chrono::milliseconds junkLogPeriod)
    : m_observers(observers)
    , m_config(config)
    , m_contourDataSampling(false)
    , m_inactiveLinesError(false)
    , m_idleStatusCount(0)
    , m_triggered(false)
    , m_crSearchFrom(0)
    , m_skippedBytes(0)
    , m_frameLength(0)
    , m_frameGood(false)
    , m_junkSinceGoodFrame(false)
    , m_lastTriggerOnCount(0)
    , m_lastTriggerOffCount(0)
    , m_stopWatch(0, false)
    , m_timestamp("00000000_000000")
    , m_firmwareVersion("UNKNOWN")
    , m_storageUsable(false)
    , m_work(new boost::asio::io_service::work(m_ioService))
    , m_jam(std::make_shared<JamState>(m_ioService))
{
    // One throttled log per junk kind, indexed by the JunkKind value, each built with
    // junkLogPeriod.
    for (int kind = 0; kind < JunkKinds; ++kind)
    {
        m_junkLogs.emplace_back(new RepeatedFailureLog(junkLogPeriod));
    }
    PARSER_LOG(DEBUG) << " PARSER CONSTRUCTOR";
    if (m_config.m_enableContourData)
    {
        PARSER_LOG(DEBUG) << " CONTOUR DATA ENABLED";
        // Contour files are written only when a storage path is set and its directories exist or
        // could be created. m_storageUsable records that for handOverContour.
        if (m_config.m_storagePath.empty())
        {
            PARSER_LOG(ERROR) << " No storage path configured, contour files are not written";
        }
        else
        {
            boost::system::error_code error;
            boost::filesystem::create_directories(m_config.m_storagePath, error);
            if (error)
            {
                PARSER_LOG(ERROR) << " Cannot create contour storage path " << m_config.m_storagePath << ": "
                                  << error.message() << ", contour files are not written";
            }
            else
            {
                m_storageUsable = true;
            }
        }
    }
    // The contour store is built even with contour data disabled; a selected-line count below 1
    // gives a row limit of 0.
    m_contourData.reset(new ContourData(m_config.m_lcId));
    m_contourData->ContourDebug(m_config.m_debugLogs);
    // A scan holds at most one entry per beam.
    m_contourData->setRowLimit(m_config.m_selectedLines >= 1 ? static_cast<std::size_t>(m_config.m_selectedLines) : 0);
    m_contourData->erase();
    SCO_LOG(Component, TRACE) << "Start IO service thread";
    // The I/O thread is started last, once every member it reaches is built. m_work keeps run from
    // returning while no timer is waiting.
    m_ioThread = boost::thread([this] { ioThread(); });
}

LightCurtainParser::~LightCurtainParser()
{
    // Interruption is switched off so that a destroying thread with a pending interruption cannot
    // have join throw out of the destructor.
    boost::this_thread::disable_interruption noInterruption;
    try
    {
        PARSER_LOG(DEBUG) << " Destructor";
        SCO_LOG(Component, TRACE) << "Stopping IO Service";
        m_ioService.stop();
        SCO_LOG(Component, TRACE) << "Stopping IO: ioService.stop() finished";
        m_work.reset();
        m_ioThread.interrupt();
        SCO_LOG(Component, TRACE) << "Stopping IO: ioThread.interrupt() finished";
        // A destructor reached on the I/O thread itself, as from a handler, cannot join its own
        // thread, so it skips the join.
        if (m_ioThread.joinable() && m_ioThread.get_id() != boost::this_thread::get_id())
        {
            m_ioThread.join();
        }
        SCO_LOG(Component, TRACE) << "Stopping IO: m_ioThread.join() finished";
        boost::system::error_code ignored;
        // The timer is otherwise used only on the I/O thread; with that thread ended, this cancel
        // runs alongside no handler.
        m_jam->timer.cancel(ignored);
    }
    catch (const std::exception& e)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in LightCurtainParser destructor: " << e.what();
    }
    catch (...)
    {
        SCO_LOG(Component, ERROR) << "Unexpected exception caught in LightCurtainParser destructor";
    }
}

void LightCurtainParser::ioThread()
{
    SCO_LOG(Component, TRACE) << "IO service thread started";
    while (true)
    {
        try
        {
            // run returns normally after stop. A handler that throws ends run early, so the loop
            // logs the exception and runs the service again unless it was stopped.
            m_ioService.run();
            break;
        }
        catch (const boost::thread_interrupted&)
        {
            SCO_LOG(Component, TRACE) << "LightCurtainParser IO thread was stopped";
            break;
        }
        catch (const std::exception& e)
        {
            SCO_LOG(Component, ERROR) << "Unexpected exception caught in LightCurtainParser IO thread: " << e.what();
        }
        catch (...)
        {
            SCO_LOG(Component, ERROR) << "Unexpected exception caught in LightCurtainParser IO thread";
        }
        if (m_ioService.stopped())
        {
            break;
        }
    }
}

void LightCurtainParser::add(const std::vector<uint8_t>& bytes, uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A length beyond the vector is cut to its size: length 64 with 10 bytes appends 10.
    const std::size_t count = std::min<std::size_t>(length, bytes.size());
    if (count == 0)
    {
        return;
    }
    if (m_config.m_debugLogs)
    {
        PARSER_LOG(DEBUG) << " Adding " << count << " elements of data to parser: " << hexDump(bytes.data(), count);
    }
    m_data.insert(m_data.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// Handles one item at the front of m_data per call. It returns 1 when nothing was used (an empty
// buffer or an incomplete frame), 2 after skipping bytes, and 0 after a frame was used, whether
// good or dropped.
int32_t LightCurtainParser::parse()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_data.empty())
    {
        return 1;
    }
    const std::size_t cr = findCr();
    // Nonzero means the head byte cannot start a frame here; a frame start with a plausible length
    // gives 0 and goes on to be parsed.
    std::size_t consumed = skippable(0, cr);
    const bool skipped = consumed != 0;
    if (skipped)
    {
        const uint8_t head = m_data[0];
        // The bytes behind that would be skipped one by one go at once.
        std::size_t crAt = cr;
        // Example: "ab\rcd\rT..." first skips "ab\r" (3 bytes). The CR index then moves past
        // position 3 to 5, so "cd\r" adds 3 more, and the loop stops at a 'T' that may start a
        // frame. All 6 bytes are logged as one skip.
        for (std::size_t next = consumed; next < m_data.size();)
        {
            if (crAt != std::string::npos && next > crAt)
            {
                crAt = findCrFrom(next);
            }
            const std::size_t more = skippable(next, crAt);
            if (more == 0)
            {
                break;
            }
            next += more;
            consumed = next;
        }
        m_skippedBytes += consumed;
        logSkipped(head, consumed);
    }
    else
    {
        // Cleared for each frame. Parsers set the length as soon as they know it, so a frame whose
        // handling throws is dropped whole.
        m_frameLength = 0;
        m_frameGood = false;
        try
        {
            consumed = parseFrame(cr);
        }
        catch (const std::exception& e)
        {
            consumed = droppedFrameLength(cr);
            m_frameGood = false;
            std::string since;
            if (junkLineDue(FrameDropped, since))
            {
                PARSER_LOG(ERROR) << " Frame dropped, its handling failed: " << e.what() << since;
            }
        }
        catch (...)
        {
            consumed = droppedFrameLength(cr);
            m_frameGood = false;
            std::string since;
            if (junkLineDue(FrameDropped, since))
            {
                PARSER_LOG(ERROR) << " Frame dropped, its handling failed" << since;
            }
        }
        // Only a good frame ends a run of junk and writes the summary of what went unlogged.
        if (consumed != 0 && m_frameGood)
        {
            goodFrame();
        }
    }
    // The clamp keeps the erase within m_data whatever a parser answered.
    consumed = std::min(consumed, m_data.size());
    if (consumed != 0 && m_config.m_debugLogs)
    {
        if (skipped)
        {
            PARSER_LOG(WARNING) << " Skipped data: " << hexDump(m_data.data(), consumed);
        }
        else
        {
            PARSER_LOG(DEBUG) << " Parsed data: " << hexDump(m_data.data(), consumed);
        }
        PARSER_LOG(DEBUG) << " m_data.erase pre. consumedCount: " << consumed << " m_data.size(): " << m_data.size();
    }
    m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(consumed));
    // Keeps the mark of bytes known to hold no CR aligned with the shortened buffer. A mark of 40
    // after using 12 bytes becomes 28; using the CR at index 9 (10 bytes) passes the mark and
    // resets it to 0.
    m_crSearchFrom = consumed <= m_crSearchFrom ? m_crSearchFrom - consumed : 0;
    if (skipped)
    {
        return 2;
    }
    return consumed == 0 ? 1 : 0;
}

void LightCurtainParser::logSkipped(uint8_t head, std::size_t bytes)
{
    m_junkSinceGoodFrame = true;
    if (!m_junkLogs[SkippedBytes]->failed())
    {
        return;
    }
    // An m_skippedBytes larger than this skip means earlier skips went unlogged, so the line gives
    // their total instead of a reason.
    if (m_skippedBytes > bytes)
    {
        // A minute on: the count of what went since the last count.
        PARSER_LOG(WARNING) << " Skipped " << m_skippedBytes << " bytes of no frame";
        m_skippedBytes = 0;
        return;
    }
    // Otherwise the line names the reason: a byte that starts no frame type, a frame-start byte
    // followed by another one, or a frame start whose CR lies past its bound.
    if (!isFrameStart(head))
    {
        PARSER_LOG(WARNING) << " Unknown command: " << static_cast<char>(head);
    }
    else if (followedByFrameStart(0))
    {
        PARSER_LOG(WARNING) << " No frame start, skipping its first byte: " << static_cast<char>(head);
    }
    else
    {
        PARSER_LOG(WARNING) << " Frame too long, skipping its first byte: " << static_cast<char>(head);
    }
}

bool LightCurtainParser::junkLineDue(JunkKind kind, std::string& since)
{
    m_junkSinceGoodFrame = true;
    std::size_t count = 0;
    if (!m_junkLogs[kind]->failed(&count))
    {
        return false;
    }
    // Example: a due line after 5 failures of this kind gets " (5 times since the last line)"; a
    // single failure gets nothing.
    since = count > 1 ? " (" + std::to_string(count) + " times since the last line)" : std::string();
    return true;
}

// After a run of junk, resets every throttle and writes one summary, for example " Skipped 300
// bytes of no frame; 2 faulty frames not logged".
void LightCurtainParser::goodFrame()
{
    if (!m_junkSinceGoodFrame)
    {
        // The usual case: good frames one after the other.
        return;
    }
    m_junkSinceGoodFrame = false;
    std::size_t frames = 0;
    for (std::size_t kind = 0; kind < m_junkLogs.size(); ++kind)
    {
        std::size_t unwritten = 0;
        m_junkLogs[kind]->recovered(&unwritten);
        // Skipped bytes are counted in m_skippedBytes instead, so that kind's unwritten count is
        // left out.
        frames += kind == SkippedBytes ? 0 : unwritten;
    }
    if (m_skippedBytes == 0 && frames == 0)
    {
        return;
    }
    std::ostringstream line;
    if (m_skippedBytes > 0)
    {
        line << " Skipped " << m_skippedBytes << " bytes of no frame";
    }
    if (frames > 0)
    {
        line << (m_skippedBytes > 0 ? ";" : "") << " " << frames << " faulty frames not logged";
    }
    PARSER_LOG(WARNING) << line.str();
    m_skippedBytes = 0;
}

// length is the frame's byte count including the CR. For text, bytes 1 to length-2 must be
// printable.
bool LightCurtainParser::wellFormed(std::size_t length) const
{
    // A binary frame ends in a CR that no check reads; junk seldom does.
    if (length >= 2 && m_data[1] == 0x00)
    {
        return m_data[length - 1] == CR;
    }
    return printable(length - 1);
}

bool LightCurtainParser::printable(std::size_t end) const
{
    // Text frames are ASCII: control and high bytes make no good frame.
    return std::all_of(m_data.begin() + 1, m_data.begin() + static_cast<std::ptrdiff_t>(std::min(end, m_data.size())),
                       [](uint8_t byte) { return byte >= 0x20 && byte < 0x7F; });
}

std::size_t LightCurtainParser::parseFrame(std::size_t cr)
{
    switch (m_data[0])
    {
    case '$':
        return parseVersion(cr);
    case 'D':
        return parseDiagnostics(cr);
    case 'O':
        return parseObject(cr);
    case 'Q':
    case 'W':
        return parseContour(cr);
    case 'S':
        return parseStatus(cr);
    case 'T':
        return parseTrigger(cr);
    default:
        return 0;
    }
}

std::size_t LightCurtainParser::droppedFrameLength(std::size_t cr) const
{
    if (m_frameLength != 0)
    {
        return m_frameLength;
    }
    return cr == std::string::npos ? 1 : cr + 1;
}

bool LightCurtainParser::isFrameStart(uint8_t byte)
{
    switch (byte)
    {
    case '$':
    case 'D':
    case 'O':
    case 'Q':
    case 'W':
    case 'S':
    case 'T':
        return true;
    default:
        return false;
    }
}

bool LightCurtainParser::followedByFrameStart(std::size_t at) const
{
    // Byte 1 of a frame is 0x00 (binary), a reset reason, a blank or text:
    // a frame-start byte there makes the head one of a run of noise.
    return at + 1 < m_data.size() && isFrameStart(m_data[at + 1]);
}

// The longest a frame starting at at may be. 0 means no bound is checked, as for the fixed-length
// binary D, O and T frames and for contour frames on CAN links.
std::size_t LightCurtainParser::frameBound(std::size_t at) const
{
    const bool binary = at + 1 < m_data.size() && m_data[at + 1] == 0x00;
    switch (m_data[at])
    {
    case '$':
        return MaxTextFrameBytes;
    case 'D':
        return binary ? 0 : MaxTextFrameBytes;
    case 'O':
        return binary ? 0 : MaxTextObjectBytes;
    case 'Q':
    case 'W':
        if (m_config.m_connectionType == "CAN" || m_config.m_connectionType == "VSCOMNETCAN")
        {
            return 0;
        }
        return binary ? MaxBinaryFrameBytes : MaxTextFrameBytes;
    case 'S':
        return MaxStatusBytes;
    case 'T':
        return binary ? 0 : MaxTextTriggerBytes;
    default:
        return 0;
    }
}

// Bytes to skip at at, or 0 when the head may start a frame there. cr is the first CR at or after
// at, or npos.
std::size_t LightCurtainParser::skippable(std::size_t at, std::size_t cr)
{
    const uint8_t head = m_data[at];
    if (!isFrameStart(head))
    {
        // Up to and including the next CR, or all without one.
        return cr == std::string::npos ? m_data.size() - at : cr + 1 - at;
    }
    if (followedByFrameStart(at))
    {
        return 1;
    }
    const std::size_t bound = frameBound(at);
    if (bound == 0)
    {
        return 0;
    }
    std::size_t end = cr;
    // Example: for "Q\x00\r\x05..." the CR at index 2 lies in the header, so the search starts
    // again at index 4.
    if ((head == 'Q' || head == 'W') && end != std::string::npos && end < at + 4)
    {
        // The header of a contour frame is never searched.
        end = m_data.size() > at + 4 ? findCrFrom(at + 4) : std::string::npos;
    }
    // A frame without its CR past the bound never ends; a CR beyond the
    // bound ends no frame of this type: either way the head byte was no
    // frame start.
    const std::size_t length = end == std::string::npos ? m_data.size() - at : end + 1 - at;
    // Skipping only the head byte lets the next parse retry from the byte after it.
    return length > bound ? 1 : 0;
}

std::size_t LightCurtainParser::findCrFrom(std::size_t from) const
{
    const auto it = std::find(m_data.begin() + static_cast<std::ptrdiff_t>(std::min(from, m_data.size())),
                              m_data.end(), CR);
    return it == m_data.end() ? std::string::npos : static_cast<std::size_t>(it - m_data.begin());
}

std::size_t LightCurtainParser::findCr()
{
    // Bytes before m_crSearchFrom were searched already and hold no CR.
    const std::size_t from = std::min(m_crSearchFrom, m_data.size());
    const auto it = std::find(m_data.begin() + static_cast<std::ptrdiff_t>(from), m_data.end(), CR);
    // The mark moves to the CR found, or to the end: after 50 bytes without a CR, the search over
    // 20 more bytes starts at index 50.
    m_crSearchFrom = static_cast<std::size_t>(it - m_data.begin());
    return it == m_data.end() ? std::string::npos : m_crSearchFrom;
}

// Takes the bytes before end, so frameText(cr) leaves the CR out.
std::string LightCurtainParser::frameText(std::size_t end) const
{
    return std::string(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(std::min(end, m_data.size())));
}

// Reports run inside parse with m_mutex held, so an observer must not reach add, parse,
// addObserver, removeAllObservers or bufferedBytes. Null entries are skipped.
void LightCurtainParser::notifyAll(const std::function<void(LightCurtainObserverInterface*)>& call)
{
    for (LightCurtainObserverInterface* observer : m_observers)
    {
        if (observer)
        {
            call(observer);
        }
    }
}

std::size_t LightCurtainParser::parseVersion(std::size_t cr)
{
    if (cr == std::string::npos || m_data.size() < 2)
    {
        return 0;
    }
    const std::string text = frameText(cr);
    // An 'I' as the second character marks the version that becomes the firmware version.
    const bool software = text.size() > 1 && text[1] == 'I';
    const std::size_t colon = text.find(':');
    const std::size_t dollar = colon == std::string::npos ? std::string::npos : text.find('$', colon);
    // A curtain's version frame is text with a version tag.
    m_frameGood = dollar != std::string::npos && printable(cr);
    std::string since;
    if (m_frameGood || junkLineDue(VersionText, since))
    {
        SCO_LOG("LightCurtain", INFO) << "(" << m_config.m_lcId << ")" << " Version, software?: " << software
                                      << ", ver: " << text << since;
    }
    if (software)
    {
        if (dollar != std::string::npos)
        {
            // The text runs from the second character after the ':' to the
            // one before the '$'; too close together, nothing is left.
            const std::size_t first = colon + 2;
            const std::size_t end = dollar - 1;
            std::lock_guard<std::mutex> lock(m_textMutex);
            // Example: "$I: 1.23 $" has its ':' at index 2 and its '$' at index 9, giving
            // characters 4 to 7, "1.23".
            m_firmwareVersion = end > first ? text.substr(first, end - first) : std::string();
        }
    }
    return cr + 1;
}

std::size_t LightCurtainParser::parseDiagnostics(std::size_t cr)
{
    if (m_data.size() < 2)
    {
        return 0;
    }
    // Binary diagnostics are 11 bytes from the head and need no CR; the pulse height is
    // little-endian in bytes 4 and 5.
    if (m_data[1] == 0x00)
    {
        if (m_data.size() < 11)
        {
            return 0;
        }
        const uint8_t* d = m_data.data();
        PARSER_LOG_IF(TRACE) << " Diagnostics, led: " << unsigned(d[2]) << ", detector: " << unsigned(d[3])
                          << ", pulse height: " << (unsigned(d[4]) | (unsigned(d[5]) << 8))
                          << ", flags: " << unsigned(d[6]) << ", noise: " << unsigned(d[7])
                          << ", fall time: " << unsigned(d[8]) << ", rise time: " << unsigned(d[9]);
        return 11;
    }
    if (cr == std::string::npos)
    {
        return 0;
    }
    // A text diagnostics line is dropped up to its CR. Neither form sets m_frameGood, so
    // diagnostics end no run of junk.
    std::string since;
    if (junkLineDue(TextDiagnostics, since))
    {
        PARSER_LOG(WARNING) << " Sorry no parse function for non binary Diagnostics message" << since;
    }
    return cr + 1;
}

std::size_t LightCurtainParser::parseObject(std::size_t cr)
{
    if (m_data.size() < 2)
    {
        return 0;
    }
    uint16_t count = 0, length = 0, minPos = 0, height = 0;
    uint32_t minArea = 0, maxArea = 0;
    int16_t enterCnt = 0, exitCnt = 0;
    std::size_t consumed = 0;
    // Binary objects are 23 bytes. Count, length, minimum position and height are 16-bit
    // little-endian at 2, 4, 6 and 8; the areas are 32-bit at 12 and 16; the enter and exit counts
    // are one byte each at 20 and 21.
    if (m_data[1] == 0x00)
    {
        if (m_data.size() < 23)
        {
            return 0;
        }
        const uint8_t* d = m_data.data();
        // Example: bytes 0x34 0x12 give 0x1234.
        auto u16 = [d](int i) { return static_cast<uint16_t>(d[i] | (d[i + 1] << 8)); };
        auto u32 = [d](int i) {
            return static_cast<uint32_t>(d[i]) | (static_cast<uint32_t>(d[i + 1]) << 8) |
                   (static_cast<uint32_t>(d[i + 2]) << 16) | (static_cast<uint32_t>(d[i + 3]) << 24);
        };
        count = u16(2);
        length = u16(4);
        minPos = u16(6);
        height = u16(8);
        minArea = u32(12);
        maxArea = u32(16);
        enterCnt = d[20];
        exitCnt = d[21];
        consumed = 23;
        // Set before anything can throw, so a failing report drops exactly this frame.
        m_frameLength = consumed;
    }
    else
    {
        if (cr == std::string::npos)
        {
            return 0;
        }
        consumed = cr + 1;
        m_frameLength = consumed;
        const std::string text = frameText(cr);
        unsigned short c = 0, l = 0, p = 0, h = 0;
        unsigned int a = 0, b = 0;
        short e = 0, x = 0;
        // The count is hex and the other fields are decimal. Fewer than 8 fields drop the line
        // without a report.
        const int read = std::sscanf(text.c_str(), "O %hX %hu %hu %hu %u %u %hd %hd", &c, &l, &p, &h, &a, &b, &e, &x);
        if (read < 8)
        {
            std::string since;
            if (junkLineDue(ObjectFormat, since))
            {
                PARSER_LOG(WARNING) << " Not correct format of Object message! Ignoring it!" << since;
            }
            return consumed;
        }
        count = c;
        length = l;
        minPos = p;
        height = h;
        minArea = a;
        maxArea = b;
        enterCnt = e;
        exitCnt = x;
    }
    // length is in scans: 120 scans at a scan time of 0.5 ms give 60 ms.
    const uint16_t msBlocked = toMilliseconds(length, m_config.m_sampleRateMs);
    PARSER_LOG_IF(TRACE) << " Object, count: " << count << ", length: " << length << " (converting to msBlocked: "
                      << msBlocked << ")" << ", min. pos: " << minPos << ", height: " << height
                      << ", min. area: " << minArea << ", max. area: " << maxArea << ", enter count: " << enterCnt
                      << ", exit count: " << exitCnt;
    // Positions above 300 drop the object without a report, and the frame is not good.
    if (minPos > 300)
    {
        std::string since;
        if (junkLineDue(ObjectMinPos, since))
        {
            PARSER_LOG(WARNING) << " Min Pos out of range detected (" << minPos << ") in Object message! Ignoring it!"
                                << since;
        }
        return consumed;
    }
    m_frameGood = wellFormed(consumed);
    const int id = m_config.m_lcId;
    notifyAll([&](LightCurtainObserverInterface* o) {
        o->notifyObjectDetails(id, minPos, height, msBlocked, minArea, maxArea);
    });
    return consumed;
}

std::size_t LightCurtainParser::parseContour(std::size_t cr)
{
    std::size_t frameLength = 0;
    // On a CAN link the whole buffer is taken as one contour frame.
    if (m_config.m_connectionType == "CAN" || m_config.m_connectionType == "VSCOMNETCAN")
    {
        frameLength = m_data.size();
    }
    else
    {
        if (m_data.size() <= 4 || cr == std::string::npos)
        {
            return 0;
        }
        std::size_t end = cr;
        if (end < 4)
        {
            // The header is never searched.
            const auto it = std::find(m_data.begin() + 4, m_data.end(), CR);
            if (it == m_data.end())
            {
                return 0;
            }
            end = static_cast<std::size_t>(it - m_data.begin());
        }
        frameLength = end + 1;
    }
    m_frameLength = frameLength;
    const bool binary = frameLength >= 2 && m_data[1] == 0x00;
    if (!binary)
    {
        std::string since;
        // The level is checked first: with trace lines off, a text contour neither counts as junk
        // nor reaches the throttle.
        if (Logger::getReportLevel() <= Logger::TRACE && junkLineDue(TextContour, since))
        {
            PARSER_LOG(TRACE) << " No binary contour message! Non-binary not yet implemented! Message = "
                              << decimalDump(m_data.data(), frameLength - 1) << since;
        }
        return frameLength;
    }
    const bool sampling = m_contourDataSampling;
    // Scans are kept only when contour data is enabled and one of two cases holds: height
    // measuring or sampling while an article is inside (m_triggered), or rolling detection with
    // sampling on.
    const bool used = m_config.m_enableContourData &&
                      (((m_config.m_measureArticleHeight || sampling) && m_triggered) ||
                       (m_config.m_detectRollingArticles && sampling));
    if (!used)
    {
        return frameLength;
    }
    // Four header bytes and the CR leave no scan in a frame of 5 bytes or fewer.
    if (frameLength <= 5)
    {
        std::string since;
        if (Logger::getReportLevel() <= Logger::TRACE && junkLineDue(ShortContour, since))
        {
            PARSER_LOG(TRACE) << " Contour message is too short. size=" << frameLength << since;
        }
        return frameLength;
    }
    // A frame whose little-endian word in bytes 2 and 3 is zero is consumed without adding a scan.
    const unsigned dataWord = m_data[2] | (m_data[3] << 8);
    if (dataWord == 0)
    {
        return frameLength;
    }
    // The scan runs from byte 4 to the byte before the CR, so a 10-byte frame gives bytes 4 to 8,
    // five entries.
    ContourData::Scan scan(m_data.begin() + 4, m_data.begin() + static_cast<std::ptrdiff_t>(frameLength - 1));
    if (m_config.m_debugLogs)
    {
        PARSER_LOG(WARNING) << "Incoming Data: " << decimalDump(m_data.data(), frameLength - 1);
        PARSER_LOG(WARNING) << "Contour Data: " << decimalDump(scan.data(), scan.size());
    }
    if (!scan.empty())
    {
        int columnLength = 0;
        m_contourData->add(scan, columnLength);
        if (m_config.m_measureArticleHeight)
        {
            // The counter is shared by all parsers. Every tenth counted frame, from any curtain,
            // reports the column length of this one and restarts the count.
            const int32_t counted = heightCounter().fetch_add(1) + 1;
            if (counted % 10 == 0)
            {
                heightCounter().store(0);
                const int id = m_config.m_lcId;
                notifyAll([&](LightCurtainObserverInterface* o) { o->notifyArticleHeightInfo(id, columnLength); });
            }
        }
    }
    return frameLength;
}

std::size_t LightCurtainParser::parseStatus(std::size_t cr)
{
    // A status needs its CR and 10 buffered bytes. Byte 1 is the reset reason, byte 2 the state,
    // bytes 3 and 4 a hex info value, and from byte 6 come the selected and inactive line counts.
    if (cr == std::string::npos || m_data.size() < 10)
    {
        return 0;
    }
    const std::string frame = frameText(cr);
    const char resetReason = frame.size() > 1 ? frame[1] : '\0';
    const char state = frame.size() > 2 ? frame[2] : '\0';
    const std::string infoText = frame.size() > 3 ? frame.substr(3, 2) : std::string();
    const unsigned info = static_cast<unsigned>(std::strtoul(infoText.c_str(), nullptr, 16)) & 0xFF;
    int selected = 0, inactive = 0;
    if (frame.size() > 6)
    {
        std::sscanf(frame.c_str() + 6, "%d %d", &selected, &inactive);
    }
    static const std::string reasons = "acdfhinopsuwx";
    std::string since;
    if (resetReason == '\0' || reasons.find(resetReason) == std::string::npos)
    {
        if (junkLineDue(ResetReason, since))
        {
            PARSER_LOG(ERROR) << " Incorrect Reset Reason in status message, " << resetReason << since;
        }
        // A bad field drops only the head 'S', so a frame further on can still be found;
        // m_frameGood stays false.
        return 1;
    }
    bool good = true;
    if (state == 'I')
    {
        // The first idle status since prepareForRestart is accepted. From the second on, the frame
        // is not good and unexpectedIdleStatusReceived holds.
        if (++m_idleStatusCount > 1)
        {
            good = false;
            if (junkLineDue(IdleStatus, since))
            {
                PARSER_LOG(ERROR) << " Received unexpected idle status! Attempt restart at next successful ping"
                                  << since;
            }
        }
    }
    else if (state != 'N' && state != 'C')
    {
        if (junkLineDue(StatusState, since))
        {
            PARSER_LOG(ERROR) << " Incorrect State in status message, " << state << since;
        }
        return 1;
    }
    // Compared with the configured count; a mismatch drops only the head byte.
    if (static_cast<float>(selected) != m_config.m_selectedLines)
    {
        if (junkLineDue(SelectedLines, since))
        {
            PARSER_LOG(ERROR) << " Incorrect Selected Lines in status message: " << selected
                              << ", compared to expected value " << m_config.m_selectedLines << since;
        }
        return 1;
    }
    // Example: with 2 inactive lines allowed, 3 set the error, and the next status with 2 or fewer
    // clears it.
    if (inactive > m_config.m_maxInactiveLinesAllowed)
    {
        good = false;
        if (junkLineDue(InactiveLines, since))
        {
            PARSER_LOG(ERROR) << " Incorrect Inactive Lines in status message: " << inactive
                              << ", maximum allowed is: " << m_config.m_maxInactiveLinesAllowed << since;
        }
        m_inactiveLinesError = true;
    }
    else
    {
        m_inactiveLinesError = false;
    }
    m_frameGood = good;
    PARSER_LOG_IF(DEBUG) << " Status, reset reason: " << resetReason << ", state: " << state << ", info: " << info
                      << ", selected lines: " << selected << ", inactive lines: " << inactive;
    return cr + 1;
}

std::size_t LightCurtainParser::parseTrigger(std::size_t cr)
{
    if (m_data.size() < 2)
    {
        return 0;
    }
    uint16_t count = 0;
    unsigned short object = 0;
    std::size_t consumed = 0;
    bool formatError = false;
    // Binary triggers are 7 bytes: a 16-bit little-endian count at 2 and the object byte at 4.
    if (m_data[1] == 0x00)
    {
        if (m_data.size() < 7)
        {
            return 0;
        }
        count = static_cast<uint16_t>(m_data[2] | (m_data[3] << 8));
        object = m_data[4];
        consumed = 7;
        m_frameLength = consumed;
    }
    else
    {
        if (cr == std::string::npos)
        {
            return 0;
        }
        consumed = cr + 1;
        m_frameLength = consumed;
        const std::string text = frameText(cr);
        unsigned short c = 0, o = 0;
        // Reads up to 4 hex digits of count and one digit of object. On a format error the values
        // read so far are used, or 0 where nothing was read, so an unread object means off.
        if (std::sscanf(text.c_str(), "T %4hX %1hu", &c, &o) < 2)
        {
            formatError = true;
            std::string since;
            if (junkLineDue(TriggerFormat, since))
            {
                PARSER_LOG(WARNING) << " Not correct format of Trigger message! try to use it anyway...." << since;
            }
        }
        count = c;
        object = o;
    }

    // The jam lock is held through the report, so a timer post or expiry for this curtain waits
    // until state and generation are both set.
    std::lock_guard<std::mutex> jamLock(m_jam->mutex);
    PARSER_LOG_IF(TRACE) << " Trigger, count: " << count << ", object: " << object;
    // Object 1 is on and 0 is off; any larger value flips the state left by the last trigger.
    bool on = object == 1;
    if (object > 1)
    {
        on = !m_triggered;
        std::string since;
        if (junkLineDue(TriggerObject, since))
        {
            PARSER_LOG(WARNING) << " ASCII Object out of range detected (" << object
                                << ") in Trigger message! Guess what it should be....Result " << (on ? 1 : 0)
                                << since;
        }
    }
    m_frameGood = !formatError && object <= 1 && wellFormed(consumed);
    const int id = m_config.m_lcId;
    const std::weak_ptr<JamState> weak = m_jam;
    if (on)
    {
        m_stopWatch.start();
        m_jam->value = JamState::Indeterminate;
        // The new generation goes into the arming handler and into its expiry, so an off or a
        // newer on arriving before they run voids them.
        const uint64_t generation = ++m_jam->generation;
        m_lastTriggerOnCount = count;
        const int seconds = m_config.m_jamTimeoutSeconds;
        const auto armJamTimer = [this, weak, generation, seconds] {
            // The timer is set only on the I/O thread, and the handler gives up if the generation
            // moved on before it ran.
            m_ioService.post([weak, generation, seconds] {
                std::shared_ptr<JamState> jam = weak.lock();
                if (!jam)
                {
                    return;
                }
                std::lock_guard<std::mutex> lock(jam->mutex);
                if (jam->generation != generation)
                {
                    return;
                }
                jam->timer.expires_from_now(boost::posix_time::seconds(seconds));
                jam->timer.async_wait([weak, generation](const boost::system::error_code& error) {
                    jamTimeout(weak, generation, error);
                });
            });
        };
        // The observers first: handing the timer to the I/O thread wakes it,
        // which is no part of reporting the enter. Its handler waits for the
        // jam lock held here anyway.
        try
        {
            notifyAll([&](LightCurtainObserverInterface* o) { o->notifyObjectEnter(id); });
        }
        catch (...)
        {
            // Even when an observer throws, the timer is armed before the exception reaches parse,
            // which then drops the frame.
            armJamTimer();
            throw;
        }
        armJamTimer();
    }
    else
    {
        m_stopWatch.stop();
        m_jam->value = JamState::False;
        ++m_jam->generation;
        m_lastTriggerOffCount = count;
        // Counts the scans between the on and off counts: on 100 and off 160 give 60. When off has
        // wrapped, on 65530 and off 5 give 65535 - 65530 + 5 = 10.
        const uint16_t scans = m_lastTriggerOnCount <= m_lastTriggerOffCount
                                   ? static_cast<uint16_t>(m_lastTriggerOffCount - m_lastTriggerOnCount)
                                   : static_cast<uint16_t>(maxVal - m_lastTriggerOnCount + m_lastTriggerOffCount);
        const uint16_t msBlocked = toMilliseconds(scans, m_config.m_sampleRateMs);
        PARSER_LOG_IF(TRACE) << " Time between trigger on and off: " << m_stopWatch.getTime()
                          << " m_lastTriggerOnCount: " << m_lastTriggerOnCount << " m_lastTriggerOffCount "
                          << m_lastTriggerOffCount << " lastscansBlocked: " << scans << " lastMsBlocked: " << msBlocked
                          << " maxVal: " << maxVal;
        const auto cancelJamTimer = [this, weak] {
            m_ioService.post([weak] {
                std::shared_ptr<JamState> jam = weak.lock();
                if (jam)
                {
                    std::lock_guard<std::mutex> lock(jam->mutex);
                    boost::system::error_code ignored;
                    jam->timer.cancel(ignored);
                }
            });
        };
        // After the report, as for the enter; the generation already makes a
        // late expiry harmless.
        try
        {
            notifyAll([&](LightCurtainObserverInterface* o) { o->notifyObjectLeave(id, msBlocked); });
        }
        catch (...)
        {
            cancelJamTimer();
            throw;
        }
        cancelJamTimer();
    }

    // Contour data is handled only on the leave that ends a passage, so the previous state must be
    // on.
    if (m_config.m_enableContourData && !on && m_triggered)
    {
        if (m_config.m_measureArticleHeight)
        {
            // Height measuring keeps no contour: it is erased and sampling is switched off.
            if (m_contourData->size() > 0)
            {
                m_contourData->erase();
                m_contourDataSampling = false;
            }
            // No files are written from a measured passage: the raw scans
            // kept for them go with it.
            if (m_config.m_debugLogs)
            {
                ContourData::clearRawData();
            }
        }
        else if ((m_contourDataSampling || m_config.m_detectRollingArticles) && m_contourData->size() > 0)
        {
            // With sampling or rolling detection on and scans collected, the passage is stored and
            // examined.
            handOverContour();
        }
        else
        {
            PARSER_LOG(WARNING) << " Article leaving, but not in take sample mode";
        }
        if (m_contourData->size() == 0)
        {
            // The next passage starts with its own warnings.
            m_contourData->erase();
        }
    }
    // Stored last, because parseContour reads it to keep scans only while an article is inside,
    // and the next trigger uses it to flip an out-of-range object.
    m_triggered = on;
    return consumed;
}

void LightCurtainParser::handOverContour()
{
    PARSER_LOG(TRACE) << " Article leaving gate. Send Contour Data";
    // The time stamp is copied under m_textMutex, since setTimestamp takes the same lock from its
    // callers' threads.
    std::string timestamp;
    {
        std::lock_guard<std::mutex> lock(m_textMutex);
        timestamp = m_timestamp;
    }
    // The base is the path, '/', the time stamp, "_lc_" and a fresh UUID for each passage.
    const std::string base = m_config.m_storagePath + "/" + timestamp + "_lc_" + generateUuid();
    std::string picture = base;
    bool stored = false;
    if (m_storageUsable)
    {
        m_contourData->writePNGToFile(picture);
        // Only a data file written with result 0 leads to notifyContourStored.
        stored = m_contourData->writeToFile(base) == 0;
        if (m_config.m_debugLogs)
        {
            m_contourData->writeBMPToFile(base + ".bmp");
        }
    }
    else
    {
        m_contourData->fillout();
        if (m_config.m_debugLogs)
        {
            ContourData::clearRawData();
        }
    }
    const int id = m_config.m_lcId;
    if (m_config.m_detectRollingArticles)
    {
        const unsigned maxStart = static_cast<unsigned>(m_config.m_maxAllowedStartHeightMm);
        const unsigned minHeight = static_cast<unsigned>(m_config.m_minContourHeightMm);
        const unsigned minFront = static_cast<unsigned>(m_config.m_minFrontCurveWidthSamples);
        const unsigned minBack = static_cast<unsigned>(m_config.m_minBackCurveWidthSamples);
        // The rolling check runs whether or not files could be written, with the configured limits
        // taken as unsigned.
        if (m_contourData->couldRoll(base + ".couldroll", maxStart, minHeight, minFront, minBack,
                                     m_config.m_percentualColumnDistortionLimit,
                                     m_config.m_derivatedIrregularityLimit, m_config.m_smootheFilterLengthFactor,
                                     m_config.m_derivateWidth))
        {
            PARSER_LOG(TRACE) << " Rolling article detected, notify observers.";
            notifyAll([&](LightCurtainObserverInterface* o) { o->notifyRollingArticleDetected(id); });
        }
    }
    // Erased before the stored report, so the next passage starts empty even if an observer
    // throws.
    m_contourData->erase();
    if (stored)
    {
        notifyAll([&](LightCurtainObserverInterface* o) { o->notifyContourStored(id, base, picture); });
    }
}

void LightCurtainParser::addObserver(LightCurtainObserverInterface* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.push_back(observer);
}

void LightCurtainParser::removeAllObservers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.clear();
}

// Switching sampling on drops the collected scans so a new sample starts empty, unless rolling
// detection keeps collecting. The erase takes m_mutex against a running parse.
void LightCurtainParser::setContourDataSampling(bool on)
{
    m_contourDataSampling = on;
    if (on && !m_config.m_detectRollingArticles)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_contourData->erase();
    }
}

void LightCurtainParser::setTimestamp(const std::string& timestamp)
{
    // A refused text keeps the previous time stamp, which is initially "00000000_000000".
    if (!validTimestamp(timestamp))
    {
        PARSER_LOG(WARNING) << " Time stamp refused, it must be 1 to 32 of the characters 0-9, A-Z, a-z, _ and -";
        return;
    }
    std::lock_guard<std::mutex> lock(m_textMutex);
    m_timestamp = timestamp;
}

std::string LightCurtainParser::getFirmwareVersion()
{
    std::lock_guard<std::mutex> lock(m_textMutex);
    return m_firmwareVersion;
}

bool LightCurtainParser::getInactiveLinesError() const
{
    return m_inactiveLinesError;
}

bool LightCurtainParser::unexpectedIdleStatusReceived() const
{
    // True from the second idle status on, until prepareForRestart.
    return m_idleStatusCount > 1;
}

void LightCurtainParser::prepareForRestart()
{
    // The next idle status is accepted again; the second one after it sets the power failure flag.
    m_idleStatusCount = 0;
}

bool LightCurtainParser::jammed()
{
    std::lock_guard<std::mutex> lock(m_jam->mutex);
    return m_jam->value == JamState::True;
}

// Bytes received but not yet parsed or skipped.
std::size_t LightCurtainParser::bufferedBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data.size();
}

} // namespace sco
} // namespace zarn
