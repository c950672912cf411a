#pragma once

// Test helper: one exit line (single for exit belt type 1, dual otherwise) on a
// scheduler and a clock the test drives, with a recording control board and
// observer and its receipt files in a temp folder.

#include <memory>

#include <boost/asio/io_service.hpp>
#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibExitLogic/Source/StateMachine/DualLineStateMachineImplementation.h"
#include "LibExitLogic/Source/StateMachine/SingleLineStateMachineImplementation.h"
#include "LibExitLogic/Test/ManualBeltClock.h"
#include "LibExitLogic/Test/RecordingControlBoard.h"
#include "LibExitLogic/Test/RecordingExitObserver.h"
#include "LibExitLogic/Test/TempWorkingDirectory.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

namespace zarn {
namespace sco {
namespace test {

class LineRig
{
public:
    LineRig() = default;
    LineRig(const LineRig&) = delete;
    LineRig& operator=(const LineRig&) = delete;
    virtual ~LineRig()
    {
        if (line)
        {
            line->stop();
        }
    }

    void make(int exitBeltType, int direction = -1)
    {
        exitLogic::LineOptions options;
        options.clock = &clock;
        options.threadedScheduler = threaded;
        options.switchPause = switchPause;
        if (exitBeltType == ControlBoardTypes::MachineConfiguration::EB_single_line)
        {
            line.reset(new exitLogic::SingleLineStateMachineImplementation(&io, options));
        }
        else
        {
            line.reset(new exitLogic::DualLineStateMachineImplementation(&io, options));
        }
        ControlBoardTypes::MachineConfiguration machine;
        machine.exitBeltType = static_cast<ControlBoardTypes::MachineConfiguration::ExitBeltType>(exitBeltType);
        machine.machineDirection = direction;
        ASSERT_TRUE(line->init(&configuration, &board, nullptr, {&observer}, machine));
        flush();
    }
    // Runs the receipt writes requested so far.
    void flush()
    {
        io.restart();
        io.poll();
    }
    // Lets the belt machines take what was queued to them (threaded: their
    // own thread does).
    void runMachines() { line->runPendingEvents(); }
    // Moves the belt clock on; the machines react to every expiry on the way.
    void after(long milliseconds)
    {
        clock.advance(boost::posix_time::milliseconds(milliseconds), [this] { runMachines(); });
        runMachines();
    }
    void sensor(int id, bool on)
    {
        line->notifySensorState(static_cast<ControlBoardTypes::SensorIdType>(id),
                                on ? ControlBoardTypes::SS_on : ControlBoardTypes::SS_off);
        runMachines();
    }

    boost::posix_time::time_duration switchPause = boost::posix_time::milliseconds(100);
    bool threaded = false; // the belt machines on a scheduler thread of their own
    ScopedLogDirectory logs;
    TempWorkingDirectory folder;
    FakeConfigurationInterface configuration;
    RecordingControlBoard board;
    RecordingExitObserver observer;
    ManualBeltClock clock;
    boost::asio::io_service io;
    std::unique_ptr<exitLogic::LineStateMachineBase> line;
};

class LineFixture : public ::testing::Test, public LineRig
{
};

} // namespace test
} // namespace sco
} // namespace zarn
