/*
 * Three helpers drive the weight logic in tests. EventLoop keeps an io_service running on its own
 * thread until it is destroyed. ManualClock holds a mutex-guarded time that changes only when the
 * test calls advance. shortTiming builds a Timing whose now reads that clock, so timed behaviour
 * follows the test's steps rather than the wall clock. RecordingObserver turns each observer
 * callback into one text line passed to add.
 */
#pragma once

// Test helpers of the weight logic: an event loop on its own thread, a clock
// the test moves, short waits and an observer that records every report.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibWeightLogic/Source/StableWeightObserverInterface.h"
#include "LibWeightLogic/Source/WeightLogic.h"
#include "LibWeightLogic/Source/WeightLogicImplementation.h"
#include "LibWeightLogic/Test/ReportRecorder.h"

namespace zarn {
namespace sco {
namespace test {

class EventLoop
{
public:
    // Members are built in declaration order, so m_ioService exists before the work object and the
    // thread use it. The work object keeps run() from returning while the queue is empty.
    EventLoop() : m_work(new boost::asio::io_service::work(m_ioService)), m_thread([this] { m_ioService.run(); }) {}
    ~EventLoop()
    {
        // Dropping the work object lets run() end once it is idle, and stop() ends it even with
        // handlers still queued. The join must come before the members are destroyed, because the
        // thread still uses m_ioService.
        m_work.reset();
        m_ioService.stop();
        m_thread.join();
    }
    boost::asio::io_service& ioService() { return m_ioService; }

private:
    boost::asio::io_service m_ioService;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    std::thread m_thread;
};

class ManualClock
{
public:
    // The clock starts at a fixed time, so every test run sees the same timestamps.
    ManualClock() : m_now(boost::posix_time::time_from_string("2026-03-02 10:00:00.000")) {}
    boost::posix_time::ptime now()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }
    // Time moves only here. The mutex lets the test thread advance the clock while the event-loop
    // thread reads it through now().
    void advance(boost::posix_time::time_duration step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_now += step;
    }

private:
    std::mutex m_mutex;
    boost::posix_time::ptime m_now;
};

inline weightLogic::Timing shortTiming(const std::shared_ptr<ManualClock>& clock)
{
    weightLogic::Timing timing;
    // The lambda holds its own copy of the shared_ptr, so the clock lives as long as this Timing
    // does.
    timing.now = [clock] { return clock->now(); };
    timing.second = std::chrono::milliseconds(20);
    timing.autoTareInterval = std::chrono::milliseconds(40);
    timing.staticWeightPeriod = std::chrono::milliseconds(30);
    // The other intervals are tens of milliseconds, while this one is 3000 ms, 150 times the 20 ms
    // second.
    timing.overloadEnterTimeFilter = std::chrono::milliseconds(3000);
    return timing;
}

// Every report as one text: "changing 120", "stable 250 250 raw 30x0",
// "unstable", "invalid 1", "status 3".
class RecordingObserver : public StableWeightObserverInterface, public ReportRecorder
{
public:
    void notifyStable(const int& weight, const int& difference, const std::vector<int>& rawWeights,
                      const std::vector<int>& rawTimes) override
    {
        std::ostringstream text;
        text << "stable " << weight << " " << difference << " raw";
        // allZero stays true for an empty vector, so no weights print as "raw 0x0".
        bool allZero = true;
        for (int w : rawWeights)
        {
            allZero = allZero && w == 0;
        }
        if (allZero)
        {
            text << " " << rawWeights.size() << "x0";
        }
        else
        {
            for (int w : rawWeights)
            {
                text << " " << w;
            }
        }
        // The time count is printed only when it differs from the weight count; for example, three
        // weights with two times end in " times 2".
        if (rawTimes.size() != rawWeights.size())
        {
            text << " times " << rawTimes.size();
        }
        add(text.str());
    }
    void notifyChanging(const int& difference) override { add("changing " + std::to_string(difference)); }
    void notifyUnstable() override { add("unstable"); }
    void notifyInvalid(bool overload) override { add(std::string("invalid ") + (overload ? "1" : "0")); }
    void notifyWeightLogicStatus(WeightLogicStatus_t status) override
    {
        add("status " + std::to_string(static_cast<int>(status)));
    }
};

} // namespace test
} // namespace sco
} // namespace zarn
