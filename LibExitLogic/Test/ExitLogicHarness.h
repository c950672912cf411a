#pragma once

// Test helper: an exit-logic module wired to a recording control board, two
// recording observers and a configuration, fed like the control board does.

#include <memory>
#include <string>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibExitLogic/Source/ExitLogic.h"
#include "LibExitLogic/Test/RecordingControlBoard.h"
#include "LibExitLogic/Test/RecordingExitObserver.h"

namespace zarn {
namespace sco {
namespace test {

inline ExitLogic::Options shortExitTimes()
{
    ExitLogic::Options options;
    options.startupWait = boost::posix_time::milliseconds(200);
    options.line.switchPause = boost::posix_time::milliseconds(300);
    return options;
}

class ExitLogicHarness
{
public:
    explicit ExitLogicHarness(const ExitLogic::Options& options = shortExitTimes()) : module(new ExitLogic(options))
    {
        module->setConfigurationInterface(&configuration);
        module->setControlBoardControlInterface(&board);
        module->addExitLogicObserver(&first);
        module->addExitLogicObserver(&second);
    }

    ControlBoardObserverInterface& boardObserver() { return *module->getControlBoardObserverInterface(); }
    ExitLogicControlInterface& control() { return *module->getExitLogicControlInterface(); }

    void sensor(int id, bool on)
    {
        boardObserver().notifySensorState(static_cast<ControlBoardTypes::SensorIdType>(id),
                                          on ? ControlBoardTypes::SS_on : ControlBoardTypes::SS_off);
    }
    // The six exit sensors 0 to 5, all off.
    void sensorsOff()
    {
        for (int id = 0; id <= 5; ++id)
        {
            sensor(id, false);
        }
    }
    void machine(int exitBeltType, int direction = -1, uint16_t additionalLength = 0)
    {
        ControlBoardTypes::MachineConfiguration configurationRecord;
        configurationRecord.exitBeltType =
            static_cast<ControlBoardTypes::MachineConfiguration::ExitBeltType>(exitBeltType);
        configurationRecord.machineDirection = direction;
        configurationRecord.additionalExitBeltLength = additionalLength;
        boardObserver().notifyMachineConfiguration(configurationRecord);
    }
    // Stops the module and from then on counts every call that reaches a fake.
    void stop()
    {
        module->stop();
        board.close();
        first.close();
        second.close();
    }

    FakeConfigurationInterface configuration;
    RecordingControlBoard board;
    RecordingExitObserver first;
    RecordingExitObserver second;
    std::unique_ptr<ExitLogic> module;
};

} // namespace test
} // namespace sco
} // namespace zarn
