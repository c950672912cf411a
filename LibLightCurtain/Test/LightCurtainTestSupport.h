#pragma once

// Test helpers of the light-curtain tests: an observer that records every
// report, and a fake curtain that plays the device on a pty master.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LibLightCurtain/Source/LightCurtainConfig.h"
#include "LibLightCurtain/Source/LightCurtainObserverInterface.h"
#include "LibLightCurtain/Source/LightCurtainTiming.h"
#include "LibLogger/Test/WaitFor.h"
#include "LibUtilities/Test/PseudoTerminal.h"

namespace zarn {
namespace sco {
namespace test {

// Each report as one text line: "enter 1", "leave 1 37", "details 1 10 20 37 2 4",
// "contour 1 <file> <picture>", "height 1 5", "rolling 1".
class RecordingObserver : public LightCurtainObserverInterface
{
public:
    void notifyObjectEnter(int id) override { record("enter " + std::to_string(id)); }
    void notifyObjectLeave(int id, uint16_t msBlocked) override
    {
        record("leave " + std::to_string(id) + " " + std::to_string(msBlocked));
    }
    void notifyObjectDetails(int id, uint16_t minPos, uint16_t height, uint16_t msBlocked, uint32_t minArea,
                             uint32_t maxArea) override
    {
        std::ostringstream text;
        text << "details " << id << " " << minPos << " " << height << " " << msBlocked << " " << minArea << " "
             << maxArea;
        record(text.str());
    }
    void notifyContourStored(int id, const std::string& fileName, const std::string& pictureFileName) override
    {
        record("contour " + std::to_string(id) + " " + fileName + " " + pictureFileName);
    }
    void notifyArticleHeightInfo(int id, int height) override
    {
        record("height " + std::to_string(id) + " " + std::to_string(height));
    }
    void notifyRollingArticleDetected(int id) override { record("rolling " + std::to_string(id)); }

    std::vector<std::string> reports()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        return waitFor([&] { return reports().size() >= count; }, timeout);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
    }

private:
    void record(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(text);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_reports;
};

inline std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int v : values)
    {
        text += static_cast<char>(v);
    }
    return text;
}

// Short waits for the controller's start-up and supervision.
inline LightCurtainTiming fastTiming()
{
    LightCurtainTiming timing;
    timing.m_supervisionPeriodMs = 150;
    timing.m_answerPollMs = 5;
    timing.m_answerPolls = 20;
    timing.m_commandGapMs = 5;
    timing.m_calibrateWaitMs = 60;
    timing.m_portSwitchHoldOffMs = 600;
    return timing;
}

// The short waits, but the station's own waits for the curtain's answers to the
// calibrate and start commands, for tests whose set-up must succeed: on a busy
// machine the answers come later than the short waits allow.
inline LightCurtainTiming fastTimingWithStationAnswerWaits()
{
    const LightCurtainTiming station;
    LightCurtainTiming timing = fastTiming();
    timing.m_calibrateWaitMs = station.m_calibrateWaitMs;
    timing.m_answerPollMs = station.m_answerPollMs;
    timing.m_answerPolls = station.m_answerPolls;
    return timing;
}

// A serial curtain on the master side of a pty: records each command (up to
// its CR) with the time it arrived, and answers like a curtain unless told to
// keep silent.
class FakeCurtain
{
public:
    struct Command
    {
        std::string text;
        std::chrono::steady_clock::time_point at;
    };

    FakeCurtain() : m_thread([this] { run(); }) {}
    ~FakeCurtain()
    {
        m_stop = true;
        m_pty.release();
        m_thread.join();
    }

    const std::string& path() const { return m_pty.path(); }
    test::PseudoTerminal& pty() { return m_pty; }

    std::atomic<bool> m_silent{false};          // answers nothing
    std::atomic<bool> m_silentAfterCalibrate{false};
    std::atomic<bool> m_answerVersion{true};
    std::atomic<bool> m_silentAfterStart{false};
    std::atomic<bool> m_idleStatus{false};       // status frames report the state 'I'
    std::atomic<int> m_inactiveLines{6};

    std::string statusFrame() const
    {
        return std::string("Ss") + (m_idleStatus ? "I" : "N") + "00 160 " + std::to_string(m_inactiveLines) + " \r";
    }

    void send(const std::string& frame)
    {
        // The controller may have closed its side meanwhile: no test failure.
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_pty.write(frame, true);
    }

    std::vector<Command> commands()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    std::vector<std::string> commandTexts()
    {
        std::vector<std::string> texts;
        for (const Command& c : commands())
        {
            texts.push_back(c.text);
        }
        return texts;
    }
    std::size_t count(const std::string& text)
    {
        std::size_t n = 0;
        for (const Command& c : commands())
        {
            n += c.text == text ? 1 : 0;
        }
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.clear();
    }

private:
    void run()
    {
        std::string pending;
        while (!m_stop)
        {
            pollfd pfd{m_pty.master(), POLLIN, 0};
            if (::poll(&pfd, 1, 10) <= 0 || !(pfd.revents & POLLIN))
            {
                continue;
            }
            char buffer[512];
            const ssize_t n = ::read(m_pty.master(), buffer, sizeof(buffer));
            if (n <= 0)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t cr;
            while ((cr = pending.find('\r')) != std::string::npos)
            {
                const std::string command = pending.substr(0, cr + 1);
                pending.erase(0, cr + 1);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_commands.push_back({command, std::chrono::steady_clock::now()});
                }
                answer(command);
            }
        }
    }

    void answer(const std::string& command)
    {
        if (m_silent)
        {
            return;
        }
        if (command == "VI\r")
        {
            if (m_answerVersion)
            {
                send("$I LightCurtain $Name: FakeCurtain_1.0 $ \r");
            }
        }
        else if (command == "CC\r")
        {
            if (!m_silentAfterCalibrate)
            {
                send(statusFrame());
            }
        }
        else if (command == "C1\r" || command == "C2\r")
        {
            if (!m_silentAfterStart)
            {
                send(statusFrame());
            }
        }
        else if (command == "CS\r")
        {
            send(statusFrame());
        }
    }

    test::PseudoTerminal m_pty;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::mutex m_writeMutex;
    std::vector<Command> m_commands;
    std::thread m_thread;
};

} // namespace test
} // namespace sco
} // namespace zarn
