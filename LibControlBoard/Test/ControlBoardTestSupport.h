/*
 * FakeBoard is built on the real hardware interface base, so the base's ping supervision, status
 * check and stop run against test-controlled answers. Its constructor swaps the base's medium for
 * a RecordingMedium and keeps a typed handle to it, so tests can make start, close or send fail.
 * Every command becomes a text line in the board's call list, and in a shared order list when one
 * is set. Each command returns the board's m_answer. RecordingObserver turns each notification
 * into a line under a mutex and wakes waitFor. The free helpers count tokens, read the number
 * after a "Send command: " marker, and build a minimal board config.
 */
#pragma once

// Test helpers of the control board: a recording observer, a medium that
// records what it is given, and a fake board whose answers a test sets.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "LibControlBoard/Source/CommunicationMediumInterface.h"
#include "LibControlBoard/Source/ControlBoardHardwareInterface.h"
#include "LibControlBoard/Source/ControlBoardObserverInterface.h"

namespace zarn {
namespace sco {
namespace test {

// Records every report as a line of text.
class RecordingObserver : public ControlBoardObserverInterface
{
public:
    void notifySensorState(const ControlBoardTypes::SensorIdType& sensor,
                           const ControlBoardTypes::SensorStateType& state) override
    {
        // Each notification is rendered as a fixed word followed by its values, so tests compare
        // plain strings.
        record("sensor " + std::to_string(sensor) + (state == ControlBoardTypes::SS_on ? " on" : " off"));
    }
    void notifyControlBoardStatus(const ControlBoardTypes::SensorStateType& status) override
    {
        record(std::string("board ") + (status == ControlBoardTypes::SS_on ? "on" : "off"));
    }
    void notifyMachineConfiguration(const ControlBoardTypes::MachineConfiguration& configuration) override
    {
        record("configuration " + std::to_string(configuration.exitBeltType) + " " +
               std::to_string(configuration.machineDirection) + " " +
               std::to_string(configuration.additionalExitBeltLength));
    }
    void notifyLightIntensity(const unsigned short& intensity) override
    {
        record("light " + std::to_string(intensity));
    }
    void notifyPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>& status) override
    {
        std::string text = "power";
        for (const auto& s : status)
        {
            text += " " + std::to_string(s.first) + ":" + std::to_string(s.second);
        }
        record(text);
    }
    void notifyMotorOverloadStatus(const std::map<std::string, bool>& status) override
    {
        std::string text = "overload";
        for (const auto& s : status)
        {
            text += " " + s.first + ":" + std::to_string(s.second);
        }
        record(text);
    }
    void notifyTemperature(const unsigned short& external1, const unsigned short& external2,
                           const unsigned short& onBoard) override
    {
        record("temperature " + std::to_string(external1) + " " + std::to_string(external2) + " " +
               std::to_string(onBoard));
    }
    void notifyBeltMotorStatus(const std::set<ControlBoardTypes::BeltMotorStatus>& status) override
    {
        std::string text = "motors";
        for (const auto& s : status)
        {
            // The set's own ordering decides the order of the belt entries in the line.
            text += " " + std::to_string(s.beltId) + ":" + std::to_string(s.speed) + ":" + std::to_string(s.direction) +
                    ":" + std::to_string(static_cast<int>(s.speedPercentage));
        }
        record(text);
    }
    void notifyDigitalOutputStatus(const std::map<std::string, ControlBoardTypes::SensorStateType>& status) override
    {
        std::string text = "outputs";
        for (const auto& s : status)
        {
            text += " " + s.first + ":" + std::to_string(s.second);
        }
        record(text);
    }

