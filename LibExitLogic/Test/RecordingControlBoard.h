/*
 * Stands in for the control board in exit-logic tests. Each belt speed command and divider-arm
 * move is appended under one mutex and handed out as a copy, so a test can inspect them while line
 * threads keep issuing commands. Every command override reports success. After close(), each call
 * is still carried out and also counted, so a test can assert that nothing reached the board once
 * shutdown began. Direction getters return fixed unknown values.
 */
#pragma once

// Test helper: a control board that records the belt and divider-arm commands
// and counts every call made after close().

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "LibControlBoard/Source/ControlBoardControlInterface.h"

namespace zarn {
namespace sco {
namespace test {

class RecordingControlBoard : public ControlBoardControlInterface
{
public:
    struct BeltCommand
    {
        ControlBoardTypes::BeltIdType belt;
        ControlBoardTypes::BeltSpeedType speed;
        unsigned char percentage;
    };

    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // appending.
    std::vector<BeltCommand> beltCommands() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_belts;
    }
    std::vector<ControlBoardTypes::DividerArmDirectionType> armMoves() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arm;
    }
    // Runs (speed 1, 100) of one belt so far.
    int runs(ControlBoardTypes::BeltIdType belt) const { return count(belt, ControlBoardTypes::BS_low); }
    // Counts only BS_zero commands sent with percentage 100; a stop sent with any other percentage
    // is not counted.
    int stops(ControlBoardTypes::BeltIdType belt) const { return count(belt, ControlBoardTypes::BS_zero); }
    // Recording continues after close(); from then on every call is also added to
    // callsAfterClose().
    void close() { m_closed = true; }
    int callsAfterClose() const { return m_lateCalls; }

    bool setSerialPort(const std::string&) override { return note(); }
    bool closeCurrentSerialPort() override { return note(); }
    bool setBeltSpeed(const ControlBoardTypes::BeltIdType& belt, const ControlBoardTypes::BeltSpeedType& speed,
                      unsigned char percentage) override
    {
        note();
        // The callback runs before the lock is taken, so it may call beltCommands() or runs()
        // without deadlocking. The command it sees is not yet in m_belts.
        if (onBeltCommand)
        {
            onBeltCommand(BeltCommand{belt, speed, percentage});
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_belts.push_back(BeltCommand{belt, speed, percentage});
        return true;
    }
    // Runs on the caller's thread before a belt command is recorded (set
    // before the line starts).
    std::function<void(const BeltCommand&)> onBeltCommand;
    bool setBeltSpeedAll(const ControlBoardTypes::BeltSpeedType&, unsigned char) override { return note(); }
    bool moveDividerArm(const ControlBoardTypes::DividerArmDirectionType& direction) override
    {
        note();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arm.push_back(direction);
        return true;
    }
    const ControlBoardTypes::DividerArmDirectionType& getDividerArmDirection() override
    {
        note();
        // Returns a reference to a member that nothing changes, so every caller sees DA_unknown
        // regardless of earlier moveDividerArm calls.
        return m_direction;
    }
    bool setLed(const ControlBoardTypes::LedIdType&, const ControlBoardTypes::LedStateType&) override { return note(); }
    bool moveReferenceArm(const ControlBoardTypes::ReferenceArmDirectionType&) override { return note(); }
    const ControlBoardTypes::ReferenceArmDirectionType& getReferenceArmDirection() override
    {
        note();
        return m_reference;
    }
    bool getLightIntensity() override { return note(); }
    bool setPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>&) override { return note(); }
    bool getPowerControlStatus() override { return note(); }
    bool getMotorOverloadStatus() override { return note(); }
    bool getTemperature() override { return note(); }
    bool getBeltMotorStatus() override { return note(); }
    bool setDigitalOutput(
        const std::map<ControlBoardTypes::DigitalOutputIdType, ControlBoardTypes::DigitalOutputStateType>&) override
    {
        return note();
    }
    bool getDigitalOutputStatus() override { return note(); }
    bool getDigitalInputStatus() override { return note(); }

private:
    // Returns true so the plain overrides can report success and count a late call in one
    // expression.
    bool note()
    {
        if (m_closed)
        {
            ++m_lateCalls;
        }
        return true;
    }
    int count(ControlBoardTypes::BeltIdType belt, ControlBoardTypes::BeltSpeedType speed) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (const BeltCommand& command : m_belts)
        {
            // A command matches only when belt, speed and percentage 100 all agree, e.g.
            // (separator, BS_low, 50) is not a run.
            n += command.belt == belt && command.speed == speed && command.percentage == 100 ? 1 : 0;
        }
        return n;
    }

    // Mutable so the const getters can lock it; it guards the two command vectors but not the
    // atomics.
    mutable std::mutex m_mutex;
    std::vector<BeltCommand> m_belts;
    std::vector<ControlBoardTypes::DividerArmDirectionType> m_arm;
    ControlBoardTypes::DividerArmDirectionType m_direction = ControlBoardTypes::DA_unknown;
    ControlBoardTypes::ReferenceArmDirectionType m_reference = ControlBoardTypes::RA_unknown;
    // Atomic because close() and the board calls can come from different threads.
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_lateCalls{0};
};

} // namespace test
} // namespace sco
} // namespace zarn
