/*
 * Test doubles for the light tower. FakeTowerBoard owns one end of a pseudo-terminal, and a thread
 * started in its constructor reads byte by byte, timestamps and records each byte, and can echo
 * it, withhold the echo or answer with a changed letter. RecordingObserver and
 * RecordingTowerControlBoard keep, under a mutex, what the module hands them, so tests can read
 * them from another thread while the module is running. eventually polls a condition until a
 * deadline.
 */
#pragma once

// Test helpers: a scripted tower board on a pseudo-terminal, a recording
// control board and a recording observer.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibLightTower/Source/LightTowerObserverInterface.h"
#include "LibUtilities/Test/PseudoTerminal.h"

namespace zarn {
namespace sco {
namespace test {

// A steady clock, so timing checks are not disturbed by changes to the wall clock.
typedef std::chrono::steady_clock Clock;

// The board's end of the line: records every byte with its arrival time and,
// while echoing, answers each with the byte and a filler. A byte is recorded
// once its echo is on the line.
class FakeTowerBoard
{
public:
    // One received byte and the moment it was read.
    struct Byte
    {
        char byte;
        Clock::time_point at;
    };

    // m_thread is declared last, so it is constructed after the pseudo-terminal and every flag are
    // ready for run() to read.
    FakeTowerBoard() : m_pty(true), m_echo(true), m_done(false), m_thread([this] { run(); }) {}
    ~FakeTowerBoard()
    {
        // run() checks this flag between reads and leaves its loop. Join follows, so the thread
        // ends before the members it uses are destroyed.
        m_done = true;
        m_pty.release();
        m_thread.join();
    }

    const std::string& path() const { return m_pty.path(); }
    // Turns all answers on or off; recording goes on either way.
    void setEcho(bool echo) { m_echo = echo; }
    // The byte of this index (counted from 0) and all after it get no echo.
    void withholdEchoFrom(std::size_t index) { m_echoLimit = index; }
    // While paused nothing is read: the line's buffer fills up.
    void setReading(bool reading) { m_reading = reading; }
    // Answers a byte with a different letter (a refusal).
    void setWrongEcho(bool wrong) { m_wrong = wrong; }
    // Writes to the tower's side of the line, for example a button message.
    void send(const std::string& bytes) { m_pty.write(bytes); }

    // Returns a copy made under the lock, so callers can iterate without holding it.
    std::vector<Byte> bytes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    std::string text() const
    {
        std::string s;
        for (const Byte& b : bytes())
        {
            s += b.byte;
        }
        return s;
    }
    // Polls every 5 ms. One more check after the deadline counts a byte that arrived just as time
    // ran out.
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end)
        {
            if (bytes().size() >= count)
            {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return bytes().size() >= count;
    }

private:
    void run()
    {
        while (!m_done)
        {
            // While paused the loop does not read, so the tower's writes pile up in the line's
            // buffer.
            if (!m_reading)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const std::string in = m_pty.read(1, std::chrono::milliseconds(20));
            if (in.empty())
            {
                continue;
            }
            // Stamped before the echo is written, so the time is when the byte was read, not when
            // it was answered.
            const Clock::time_point at = Clock::now();
            // The number recorded so far is this byte's index, since it is recorded only below.
            // With withholdEchoFrom(3), bytes 0 to 2 are answered and byte 3 onward is not.
            if (m_echo && bytes().size() < m_echoLimit)
            {
                // The answer is the byte and a '0'. A wrong answer flips bit 0x20, which swaps the
                // case of an ASCII letter, so 'f' is answered with 'F'.
                m_pty.write(std::string(1, m_wrong ? static_cast<char>(in[0] ^ 0x20) : in[0]) + "0");
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes.push_back(Byte{in[0], at});
        }
    }

    PseudoTerminal m_pty;
    std::atomic<bool> m_echo;
    std::atomic<bool> m_wrong{false};
    // The largest size_t, so no byte is withheld until a test sets a limit.
    std::atomic<std::size_t> m_echoLimit{static_cast<std::size_t>(-1)};
    std::atomic<bool> m_reading{true};
    std::atomic<bool> m_done;
    mutable std::mutex m_mutex;
    std::vector<Byte> m_bytes;
    std::thread m_thread;
};

class RecordingObserver : public LightTowerObserverInterface
{
public:
    // May be called on the module's thread; the lock guards against a test reading at the same
    // time.
    void notifyHWButtonPressed(HWButtonType button) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_buttons.push_back(button);
    }
    // Copied as ints so tests can compare against enumerators of either type.
    std::vector<int> buttons() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<int>(m_buttons.begin(), m_buttons.end());
    }

private:
    mutable std::mutex m_mutex;
    std::vector<HWButtonType> m_buttons;
};

// Records every digital-output map; everything else is refused.
class RecordingTowerControlBoard : public ControlBoardControlInterface
{
public:
    // One call's worth of digital outputs, keyed by output id.
    typedef std::map<ControlBoardTypes::DigitalOutputIdType, ControlBoardTypes::DigitalOutputStateType> Outputs;

    std::vector<Outputs> outputs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_outputs;
    }
    std::vector<std::string> ports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ports;
    }

    // Every map is accepted and recorded in call order; tests read the size and contents of the
    // latest one.
    bool setDigitalOutput(const Outputs& outputs) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputs.push_back(outputs);
        return true;
    }
    bool setSerialPort(const std::string& port) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ports.push_back(port);
        return true;
    }
    bool closeCurrentSerialPort() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Logged as the literal "close" in the same list, so the order of closing and opening can
        // be checked.
        m_ports.push_back("close");
        return true;
    }
    bool setBeltSpeed(const ControlBoardTypes::BeltIdType&, const ControlBoardTypes::BeltSpeedType&,
                      unsigned char) override
    {
        return false;
    }
    bool setBeltSpeedAll(const ControlBoardTypes::BeltSpeedType&, unsigned char) override { return false; }
    bool moveDividerArm(const ControlBoardTypes::DividerArmDirectionType&) override { return false; }
    // Refers to a member, so the reference stays valid for as long as the board exists.
    const ControlBoardTypes::DividerArmDirectionType& getDividerArmDirection() override { return m_divider; }
    bool setLed(const ControlBoardTypes::LedIdType&, const ControlBoardTypes::LedStateType&) override
    {
        return false;
    }
    bool moveReferenceArm(const ControlBoardTypes::ReferenceArmDirectionType&) override { return false; }
    const ControlBoardTypes::ReferenceArmDirectionType& getReferenceArmDirection() override { return m_reference; }
    bool getLightIntensity() override { return false; }
    bool setPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>&) override { return false; }
    bool getPowerControlStatus() override { return false; }
    bool getMotorOverloadStatus() override { return false; }
    bool getTemperature() override { return false; }
    bool getBeltMotorStatus() override { return false; }
    bool getDigitalOutputStatus() override { return false; }
    bool getDigitalInputStatus() override { return false; }

private:
    mutable std::mutex m_mutex;
    std::vector<Outputs> m_outputs;
    std::vector<std::string> m_ports;
    ControlBoardTypes::DividerArmDirectionType m_divider{};
    ControlBoardTypes::ReferenceArmDirectionType m_reference{};
};

// Polls every 5 ms until the condition holds or ms milliseconds pass; a last check after the
// deadline decides the result.
inline bool eventually(const std::function<bool()>& condition, int ms = 3000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end)
    {
        if (condition())
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

} // namespace test
} // namespace sco
} // namespace zarn