    // Returns a copy taken under the lock, so callers can iterate it while other threads keep
    // recording.
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    // Events starting with the prefix.
    std::vector<std::string> events(const std::string& prefix)
    {
        std::vector<std::string> selected;
        for (const std::string& event : events())
        {
            // Events shorter than the prefix never match. An empty prefix matches every event.
            if (event.compare(0, prefix.size(), prefix) == 0)
            {
                selected.push_back(event);
            }
        }
        return selected;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }
    // The predicate scans the whole list, so an event recorded before the call also counts.
    // Returns false if the timeout passes first.
    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, timeout, [&] {
            for (const std::string& e : m_events)
            {
                if (e == event)
                {
                    return true;
                }
            }
            return false;
        });
    }

private:
    void record(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
        // Wakes every waiter. Each one checks its own event again under the lock.
        m_condition.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<std::string> m_events;
};

// A medium that keeps what is sent; open after start unless told otherwise.
class RecordingMedium : public CommunicationMediumInterface
{
public:
    // Stores the port even when opening is set to fail. Whether the medium is open follows
    // m_opens.
    bool start(const std::string& port) override
    {
        m_port = port;
        m_open = m_opens.load();
        return m_opens;
    }
    void stop() override { ++m_stops; }
    // Always marks the medium closed. m_closes only sets the return value.
    bool close() override
    {
        m_open = false;
        return m_closes;
    }
    bool is_open() override { return m_open; }
    // Keeps the bytes even when m_accepts makes the send return false.
    bool asyncSend(const std::string& bytes) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sent += bytes;
        return m_accepts;
    }
    std::string getPortName() override { return m_port; }

    std::string sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }

    // Public so tests can flip them. They are atomics because the ping supervision thread may read
    // them while the test writes.
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_opens{true};
    std::atomic<bool> m_closes{true};
    std::atomic<bool> m_accepts{true};
    std::atomic<int> m_stops{0};
    std::string m_port;

private:
    std::mutex m_mutex;
    std::string m_sent;
};

// A board whose answers the test sets; records the calls as text.
class FakeBoard : public ControlBoardHardwareInterface
{
public:
    FakeBoard(const ControlBoardConfig& config, boost::shared_ptr<SharedData> sharedData, bool testMode = false,
              const ControlBoardTiming& timing = ControlBoardTiming())
        : ControlBoardHardwareInterface(config, {}, sharedData, testMode, timing)
    {
        // The base's m_medium and m_recordingMedium point at the same object.
        m_medium = m_recordingMedium = std::make_shared<RecordingMedium>();
    }
    // Runs the base shutdown while this class's members still exist, since ping(), which may still
    // be scheduled, uses them.
    ~FakeBoard() override { shutdownBase(); }

