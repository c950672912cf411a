#pragma once

// Shared by the MKIII receive path's corpus test and its libFuzzer entry
// point: arbitrary bytes, cut into chunks after each end byte as the media
// cut them, go into a driver on a recording medium; the driver must keep its
// invariants whatever arrives.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>

#include "LibControlBoard/Source/Version3/Version3Interface.h"
#include "LibControlBoard/Test/ControlBoardTestSupport.h"

namespace zarn {
namespace sco {
namespace test {

struct Version3FuzzRig
{
    explicit Version3FuzzRig(int target)
        : medium(std::make_shared<RecordingMedium>())
        , shared(boost::make_shared<SharedData>())
    {
        ControlBoardConfig config = boardConfig("F");
        config.target = target;
        ControlBoardTiming timing;
        timing.retransmissionTimeout = std::chrono::milliseconds(1);
        timing.overloadClearTimeout = std::chrono::milliseconds(5);
        driver.reset(new Version3Interface(config, {&observer}, shared, false, timing, medium));
    }

    RecordingObserver observer;
    std::shared_ptr<RecordingMedium> medium;
    boost::shared_ptr<SharedData> shared;
    std::unique_ptr<Version3Interface> driver;
};

inline bool feedAndCheck(Version3FuzzRig& rig, const uint8_t* data, std::size_t size)
{
    Version3Interface& driver = *rig.driver;
    std::vector<unsigned char> chunk;
    for (std::size_t i = 0; i < size; ++i)
    {
        chunk.push_back(data[i]);
        if (data[i] == 0x03 || i + 1 == size)
        {
            driver.handleIncomingMessage(chunk);
            chunk.clear();
        }
    }
    const int response = driver.getLastResponse();
    const int divider = driver.getDividerArmDirection();
    const int reference = driver.getReferenceArmDirection();
    const int target = driver.getControlTarget();
    return driver.getRequestFrameId() <= Version3Interface::MaxRequestFrameId && response >= initializing &&
           response <= motor_overload && (divider == 0 || divider == 1 || divider == 4) && reference >= 0 &&
           reference <= 3 && target >= -1 && target <= 2 && !driver.getMotorOverloadStatusDetails().empty() &&
           !driver.getLogName().empty();
}

// The first byte of an input picks the target, the rest is fed to a new
// driver for it: nothing one input leaves behind reaches the next, and no
// driver thread outlives the input.
inline bool runVersion3Input(const uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return true;
    }
    Version3FuzzRig rig(static_cast<int>(data[0] % 4) - 1);
    return feedAndCheck(rig, data + 1, size - 1);
}

} // namespace test
} // namespace sco
} // namespace zarn
