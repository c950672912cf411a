#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/thread/thread.hpp>

#include "LibLightCurtain/Source/LightCurtainConfig.h"
#include "LibUtilities/Source/RepeatedFailureLog.h"
#include "LibUtilities/Source/StopWatch.h"

namespace zarn {
namespace sco {

class ContourData;
class LightCurtainObserverInterface;

// Cuts the byte stream of one light curtain into frames and reports them to
// the observers on the caller's thread, with its locks held. Keeps what the
// supervision reads: firmware version, inactive-lines error, idle statuses and
// the jam flag, which its own thread sets when a trigger stays on too long.
class LightCurtainParser
{
public:
    typedef std::list<LightCurtainObserverInterface*> Observers;

    // Longest frame of its type, CR included: a frame that has no CR by then,
    // or a CR only beyond it, started with no frame start, and its head byte
    // is skipped. A binary contour frame holds one scan, at most a byte per
    // beam: far below 4 KiB.
    static constexpr std::size_t MaxTextFrameBytes = 1024;
    static constexpr std::size_t MaxBinaryFrameBytes = 4096;
    static constexpr std::size_t MaxTextTriggerBytes = 16;
    static constexpr std::size_t MaxStatusBytes = 64;
    static constexpr std::size_t MaxTextObjectBytes = 128;

    // junkLogPeriod: lines about bytes of no good frame are written the
    // first time, then once a period with the count since.
    LightCurtainParser(Observers observers, LightCurtainConfig config,
                       std::chrono::milliseconds junkLogPeriod = std::chrono::minutes(1));
    virtual ~LightCurtainParser();
    LightCurtainParser(const LightCurtainParser&) = delete;
    LightCurtainParser& operator=(const LightCurtainParser&) = delete;

    void add(const std::vector<uint8_t>& bytes, uint32_t length);
    // 0: a frame was consumed; 1: nothing complete is buffered; 2: bytes of
    // no known frame were skipped.
    int32_t parse();

    void addObserver(LightCurtainObserverInterface* observer);
    void removeAllObservers();
    void setContourDataSampling(bool on);
    // Refused (the previous one stays) unless 1 to 32 of [0-9A-Za-z_-].
    void setTimestamp(const std::string& timestamp);
    std::string getFirmwareVersion();
    bool getInactiveLinesError() const;
    bool unexpectedIdleStatusReceived() const;
    void prepareForRestart();
    bool jammed();

    // Tests: the jam timer's expiry has been handled for the current trigger.
    std::size_t bufferedBytes();

    struct JamState;

private:
    // What a line about bytes that make no good frame is about. Each kind
    // follows the repeated-failure rule on its own, and a good frame ends
    // them all: junk fills no log, whatever comes in how many reads.
    enum JunkKind
    {
        SkippedBytes,
        ResetReason,
        StatusState,
        SelectedLines,
        InactiveLines,
        IdleStatus,
        VersionText,
        TextDiagnostics,
        ObjectFormat,
        ObjectMinPos,
        TriggerFormat,
        TriggerObject,
        TextContour,
        ShortContour,
        FrameDropped,
        JunkKinds
    };
    // True when a line of the kind is due; `since` then holds the count of
    // them since the last line (empty for a single one).
    bool junkLineDue(JunkKind kind, std::string& since);
    void logSkipped(uint8_t head, std::size_t bytes);
    // Ends the junk: the count of what was not logged, and the next line of
    // each kind is written again.
    void goodFrame();
    // The bytes from 1 up to end are printable ASCII.
    bool printable(std::size_t end) const;
    // The frame of that length at the head ends as a curtain ends it.
    bool wellFormed(std::size_t length) const;
    std::size_t parseVersion(std::size_t cr);
    std::size_t parseDiagnostics(std::size_t cr);
    std::size_t parseObject(std::size_t cr);
    std::size_t parseContour(std::size_t cr);
    std::size_t findCr();
    std::size_t findCrFrom(std::size_t from) const;
    std::size_t parseFrame(std::size_t cr);
    std::size_t droppedFrameLength(std::size_t cr) const;
    static bool isFrameStart(uint8_t byte);
    bool followedByFrameStart(std::size_t at) const;
    std::size_t frameBound(std::size_t at) const;
    // Bytes from at on that are no frame (0: a frame, or its start, is there).
    std::size_t skippable(std::size_t at, std::size_t cr);
    std::size_t parseStatus(std::size_t cr);
    std::size_t parseTrigger(std::size_t cr);
    void handOverContour();
    void notifyAll(const std::function<void(LightCurtainObserverInterface*)>& call);
    std::string frameText(std::size_t end) const;
    void ioThread();

    std::mutex m_mutex;
    std::vector<uint8_t> m_data;
    std::unique_ptr<ContourData> m_contourData;
    Observers m_observers;
    const LightCurtainConfig m_config;
    std::atomic<bool> m_contourDataSampling;
    std::atomic<bool> m_inactiveLinesError;
    std::atomic<int32_t> m_idleStatusCount;
    std::atomic<bool> m_triggered;
    // Where the search for the next CR goes on: bytes before it hold none.
    std::size_t m_crSearchFrom;
    // Bytes skipped since their last count was logged.
    std::size_t m_skippedBytes;
    // Length of the frame being handled, once known: an exception drops it.
    std::size_t m_frameLength;
    // The frame being handled is a good one (see goodFrame).
    bool m_frameGood;
    bool m_junkSinceGoodFrame;
    std::vector<std::unique_ptr<RepeatedFailureLog>> m_junkLogs;
    uint16_t m_lastTriggerOnCount;
    uint16_t m_lastTriggerOffCount;
    StopWatch m_stopWatch;
    std::mutex m_textMutex;
    std::string m_timestamp;
    std::string m_firmwareVersion;
    bool m_storageUsable;
    boost::asio::io_service m_ioService;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    std::shared_ptr<JamState> m_jam;
    boost::thread m_ioThread;
};

} // namespace sco
} // namespace zarn