    bool init() override
    {
        // Only arms supervision, without sending anything. Before this no ping runs.
        armPingSupervision();
        return true;
    }
    bool start() override { return m_recordingMedium->start(m_config.comPort); }
    bool startCommunication(const std::string& port) override
    {
        record("startCommunication " + port);
        return m_recordingMedium->start(port);
    }
    ControlBoardResponseStatusType getLastResponse() override { return m_response; }
    std::string getMotorOverloadStatusDetails() override { return "overload details"; }
    // Records its values and returns m_answer. Unlike the other commands it does not go through
    // answer().
    int setBeltSpeed(const ControlBoardTypes::BeltIdType& belt, const ControlBoardTypes::BeltSpeedType& speed,
                     const unsigned char& value, const ControlBoardTypes::MotorDirectionType& direction) override
    {
        record("setBeltSpeed " + std::to_string(belt) + " " + std::to_string(speed) + " " + std::to_string(value) +
               " " + std::to_string(direction));
        return m_answer;
    }
    int setBeltSpeedAll(
        const ControlBoardTypes::BeltSpeedType& speed, const unsigned char& value,
        const std::map<ControlBoardTypes::BeltIdType, ControlBoardTypes::MotorDirectionType>& directions) override
    {
        std::string text = "setBeltSpeedAll " + std::to_string(speed) + " " + std::to_string(value);
        // The map iterates by belt id, which makes the recorded text predictable.
        for (const auto& d : directions)
        {
            text += " " + std::to_string(d.first) + ":" + std::to_string(d.second);
        }
        record(text);
        return m_answer;
    }
    int setLed(const ControlBoardTypes::LedIdType& led, const ControlBoardTypes::LedStateType& state) override
    {
        return answer("setLed " + std::to_string(led) + " " + std::to_string(state));
    }
    int moveDividerArm(const ControlBoardTypes::DividerArmDirectionType& direction) override
    {
        return answer("moveDividerArm " + std::to_string(direction));
    }
    ControlBoardTypes::DividerArmDirectionType getDividerArmDirection() override { return m_dividerArm; }
    int moveReferenceArm(const ControlBoardTypes::ReferenceArmDirectionType& direction) override
    {
        return answer("moveReferenceArm " + std::to_string(direction));
    }
    ControlBoardTypes::ReferenceArmDirectionType getReferenceArmDirection() override { return m_referenceArm; }
    int getLightIntensity() override { return answer("getLightIntensity"); }
    int setPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>&) override
    {
        return answer("setPowerControlStatus");
    }
    int getPowerControlStatus() override { return answer("getPowerControlStatus"); }
    int getMotorOverloadStatus() override { return answer("getMotorOverloadStatus"); }
    int getTemperature() override { return answer("getTemperature"); }
    int getBeltMotorStatus() override { return answer("getBeltMotorStatus"); }
    int setDigitalOutput(const std::map<ControlBoardTypes::DigitalOutputIdType,
                                        ControlBoardTypes::DigitalOutputStateType>&) override
    {
        return answer("setDigitalOutput");
    }
    int getDigitalOutputStatus() override { return answer("getDigitalOutputStatus"); }
    int getDigitalInputStatus() override { return answer("getDigitalInputStatus"); }
    // With a script, the answers are taken from it and the supervision ends
    // after the last one.
    bool ping() override
    {
        // Counted before the lock, so m_pings also counts pings still waiting on a script change.
        ++m_pings;
        std::lock_guard<std::mutex> lock(m_scriptMutex);
        if (m_script.empty())
        {
            return m_pingAnswer;
        }
        const bool answer = m_script.front();
        m_script.erase(m_script.begin());
        // Ends supervision from inside the last scripted ping, so no ping follows it.
        if (m_script.empty())
        {
            endPingSupervision();
        }
        return answer;
    }
    void setScript(const std::vector<bool>& answers)
    {
        std::lock_guard<std::mutex> lock(m_scriptMutex);
        m_script = answers;
    }
    void handleIncomingMessage(const std::vector<unsigned char>&) override {}

    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::string lastCall()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.empty() ? "" : m_calls.back();
    }
    void endSupervision() { endPingSupervision(); }
    // Reads the base's count of missed pings.
    int32_t missedPings() const { return m_missedPingCount; }

    std::shared_ptr<RecordingMedium> m_recordingMedium;
    std::atomic<int> m_answer{1};
    std::atomic<bool> m_pingAnswer{true};
    std::atomic<int> m_pings{0};
    ControlBoardResponseStatusType m_response = ack;
    ControlBoardTypes::DividerArmDirectionType m_dividerArm = ControlBoardTypes::DA_unknown;
    ControlBoardTypes::ReferenceArmDirectionType m_referenceArm = ControlBoardTypes::RA_unknown;
    // Shared by the boards of a test, to see the order they were called in.
    std::vector<std::string>* m_order = nullptr;

private:
    int answer(const std::string& call)
    {
        record(call);
        return m_answer;
    }
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
        if (m_order != nullptr)
        {
            // Prefixed with the board id and a space, so tests can tell which board an entry came
            // from.
            m_order->push_back(m_config.id + " " + call);
        }
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::mutex m_scriptMutex;
    std::vector<bool> m_script;
};

// How often the token occurs in the text (a log, a wire).
inline std::size_t occurrences(const std::string& text, const std::string& token)
{
    std::size_t found = 0;
    // The search goes on from one past each hit, so overlapping hits count: "aa" occurs twice in
    // "aaa". An empty token counts text.size() + 1.
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1))
    {
        ++found;
    }
    return found;
}

// The letter of an MKII driver's "Send command: " line, or -1. Its resends
// are logged apart, so these lines count each letter the queue sent once.
inline int sentLetter(const std::string& line)
{
    const std::string marker = "Send command: ";
    const std::size_t at = line.find(marker);
    // std::stoi reads the leading digits after the marker and throws if none follow.
    return at == std::string::npos ? -1 : std::stoi(line.substr(at + marker.size()));
}

// An empty port leaves comPort empty. Other fields keep their defaults.
inline ControlBoardConfig boardConfig(const std::string& id, const std::string& port = "")
{
    ControlBoardConfig config;
    config.id = id;
    config.comPort = port;
    config.machineType = "QB";
    return config;
}

} // namespace test
} // namespace sco
} // namespace zarn
